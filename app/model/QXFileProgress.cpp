/*
 * Keeps one transfer's state and moves it from idle to running and on to finished or failed, from
 * where it can be started again. Sizes are turned into a percent in setCurrentSize(), and
 * stopProgress() settles the final value. Each method changes the fields under the mutex, copies
 * what it must report and emits after the lock is released, so a slot can call back into the
 * object without deadlock.
 */
#include "QXFileProgress.h"

#include "QXMainThread.h"

QXFileProgress::QXFileProgress(QObject* parent) : QObject(parent) { qxLiveOnMainThread(this); }

bool QXFileProgress::start(const QString* source, int64_t size, const QString* dst, int type) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (status_ == StatusRunning) return false;
    if (source) {
      sourceFileName_ = *source;
      sourceFileSize_ = size;
    } else {
      dstFileName_ = dst ? *dst : QString();
      // With a total of 0 no percent is worked out until setDstFileSize() gives one.
      dstFileSize_ = 0;
    }
    status_ = StatusRunning;
    type_ = type;
    progress_ = 0;
    deviceResult_.reset();
  }
  emit progressChanged(0);
  emit statusChanged(StatusRunning);
  return true;
}

bool QXFileProgress::startProgressWithSourceFile(const QString& name, int64_t size) {
  return start(&name, size, nullptr, TypeUpload);
}

bool QXFileProgress::startProgressWithDstFile(const QString& name) { return start(nullptr, 0, &name, TypeDownload); }

void QXFileProgress::setCurrentSize(int64_t n) {
  float value = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (status_ != StatusRunning) return;
    // Stored before the total is checked, so the byte count is kept even when the percent cannot
    // follow it.
    currentSize_ = n;
    const int64_t total = type_ == TypeDownload ? dstFileSize_ : sourceFileSize_;
    if (total < 1 || n > total) return;
    // For example, 1000 bytes of an expected 1001 give about 99.9, so a download whose total stays
    // one byte ahead does not reach 100 before its stop.
    value = float(double(n) * 100.0) / float(total);
    progress_ = value;
  }
  emit progressChanged(value);
}

bool QXFileProgress::stopProgress(bool success) {
  float value = 0;
  bool moved = true;
  int status = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (status_ != StatusRunning) return false;
    if (success) {
      status_ = StatusFinished;
      // An upload of 200 of 200 bytes already stands at 100, so only the status is signalled. A
      // failure always moves the percent, to -1.
      moved = progress_ != 100.0f;
      progress_ = 100.0f;
    } else {
      status_ = StatusFailed;
      progress_ = -1.0f;
    }
    value = progress_;
    status = status_;
  }
  if (moved) emit progressChanged(value);
  // Observers of the percent alone would miss the end of a transfer at 100 %.
  emit statusChanged(status);
  return true;
}

float QXFileProgress::progress() const {
  std::lock_guard<std::mutex> l(mutex_);
  return progress_;
}

// Sets the percent alone: the status is neither checked nor changed.
void QXFileProgress::setProgress(float progress) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    progress_ = progress;
  }
  emit progressChanged(progress);
}

QString QXFileProgress::sourceFileName() const {
  std::lock_guard<std::mutex> l(mutex_);
  return sourceFileName_;
}

int64_t QXFileProgress::sourceFileSize() const {
  std::lock_guard<std::mutex> l(mutex_);
  return sourceFileSize_;
}

QString QXFileProgress::dstFileName() const {
  std::lock_guard<std::mutex> l(mutex_);
  return dstFileName_;
}

int64_t QXFileProgress::dstFileSize() const {
  std::lock_guard<std::mutex> l(mutex_);
  return dstFileSize_;
}

void QXFileProgress::setDstFileSize(int64_t size) {
  std::lock_guard<std::mutex> l(mutex_);
  // Nothing is signalled here; the percent follows at the next setCurrentSize(), so a new total
  // has to be set before the size that needs it.
  if (status_ == StatusRunning) dstFileSize_ = size;
}

int64_t QXFileProgress::currentSize() const {
  std::lock_guard<std::mutex> l(mutex_);
  return currentSize_;
}

int QXFileProgress::type() const {
  std::lock_guard<std::mutex> l(mutex_);
  return type_;
}

int QXFileProgress::status() const {
  std::lock_guard<std::mutex> l(mutex_);
  return status_;
}

std::optional<int> QXFileProgress::deviceResult() const {
  std::lock_guard<std::mutex> l(mutex_);
  return deviceResult_;
}

void QXFileProgress::setDeviceResult(int result) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Taken in any status, because the answer may follow the stop.
    deviceResult_ = result;
  }
  emit deviceResultChanged(result);
}
