/*
 * Takes settings requests on the GUI thread, has them sent on the device's queue, and reports each
 * outcome that is not dropped. request() stores a Pending entry and passes copies of its callables
 * to requestAsync(), whose answer arrives in sent(). That ends the request at once or arms a
 * deadline; afterwards modelEnded(), cancelReads() or the deadline calls end(), and a posted
 * deliver() emits finished(). The maps of requests have no lock, since only the send callables
 * leave the GUI thread. Ids tie the steps together: a late answer for a forgotten id finds no
 * entry and does nothing.
 */
#include "QXDeviceWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <mutex>
#include <vector>

#include "MainQueue.h"
#include "QXDevice.h"
#include "QXDeviceSettingsTable.h"

namespace {

std::mutex gDeadlineMutex;
QXDeviceWork::DeadlineMap gDeadlineMap;  // guarded by gDeadlineMutex

std::chrono::milliseconds deadlineFor(int seconds) {
  // The map runs with the mutex held, so it must not call setDeadlineMapForTesting() itself: that
  // would deadlock.
  const std::chrono::milliseconds real = std::chrono::seconds(seconds);
  std::lock_guard<std::mutex> lock(gDeadlineMutex);
  return gDeadlineMap ? gDeadlineMap(real) : real;
}

// GUI thread only.
QXDeviceWork::Id gLastId = 0;

}  // namespace

QXDeviceWork::QXDeviceWork(std::weak_ptr<QXDevice> device) : device_(std::move(device)) {
  // The source is shared and hands over no id here, so modelEnded() has to ask the status of each
  // waiting request.
  MainQueue::relay(&QXRemoteConfigEnds::shared(), &QXRemoteConfigEnds::ended, this, [this] { modelEnded(); });
}

QXDeviceWork::~QXDeviceWork() = default;

void QXDeviceWork::setDeadlineMapForTesting(DeadlineMap map) {
  std::lock_guard<std::mutex> lock(gDeadlineMutex);
  gDeadlineMap = std::move(map);
}

void QXDeviceWork::watch(QObject* requester) {
  // The set admits a requester once, which keeps it to one destroyed connection however many
  // requests it makes.
  if (requester == nullptr || !watched_.insert(requester).second) return;
  connect(requester, &QObject::destroyed, this, [this, requester] {
    // The address may be reused by a later object, which could not be watched if the old entry
    // stayed.
    watched_.erase(requester);
    drop(requester);
  });
}

QXDeviceWork::Id QXDeviceWork::request(Request r) {
  const Id id = ++gLastId;
  watch(r.requester);
  // The key holds no channel: a read of channel 2 replaces one of channel 1 for the same row and
  // requester. Reads without a requester share the null key and replace each other too.
  if (!r.write) {
    // Only the newest read of a setting speaks for its requester.
    const ReadKey key{r.requester, r.row};
    auto older = newestRead_.find(key);
    if (older != newestRead_.end()) {
      // The older send may still run on the queue; its answer then finds no entry in sent().
      auto it = pending_.find(older->second);
      if (it != pending_.end()) forget(it);
    }
    newestRead_[key] = id;
  }
  Pending& p = pending_[id];
  // This pointer turns null when the requester dies, while request.requester keeps the address.
  // Together they tell a requester that has gone from one that was never given.
  p.alive = r.requester;
  p.request = std::move(r);
  QXDevicePtr dev = device_.lock();
  if (!dev) {
    // finished() still comes for a device that has gone, on a later turn, when the caller already
    // holds the id.
    end(id);
    return id;
  }
  dev->requestAsync(
      this,
      [send = p.request.send, gate = p.request.gate] {
        // A closed gate counts as a refusal, and leave() is owed only after a successful enter().
        // An empty send is refused as well.
        if (gate && !gate->enter()) return false;
        const bool accepted = send && send();
        if (gate) gate->leave();
        return accepted;
      },
      [this, id](bool accepted) { sent(id, accepted); });
  return id;
}

// Also records the status it saw, which deliver() reports when statusAtEnd is off. Without a
// status callable a request is never busy, so sent() ends it at once.
bool QXDeviceWork::busy(Pending& p) const {
  if (!p.request.status) return false;
  p.lastStatus = p.request.status();
  return p.lastStatus == (p.request.write ? QXRemoteConfigStatusWriting : QXRemoteConfigStatusReading);
}

// The request has left (or was refused): look at the status once, then wait
// for the model's word that a request ended, or for the deadline.
void QXDeviceWork::sent(Id id, bool accepted) {
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second.stage != Stage::Sending) return;
  Pending& p = it->second;
  const int t = waitSecondsFor(p.request.seconds);
  // An end signalled while the request was still Sending is passed over by modelEnded(); busy()
  // catches it here. It stands before t == 0 so that a request without a time-out records its
  // status once. With seconds 6, t is 7; with 0 it stays 0 and nothing is waited for.
  if (!accepted || p.canceled || (p.request.requester && !p.alive) || !busy(p) || t == 0) {
    end(id);
    return;
  }
  p.stage = Stage::Waiting;
  p.deadline = new QTimer(this);  // a child: deleted in end() or with the work
  p.deadline->setSingleShot(true);
  connect(p.deadline, &QTimer::timeout, this, [this, id] { end(id); });
  p.deadline->start(deadlineFor(t));
}

void QXDeviceWork::modelEnded() {
  // The ids are gathered first, so that no request is ended while pending_ is being walked.
  std::vector<Id> ended;
  for (auto& [id, p] : pending_) {
    if (p.stage == Stage::Waiting && !busy(p)) ended.push_back(id);
  }
  for (Id id : ended) end(id);
}

