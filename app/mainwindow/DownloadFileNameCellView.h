#pragma once
// The "File name" cell of the download list: the file's tick and its name.
// A click on the tick is handed to the delegate, which owns the file's state.
//
// Thread use: GUI thread only.
#include <QCheckBox>
#include <QLabel>
#include <QWidget>

class DownloadFileNameCellView;

class DownloadFileNameCellViewDelegate {
 public:
  virtual ~DownloadFileNameCellViewDelegate() = default;
  virtual void checkButtonStateChangedForCellView(DownloadFileNameCellView* cell) = 0;
};

class DownloadFileNameCellView : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadFileNameCellView(QWidget* parent = nullptr);

  QCheckBox* checkButton() const { return checkButton_; }
  QLabel* textField() const { return textField_; }
  void setDelegate(DownloadFileNameCellViewDelegate* d) { delegate_ = d; }
  // The list row the cell shows.
  int row() const { return row_; }
  void setRow(int row) { row_ = row; }

  void checkButtonClick();

 private:
  QCheckBox* checkButton_ = nullptr;
  QLabel* textField_ = nullptr;
  DownloadFileNameCellViewDelegate* delegate_ = nullptr;
  int row_ = -1;
};
