#include "RemoteConfigItemViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <thread>

#include "ConfigureWindowController.h"
#include "DispatchQueue.h"
#include "MainQueue.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 10ms;
constexpr auto kCancelPulse = 50ms;
constexpr int kReading = 1;
constexpr int kWriting = 5;

std::mutex gWaitMutex;
RemoteConfigItemViewController::PollWait gWait;  // guarded by gWaitMutex

void pollWait() {
  RemoteConfigItemViewController::PollWait wait;
  {
    std::lock_guard<std::mutex> lock(gWaitMutex);
    wait = gWait;
  }
  if (wait) {
    wait(kPollInterval);
  } else {
    std::this_thread::sleep_for(kPollInterval);
  }
}

// The pollers sit out whole time-outs; they get a pool of their own so that
// the model's request watches on the global pool never wait behind them.
DispatchPool& pollerPool() {
  static DispatchPool* pool = new DispatchPool(8);  // lives to the end of the process
  return *pool;
}

}  // namespace

RemoteConfigItemViewController::RemoteConfigItemViewController(ConfigureWindowController* window, QWidget* parent)
    : QWidget(parent), window_(window) {}

RemoteConfigItemViewController::~RemoteConfigItemViewController() { endRequests(); }

QXDevicePtr RemoteConfigItemViewController::device() const { return window_ ? window_->device() : nullptr; }

void RemoteConfigItemViewController::setPollWaitForTesting(PollWait wait) {
  std::lock_guard<std::mutex> lock(gWaitMutex);
  gWait = std::move(wait);
}

int RemoteConfigItemViewController::pollRead(int seconds, const StatusSource& status,
                                             const std::function<bool()>& canceled) {
  const int64_t t = seconds > 0 ? seconds : 0;
  int s = 0;
  for (int64_t counter = -100 * t;; ++counter) {
    s = status();
    if (counter == 0 || s != kReading) break;
    pollWait();
    if (canceled()) break;
  }
  return s;
}

int RemoteConfigItemViewController::pollWrite(int seconds, const StatusSource& status) {
  const int64_t t = seconds > 0 ? seconds : 0;
  int s = status();
  if (t == 0 || s != kWriting) return s;
  for (int64_t counter = 1 - 100 * t;; ++counter) {
    pollWait();
    s = status();
    if (counter == 0 || s != kWriting) break;
  }
  return s;
}

bool RemoteConfigItemViewController::beginWork() {
  std::lock_guard<std::mutex> lock(workMutex_);
  if (ended_) return false;
  ++workRunning_;
  return true;
}

void RemoteConfigItemViewController::endWork() {
  std::lock_guard<std::mutex> lock(workMutex_);
  --workRunning_;
  workDone_.notify_all();
}

void RemoteConfigItemViewController::endRequests() {
  ending_.store(true);
  isReadCanceled_.store(true);
  std::unique_lock<std::mutex> lock(workMutex_);
  ended_ = true;
  workDone_.wait(lock, [this] { return workRunning_ == 0; });
}

void RemoteConfigItemViewController::postReadDone(int cmd, int index, uint64_t serial) {
  MainQueue::post([page = QPointer<RemoteConfigItemViewController>(this), cmd, index, serial] {
    if (!page) return;
    // A later read of the same setting owns the page now (another channel,
    // input or type may be selected): this answer belongs to nobody.
    auto newest = page->newestRead_.find(cmd);
    if (newest != page->newestRead_.end() && newest->second != serial) return;
    page->didRemoteReadWithCmd(cmd, index);
  });
}

void RemoteConfigItemViewController::postWriteDone(int cmd, int index) {
  MainQueue::post([page = QPointer<RemoteConfigItemViewController>(this), cmd, index] {
    if (page) page->didRemoteWriteWithCmd(cmd, index);
  });
}

void RemoteConfigItemViewController::remoteReadWithWaitTimeout(int seconds, int cmd, int index) {
  willRemoteReadWithCmd(cmd, index);
  const uint64_t serial = ++readSerial_;
  newestRead_[cmd] = serial;
  QXDevicePtr dev = device();
  if (!dev || !beginWork()) {
    postReadDone(cmd, index, serial);
    return;
  }
  const int t = pollSecondsFor(seconds);
  dev->deviceRequestQueue().async([this, dev, cmd, index, serial, t] {
    if (!remoteReadWithCmd(cmd, index)) {
      postReadDone(cmd, index, serial);
      endWork();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(workMutex_);
      ++readPollersRunning_;
    }
    pollerPool().async([this, cmd, index, serial, t] {
      if (!isReadCanceled_.load()) {
        pollRead(t, [this, cmd, index] { return remoteConfigStatusWithCmd(cmd, index); },
                 [this] { return isReadCanceled_.load(); });
      }
      postReadDone(cmd, index, serial);
      {
        std::lock_guard<std::mutex> lock(workMutex_);
        --readPollersRunning_;
        workDone_.notify_all();
      }
      endWork();
    });
  });
}

void RemoteConfigItemViewController::remoteWriteWithWaitTimeout(int seconds, int cmd, int index) {
  if (!needRemoteWriteWithCmd(cmd, index)) return;
  willRemoteWriteWithCmd(cmd, index);
  QXDevicePtr dev = device();
  if (!dev || !beginWork()) {
    postWriteDone(cmd, index);
    return;
  }
  const int t = pollSecondsFor(seconds);
  dev->deviceRequestQueue().async([this, dev, cmd, index, t] {
    if (!remoteWriteWithCmd(cmd, index)) {
      postWriteDone(cmd, index);
      endWork();
      return;
    }
    pollerPool().async([this, cmd, index, t] {
      // A page that is going stops waiting (0 ends the loop); the read
      // pollers leave through the cancel flag.
      pollWrite(t, [this, cmd, index] { return ending_.load() ? 0 : remoteConfigStatusWithCmd(cmd, index); });
      postWriteDone(cmd, index);
      endWork();
    });
  });
}

// The running read pollers look at the flag after each wait; the pulse
// holds it until they have all left (at most 50 ms), then clears it.
void RemoteConfigItemViewController::pulseReadCancel() {
  if (isReadCanceled_.load()) return;
  isReadCanceled_.store(true);
  {
    std::unique_lock<std::mutex> lock(workMutex_);
    workDone_.wait_for(lock, kCancelPulse, [this] { return readPollersRunning_ == 0; });
  }
  isReadCanceled_.store(false);
}

bool RemoteConfigItemViewController::readCompletionIgnored() const {
  return isSaving() || (saveButton_ && saveButton_->isEnabled()) || isReadCanceled();
}

void RemoteConfigItemViewController::finishSave(int status) {
  if (status != 6) showAlertMessage(QStringLiteral("Save failed."));
  setIsSaving(false);
  enableAfterRequest();
}

void RemoteConfigItemViewController::showAlertMessage(const QString& text) {
  if (!alertMessage_) return;
  alertMessage_->setText(text);
  alertMessage_->show();
}

void RemoteConfigItemViewController::hideAlertMessage() {
  if (alertMessage_) alertMessage_->hide();
}
