// A row of the copy-to sheet: the target's label and its check box. The
// row only shows and reports; the flag it stands for lives in the sheet.
//
// Thread use: GUI thread.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

class ChannelSelectTableCellView : public QWidget {
  Q_OBJECT
 public:
  explicit ChannelSelectTableCellView(QWidget* parent = nullptr);

  QCheckBox* checkButton() const { return checkButton_; }
  QLabel* textField() const { return textField_; }

 private:
  QCheckBox* checkButton_;
  QLabel* textField_;
};
