// A table row with a check box whose state is the row's selection (the
// disk page's rows).
//
// Thread use: GUI thread.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

class LabelTableCellView : public QWidget {
  Q_OBJECT
 public:
  explicit LabelTableCellView(QWidget* parent = nullptr);

  QCheckBox* checkButton() const { return checkButton_; }
  QLabel* textField() const { return textField_; }
  // On unless the check box is off.
  bool isSelected() const;
  void setIsSelected(bool selected);

 private:
  QCheckBox* checkButton_;
  QLabel* textField_;
};
