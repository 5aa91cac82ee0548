#include "RemoteConfigItemViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "ConfigureWindowController.h"
#include "MainQueue.h"

namespace {

constexpr int kReading = 1;
constexpr int kWriting = 5;

std::mutex gDeadlineMutex;
RemoteConfigItemViewController::DeadlineMap gDeadlineMap;  // guarded by gDeadlineMutex

std::chrono::milliseconds deadlineFor(int seconds) {
  const std::chrono::milliseconds real = std::chrono::seconds(seconds);
  std::lock_guard<std::mutex> lock(gDeadlineMutex);
  return gDeadlineMap ? gDeadlineMap(real) : real;
}

}  // namespace

RemoteConfigItemViewController::RemoteConfigItemViewController(ConfigureWindowController* window, QWidget* parent)
    : QWidget(parent), window_(window) {
  // Queued: the end is said on whichever thread ended the request.
  connect(&QXRemoteConfigEnds::shared(), &QXRemoteConfigEnds::ended, this,
          &RemoteConfigItemViewController::requestEnded, Qt::QueuedConnection);
}

RemoteConfigItemViewController::~RemoteConfigItemViewController() { endRequests(); }

QXDevicePtr RemoteConfigItemViewController::device() const { return window_ ? window_->device() : nullptr; }

void RemoteConfigItemViewController::setDeadlineMapForTesting(DeadlineMap map) {
  std::lock_guard<std::mutex> lock(gDeadlineMutex);
  gDeadlineMap = std::move(map);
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
  {
    std::unique_lock<std::mutex> lock(workMutex_);
    ended_ = true;
    workDone_.wait(lock, [this] { return workRunning_ == 0; });
  }
  while (!waits_.empty()) endWait(waits_.begin()->first);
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
  send(false, seconds, cmd, index, serial);
}

void RemoteConfigItemViewController::remoteWriteWithWaitTimeout(int seconds, int cmd, int index) {
  if (!needRemoteWriteWithCmd(cmd, index)) return;
  willRemoteWriteWithCmd(cmd, index);
  send(true, seconds, cmd, index, 0);
}

// The page's send hook runs on the device's queue; without a device (or
// once the page is ending) the request ends at once.
void RemoteConfigItemViewController::send(bool write, int seconds, int cmd, int index, uint64_t serial) {
  QXDevicePtr dev = device();
  if (!dev || !beginWork()) {
    write ? postWriteDone(cmd, index) : postReadDone(cmd, index, serial);
    return;
  }
  dev->requestAsync(
      this,
      [this, write, cmd, index] {
        const bool accepted = write ? remoteWriteWithCmd(cmd, index) : remoteReadWithCmd(cmd, index);
        endWork();
        return accepted;
      },
      [this, write, seconds, cmd, index, serial](bool accepted) { sent(write, accepted, seconds, cmd, index, serial); });
}

// The request has left (or was refused): look at the status once, then wait
// for the device's word that a request ended, or for the deadline.
void RemoteConfigItemViewController::sent(bool write, bool accepted, int seconds, int cmd, int index,
                                          uint64_t serial) {
  const int t = pollSecondsFor(seconds);
  bool done = !accepted || ending_.load() || (!write && isReadCanceled_.load());
  if (!done) done = remoteConfigStatusWithCmd(cmd, index) != (write ? kWriting : kReading) || t == 0;
  if (done) {
    write ? postWriteDone(cmd, index) : postReadDone(cmd, index, serial);
    return;
  }
  const uint64_t id = ++waitSerial_;
  auto* deadline = new QTimer(this);  // deleted in endWait
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, this, [this, id] { endWait(id); });
  waits_[id] = Wait{write, cmd, index, serial, deadline};
  deadline->start(deadlineFor(t));
}

void RemoteConfigItemViewController::endWait(uint64_t id) {
  auto it = waits_.find(id);
  if (it == waits_.end()) return;
  const Wait w = it->second;
  waits_.erase(it);
  w.deadline->stop();
  w.deadline->deleteLater();
  w.write ? postWriteDone(w.cmd, w.index) : postReadDone(w.cmd, w.index, w.serial);
}

void RemoteConfigItemViewController::requestEnded() {
  std::vector<uint64_t> ended;
  for (const auto& [id, w] : waits_) {
    if (remoteConfigStatusWithCmd(w.cmd, w.index) != (w.write ? kWriting : kReading)) ended.push_back(id);
  }
  for (uint64_t id : ended) endWait(id);
}

// Every read still waiting ends now; its did-hook runs after the caller's
// new read has started, so a superseded one is dropped.
void RemoteConfigItemViewController::pulseReadCancel() {
  if (isReadCanceled_.load()) return;
  isReadCanceled_.store(true);
  std::vector<uint64_t> reads;
  for (const auto& [id, w] : waits_) {
    if (!w.write) reads.push_back(id);
  }
  for (uint64_t id : reads) endWait(id);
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