// The outcome is said on a later turn of the event loop, so that a read the
// caller replaces right after (a selector change) is never said at all.
void QXDeviceWork::end(Id id) {
  auto it = pending_.find(id);
  // The deadline and the model's end may both arrive; the Ending stage lets only the first post a
  // delivery.
  if (it == pending_.end() || it->second.stage == Stage::Ending) return;
  Pending& p = it->second;
  p.stage = Stage::Ending;
  if (p.deadline) {
    p.deadline->stop();
    p.deadline->deleteLater();
    p.deadline = nullptr;
  }
  // The work may be deleted before the posted call runs, hence the guarded pointer.
  MainQueue::post([work = QPointer<QXDeviceWork>(this), id] {
    if (work) work->deliver(id);
  });
}

void QXDeviceWork::deliver(Id id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // A copy, because forget() erases the entry. It goes before the signal, so a slot may start or
  // drop requests without meeting this one.
  const Request r = it->second.request;
  const bool gone = r.requester && !it->second.alive;
  const int last = it->second.lastStatus;
  forget(it);
  if (gone) return;
  emit finished(id, r.row, r.channel, r.statusAtEnd && r.status ? r.status() : last);
}

void QXDeviceWork::forget(std::map<Id, Pending>::iterator it) {
  if (it->second.deadline) {
    it->second.deadline->stop();
    it->second.deadline->deleteLater();
  }
  const Request& r = it->second.request;
  if (!r.write) {
    auto newest = newestRead_.find(ReadKey{r.requester, r.row});
    // The key is removed only while it still names this request; a newer read's mark must survive.
    if (newest != newestRead_.end() && newest->second == it->first) newestRead_.erase(newest);
  }
  pending_.erase(it);
}

void QXDeviceWork::cancelReads(const QObject* requester) {
  std::vector<Id> waitingReads;
  for (auto& [id, p] : pending_) {
    if (p.request.write || p.request.requester != requester) continue;
    // The send cannot be called back, so the request is only marked, and sent() ends it instead of
    // waiting.
    if (p.stage == Stage::Sending) p.canceled = true;
    if (p.stage == Stage::Waiting) waitingReads.push_back(id);
  }
  for (Id id : waitingReads) end(id);
}

void QXDeviceWork::drop(const QObject* requester) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Erasing from a map invalidates only the erased iterator, so the next one is taken
    // beforehand.
    auto next = std::next(it);
    if (it->second.request.requester == requester) forget(it);
    it = next;
  }
}

int QXDeviceWork::waiting(const QObject* requester) const {
  int n = 0;
  for (const auto& [id, p] : pending_) n += (p.request.requester == requester && p.stage == Stage::Waiting);
  return n;
}

// ---- device rows ----

int QXDeviceWork::rowStatus(qxsettings::Row row, int channel) const {
  QXDevicePtr dev = device_.lock();
  if (!dev || row < 0 || row >= qxsettings::RowCount) return QXRemoteConfigStatusNone;
  QXRemoteConfigContext* c = dev->settings().rowContext(row, channel);
  return c ? c->status() : QXRemoteConfigStatusNone;
}

QXDeviceWork::Id QXDeviceWork::read(qxsettings::Row row, int channel, QObject* requester) {
  const bool known = row >= 0 && row < qxsettings::RowCount;
  const int32_t cmd = known ? qxsettings::kRows[row].readCmd : 0;
  QXDevicePtr dev = device_.lock();
  // The queue's work runs before the device's settings go: a plain pointer
  // is safe there.
  QXDeviceSettings* settings = dev ? &dev->settings() : nullptr;
  Request r;
  r.row = row;
  r.channel = channel;
  r.seconds = QXDeviceSettings::kReadTimeout;
  r.requester = requester;
  r.status = [this, row, channel] { return rowStatus(row, channel); };
  // An unknown row, a row without a read command or a lost device leaves send empty: the request
  // is refused but still finishes with the status.
  if (cmd != 0 && settings) {
    r.send = [settings, row, channel] { return settings->readRowOf(row, channel); };
  }
  return request(std::move(r));
}

QXDeviceWork::Id QXDeviceWork::write(qxsettings::Row row, int channel, const void* record, size_t length,
                                     QObject* requester) {
  const bool known = row >= 0 && row < qxsettings::RowCount;
  const QXDeviceSettingRow* def = known ? &qxsettings::kRows[row] : nullptr;
  QXDevicePtr dev = device_.lock();
  QXDeviceSettings* settings = dev ? &dev->settings() : nullptr;
  Request r;
  r.write = true;
  r.row = row;
  r.channel = channel;
  r.seconds = def ? def->writeTimeout : 0;
  r.requester = requester;
  r.status = [this, row, channel] { return rowStatus(row, channel); };
  // A record that does not fit leaves send empty, so nothing reaches the device. A null record
  // passes only for a row of size 0.
  const bool fits = def && def->writeCmd != 0 && length == size_t(def->recordSize) &&
                    (record != nullptr || length == 0);
  if (fits && settings) {
    // The caller's record need only live until write() returns; copies of the send callable share
    // this one buffer.
    auto bytes = std::make_shared<std::vector<uint8_t>>(length);
    if (length > 0) std::memcpy(bytes->data(), record, length);
    r.send = [settings, row, channel, bytes] {
      return settings->writeRowOf(row, channel, bytes->empty() ? nullptr : bytes->data());
    };
  }
  return request(std::move(r));
}

void QXDeviceWorkDeleter::operator()(QXDeviceWork* work) const {
  if (work == nullptr) return;
  QCoreApplication* app = QCoreApplication::instance();
  // deleteLater() needs a running event loop, so without an application the work is deleted
  // directly.
  if (app == nullptr || QThread::currentThread() == work->thread()) {
    delete work;
  } else {
    work->deleteLater();
  }
}
