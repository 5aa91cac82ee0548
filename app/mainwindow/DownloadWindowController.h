#pragma once
// The download window: the recordings the last search of one channel found,
// each with a tick, and the ticked ones downloaded from the device into the
// download folder one after another, each row showing its progress. The
// transfer, the MP4 making and the filing of a finished file are the device
// model's; a download that did not complete never takes a file's place.
//
// Thread use: GUI thread only. The device's progress changes on the SDK's
// threads; its observer only posts to the main queue, where everything
// else happens.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "DownloadFileNameCellView.h"
#include "DownloadProgressCellView.h"
#include "QXDevice.h"
#include "QXRecordFile.h"

class DownloadWindowController : public QDialog,
                                 public DownloadFileNameCellViewDelegate,
                                 public DownloadProgressCellViewDelegate {
  Q_OBJECT
 public:
  enum StartResult { StartResultStarted = 0, StartResultCannotStart = 1, StartResultNoStorage = 2 };
  enum Column { ColumnFileName = 0, ColumnStartTime, ColumnEndTime, ColumnSize, ColumnProgress };

  explicit DownloadWindowController(QWidget* parent = nullptr);
  ~DownloadWindowController() override;

  void setChannel(const QXChannelPtr& channel) { channel_ = channel; }
  QXChannelPtr channel() const { return channel_; }
  QXDevicePtr device() const;
  QXRecordFilePtr fileDownloading() const { return fileDownloading_; }
  void setFileDownloading(const QXRecordFilePtr& file);

  // Shows the channel's found recordings, none ticked, none started, and
  // runs the window modally for the application (without blocking).
  void showWindow();
  void windowWillClose();

  void allButtonClick();
  void downloadButtonClick();
  void stopButtonClick();
  int startDownloadWithFile(const QXRecordFilePtr& file);
  void startDownloadOneFileInArray();
  void setEnableView(bool enabled);
  void refreshAllButtonState();
  void reloadData();
  int numberOfRowsInTableView() const { return int(allFilesArray_.size()); }
  void tableViewSelectionDidChange();

  void checkButtonStateChangedForCellView(DownloadFileNameCellView* cell) override;
  void openButtonClickedForCellView(DownloadProgressCellView* cell) override;

  // "%ld Byte" up to 1024 bytes, then "%.02f KB", "%.02f MB", "%.02f GB" of
  // the whole (truncated) unit.
  static QString sizeString(uint64_t bytes);
  // Start and end columns: "yyyy-MM-dd HH:mm:ss".
  static QString dateString(const QXDateComponents& d);
  // A download needs 2.5 times its size free; a size too big to scale never fits.
  static bool exceedsFreeSpace(uint64_t size, uint64_t freeBytes);

  // Services of the application (defaults: the model's folders and volume
  // sizes, and the file manager's "ShowItems" over D-Bus, else the folder).
  void setFreeSizeProvider(std::function<uint64_t(const QString&)> f) { freeSize_ = std::move(f); }
  void setDownloadPathProvider(std::function<QString()> f) { downloadPath_ = std::move(f); }
  void setRevealHandler(std::function<void(const QString& file, const QString& folder)> f) {
    reveal_ = std::move(f);
  }
  QString downloadPath() const;

  // Parts, for tests.
  QTableWidget* tableView() const { return tableView_; }
  QCheckBox* allButton() const { return allButton_; }
  QPushButton* downloadButton() const { return downloadButton_; }
  QPushButton* stopButton() const { return stopButton_; }
  QLabel* alertMessage() const { return alertMessage_; }
  QMessageBox* storageAlert() const { return storageAlert_; }
  const QXRecordFileList& allFiles() const { return allFilesArray_; }
  const QXRecordFileList& downloadFiles() const { return downloadFilesArray_; }
  DownloadFileNameCellView* fileNameCellAt(int row) const;
  DownloadProgressCellView* progressCellAt(int row) const;

 protected:
  // Every way the window closes (its close box, Escape) ends here.
  void done(int result) override;

 private:
  void handleDownloadProgress(uint64_t observation);
  void finishCurrentFile();
  void showStorageAlert();

  QXChannelPtr channel_;
  QXRecordFileList allFilesArray_;
  QXRecordFileList downloadFilesArray_;
  QXRecordFilePtr fileDownloading_;
  // The observed progress object (of the device that took the download).
  QXDevicePtr observedDevice_;
  QMetaObject::Connection progressConnection_;
  QMetaObject::Connection statusConnection_;
  // Counts observations, so a change posted for an earlier one is dropped.
  uint64_t observation_ = 0;
  bool tableEnabled_ = true;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  QTableWidget* tableView_ = nullptr;
  QCheckBox* allButton_ = nullptr;
  QPushButton* downloadButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* alertMessage_ = nullptr;
  QPointer<QMessageBox> storageAlert_;

  std::function<uint64_t(const QString&)> freeSize_;
  std::function<QString()> downloadPath_;
  std::function<void(const QString&, const QString&)> reveal_;
};
