#pragma once
// The "Progress" cell of the download list: a bar with "%.2f %%" while a
// file downloads or after it did, "Failed" in red, nothing for a file not
// started; the open button only for a file at exactly 100 %.
//
// Thread use: GUI thread only.
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>

class DownloadProgressCellView;

class DownloadProgressCellViewDelegate {
 public:
  virtual ~DownloadProgressCellViewDelegate() = default;
  virtual void openButtonClickedForCellView(DownloadProgressCellView* cell) = 0;
};

class DownloadProgressCellView : public QWidget {
  Q_OBJECT
 public:
  explicit DownloadProgressCellView(QWidget* parent = nullptr);

  QToolButton* openButton() const { return openButton_; }
  QProgressBar* progressBar() const { return bar_; }
  QLabel* textField() const { return textField_; }
  void setDelegate(DownloadProgressCellViewDelegate* d) { delegate_ = d; }
  int row() const { return row_; }
  void setRow(int row) { row_ = row; }

  // -1 (or any value outside 0..100 but -2) empty, 0-100 per cent, -2 failed.
  void setProgress(float progress);
  // What the cell says: "12.34 %", "Failed" or "".
  QString text() const;

  void openButtonClick();

 private:
  QProgressBar* bar_ = nullptr;
  QLabel* textField_ = nullptr;
  QToolButton* openButton_ = nullptr;
  DownloadProgressCellViewDelegate* delegate_ = nullptr;
  int row_ = -1;
};
