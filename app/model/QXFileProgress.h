#pragma once
// Follows one file transfer between the application and a device: a file
// sent to the device (upload) or a file made from what the device sends
// (download). The windows start it before they ask for the transfer, the
// device's event handlers feed it sizes, and the windows observe `progress`.
// Apart from the bytes, an upload also carries the device's own final answer
// to the transfer (its 2091 or 2100 result), which may come after 100 %.
// Every change of status is signalled, also a stop that leaves the percent
// where it was (the end of a transfer already at 100 %).
//
// Thread use: any thread. Starts and stops come from the windows, sizes from
// one SDK thread per transfer; a lock keeps the fields together and every
// signal is emitted after it is released, on the thread that made the change.
// The object lives on the GUI thread, also when its device was made
// elsewhere.

#include <QObject>
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

class QXFileProgress : public QObject {
  Q_OBJECT
  Q_PROPERTY(float progress READ progress WRITE setProgress NOTIFY progressChanged)

 public:
  enum Status { StatusIdle = 0, StatusRunning = 1, StatusFinished = 3, StatusFailed = 4 };
  enum Type { TypeUpload = 0, TypeDownload = 1 };

  explicit QXFileProgress(QObject* parent = nullptr);

  // NO while a transfer runs; else an upload of `size` bytes starts at 0 %.
  bool startProgressWithSourceFile(const QString& name, int64_t size);
  // NO while a transfer runs; else a download of unknown size starts at 0 %.
  bool startProgressWithDstFile(const QString& name);
  // Bytes moved so far. Only a running transfer takes it: a size that comes
  // after the stop changes nothing. Above the total the percent stays.
  void setCurrentSize(int64_t n);
  // NO unless running. Success: finished at 100 %; failure: failed at -1.
  bool stopProgress(bool success);

  float progress() const;
  // Notifies the observers, also when the value does not change.
  void setProgress(float progress);
  QString sourceFileName() const;
  int64_t sourceFileSize() const;
  QString dstFileName() const;
  int64_t dstFileSize() const;
  // Only while running, like setCurrentSize.
  void setDstFileSize(int64_t size);
  int64_t currentSize() const;
  int type() const;
  int status() const;

  // The device's own final answer to the transfer (session result, 0 done);
  // none until it came. A start clears it.
  std::optional<int> deviceResult() const;
  void setDeviceResult(int result);

 signals:
  void progressChanged(float progress);
  // Running, finished or failed: after the progress of that change.
  void statusChanged(int status);
  void deviceResultChanged(int result);

 private:
  bool start(const QString* source, int64_t size, const QString* dst, int type);

  mutable std::mutex mutex_;
  float progress_ = 0;
  QString sourceFileName_;
  int64_t sourceFileSize_ = 0;
  QString dstFileName_;
  int64_t dstFileSize_ = 0;
  int64_t currentSize_ = 0;
  int type_ = TypeUpload;
  int status_ = StatusIdle;
  std::optional<int> deviceResult_;
};
