#include "RemoteConfigItemViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <iterator>

#include "ConfigureWindowController.h"
#include "MainQueue.h"

RemoteConfigItemViewController::RemoteConfigItemViewController(ConfigureWindowController* window, QWidget* parent)
    : QWidget(parent), window_(window) {}

RemoteConfigItemViewController::~RemoteConfigItemViewController() { endRequests(); }

QXDevicePtr RemoteConfigItemViewController::device() const { return window_ ? window_->device() : nullptr; }

int RemoteConfigItemViewController::requestsWaiting() const {
  QXDevicePtr dev = device();
  return dev ? dev->work().waiting(this) : 0;
}

void RemoteConfigItemViewController::endRequests() {
  isReadCanceled_.store(true);
  gate_->close();
  sent_.clear();
  // Not through device(): the window may be going already.
  for (const QPointer<QXDeviceWork>& work : works_) {
    if (work) work->drop(this);
  }
  works_.clear();
}

void RemoteConfigItemViewController::remoteReadWithWaitTimeout(int seconds, int cmd, int index) {
  willRemoteReadWithCmd(cmd, index);
  // The work drops an older read of the same cmd: its entry goes too.
  for (auto it = sent_.begin(); it != sent_.end();) {
    it = (!it->second.write && it->second.cmd == cmd) ? sent_.erase(it) : std::next(it);
  }
  send(false, seconds, cmd, index);
}

void RemoteConfigItemViewController::remoteWriteWithWaitTimeout(int seconds, int cmd, int index) {
  if (!needRemoteWriteWithCmd(cmd, index)) return;
  willRemoteWriteWithCmd(cmd, index);
  send(true, seconds, cmd, index);
}

// Without a device, or once the page is ending, the request ends at once.
void RemoteConfigItemViewController::refuse(bool write, int cmd, int index) {
  MainQueue::post([page = QPointer<RemoteConfigItemViewController>(this), write, cmd, index] {
    if (!page) return;
    write ? page->didRemoteWriteWithCmd(cmd, index) : page->didRemoteReadWithCmd(cmd, index);
  });
}

void RemoteConfigItemViewController::send(bool write, int seconds, int cmd, int index) {
  QXDevicePtr dev = device();
  if (!dev || gate_->closed()) {
    refuse(write, cmd, index);
    return;
  }
  QXDeviceWork& work = dev->work();
  if (std::find(works_.begin(), works_.end(), &work) == works_.end()) {
    works_.push_back(&work);
    connect(&work, &QXDeviceWork::finished, this, &RemoteConfigItemViewController::requestFinished);
  }
  QXDeviceWork::Request r;
  r.write = write;
  r.row = cmd;
  r.channel = index;
  r.seconds = seconds;
  // The hooks run inside the page's gate, which the page closes before it goes.
  r.send = [this, write, cmd, index] { return write ? remoteWriteWithCmd(cmd, index) : remoteReadWithCmd(cmd, index); };
  r.status = [this, cmd, index] { return remoteConfigStatusWithCmd(cmd, index); };
  r.statusAtEnd = false;  // the did-hooks ask it themselves
  r.requester = this;
  r.gate = gate_;
  sent_[work.request(std::move(r))] = Sent{write, cmd};
}

void RemoteConfigItemViewController::requestFinished(quint64 id, int cmd, int index) {
  auto it = sent_.find(id);
  if (it == sent_.end()) return;
  const bool write = it->second.write;
  sent_.erase(it);
  write ? didRemoteWriteWithCmd(cmd, index) : didRemoteReadWithCmd(cmd, index);
}

// Every read still waiting ends now; its did-hook runs after the caller's
// new read has started, so a superseded one is dropped.
void RemoteConfigItemViewController::pulseReadCancel() {
  if (isReadCanceled_.load()) return;
  isReadCanceled_.store(true);
  if (QXDevicePtr dev = device()) dev->work().cancelReads(this);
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
