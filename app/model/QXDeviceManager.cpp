/*
 * Holds the registry of devices and virtual devices with their display order, and keeps it in step
 * with the device file and the secret store. lock_ guards the maps, the order and the load state;
 * a change is made under it, and the file is written after it is released, from a snapshot.
 * Passwords travel separately: they are looked up on each device's queue, and stored or removed on
 * the secret store's queue. A list that could neither be read nor set aside blocks writing, so
 * that it is not replaced by a shorter one.
 */
#include "QXDeviceManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXDeviceFile.h"
#include "QXMainThread.h"
#include "QXModelLog.h"
#include "QXNotifications.h"
#include "SecretStore.h"
#include "SecretStoreQueue.h"
#include "XdgFolders.h"
#include "oscl/ReceiveDataCounter.h"

namespace {
constexpr const char* kFileName = "devicesMessage";
}

QXDeviceManager& QXDeviceManager::shared() {
  static QXDeviceManager* manager = new QXDeviceManager;  // lives to the end of the process
  return *manager;
}

QXDeviceManager::QXDeviceManager() : folder_(XdgFolders::dataFolder()) { qxLiveOnMainThread(this); }

// Lifts the write block too, since that protected a file in the previous folder. Nothing is loaded
// or written here.
void QXDeviceManager::setUserDevicesMessageFolderPath(const QString& folder) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  folder_ = folder;
  writesBlocked_ = false;
}

void QXDeviceManager::setSecretStore(std::shared_ptr<SecretStore> store) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  store_ = std::move(store);
}

// Returned as an owning pointer, so a queued job keeps its store alive even if setSecretStore()
// replaces it meanwhile.
std::shared_ptr<SecretStore> QXDeviceManager::secretStore() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return store_ ? store_ : SecretStore::shared();
}

QString QXDeviceManager::userDevicesMessageFolderPath() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return folder_;
}

QString QXDeviceManager::userDevicesMessageFilePath() const { return userDevicesMessageFolderPath() + "/" + kFileName; }

QString QXDeviceManager::lastLoadError() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return lastLoadError_;
}

QString QXDeviceManager::damagedCopyPath() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return damagedCopyPath_;
}

QStringList QXDeviceManager::unreadDevices() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return unreadDevices_;
}

// Empties the registry in memory only; the file stays as it is until a later write. The load state
// goes with it, including the write block.
void QXDeviceManager::removeAllDevices() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  devices_.clear();
  virtualDevices_.clear();
  sortArray_.clear();
  devicesChanged();
  lastLoadError_.clear();
  damagedCopyPath_.clear();
  unreadDevices_.clear();
  writesBlocked_ = false;
}

// With copy the original stays in place, for a list that was read in part; without it the file is
// moved away. An earlier backup is never the target: when ".damaged" exists, the new name gets the
// UTC time down to the millisecond. QFile's copy and rename also refuse an existing target, which
// then counts as not kept.
void QXDeviceManager::keepDamagedFile(const QString& path, const QString& reason, bool copy) {
  QString backup = path + ".damaged";
  if (QFileInfo::exists(backup)) backup += "-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmsszzz");
  const bool kept = copy ? QFile::copy(path, backup) : QFile::rename(path, backup);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (kept) {
    damagedCopyPath_ = backup;
    // arg() with several strings replaces them in one pass, so a path that happens to contain "%2"
    // is not expanded again.
    lastLoadError_ = QString("The device list %1 could not be read (%2). It was kept as %3.").arg(path, reason, backup);
  } else {
    // The only copy of what could not be read: the list is not written over it.
    writesBlocked_ = true;
    lastLoadError_ = QString("The device list %1 could not be read (%2). It is left as it is and will not be "
                             "overwritten.")
                         .arg(path, reason);
  }
  qCWarning(lcModel, "%s", qPrintable(lastLoadError_));
}

// Returns true when there is no file yet or the list was read whole. False does not mean an empty
// registry: the entries of a damaged list that could be read are still added. Loading adds to what
// is registered and clears nothing.
bool QXDeviceManager::initAllUserDevices() {
  const QString path = userDevicesMessageFilePath();
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // Only a missing file counts as an empty list. Any other failure of stat() goes on to open(),
  // whose error is then reported.
  if (::stat(native.constData(), &st) != 0 && errno == ENOENT) return true;
  // Not being able to open the file is no damage: it stays as it is.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because later calls may change errno before the message is built.
    const int err = errno;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    writesBlocked_ = true;
    lastLoadError_ = QString("The device list %1 cannot be opened (%2). It is left as it is and will not be "
                             "overwritten; the devices come back once it can be read.")
                         .arg(path, QString::fromLocal8Bit(std::strerror(err)));
    qCWarning(lcModel, "%s", qPrintable(lastLoadError_));
    return false;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  const QByteArray bytes = file.readAll();
  // readAll() returns whatever it got, so the error has to be checked before parsing; a read cut
  // short would otherwise pass for a damaged list and be moved away. Both error values are taken
  // before close(), which resets them.
  const bool readFailed = file.error() != QFileDevice::NoError;
  const QString readError = file.errorString();
  file.close();
  if (readFailed) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    writesBlocked_ = true;
    lastLoadError_ = QString("The device list %1 cannot be read (%2). It is left as it is and will not be "
                             "overwritten.")
                         .arg(path, readError);
    qCWarning(lcModel, "%s", qPrintable(lastLoadError_));
    return false;
  }
  QString error;
  std::optional<QXDeviceFileContents> contents = QXDeviceFile::read(bytes, &error);
  if (!contents) {
    // Nothing was loaded, so the file is moved aside and the next write starts a new list.
    keepDamagedFile(path, error, false);
    return false;
  }
  if (!contents->isWhole()) {
    QString reason = contents->damaged.isEmpty()
                         ? QStringLiteral("the list is damaged")
                         : QStringLiteral("not read: %1").arg(contents->damaged.join(QStringLiteral(", ")));
    if (contents->salvaged) reason += QStringLiteral("; devices after the damage may be missing");
    // A copy, because the entries that were read stay in use. The next write contains only those,
    // and the entries left out survive in the copy. If copying fails, writing is blocked instead.
    keepDamagedFile(path, reason, true);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    unreadDevices_ = contents->damaged;
  }

  auto store = secretStore();
  bool migrated = false;
  for (auto& e : contents->devices) {
    if (e.legacyPass) {
      e.device->setPass(*e.legacyPass);
      e.device->setLegacyPassPending(true);
      migrated = true;
    } else {
      // The lookup queued below fills in a password only while this one is still empty.
      e.device->setPass(QString());
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (auto& e : contents->devices) devices_[e.device->identify()] = e.device;
    // The devices have to be registered first, as each channel is looked up through devices_. A
    // placeholder for index 2 of device A is replaced by A's own channel with index 2, and the
    // order of the placeholders is kept.
    for (auto& v : contents->virtualDevices) {
      // Point at the live channel objects; channels of a device or index
      // that no longer exists are dropped.
      std::vector<QXChannelPtr> bound;
      for (const auto& placeholder : v->channels()) {
        auto d = devices_.find(placeholder->deviceId());
        if (d == devices_.end()) continue;
        for (const auto& c : d->second->channels())
          if (c->index() == placeholder->index()) bound.push_back(c);
      }
      v->setChannels(std::move(bound));
      virtualDevices_[v->identify()] = v;
    }
    // A set, not a search of the list per entry: 4096 entries load at start.
    QSet<QString> ordered(sortArray_.begin(), sortArray_.end());
    // Identities already in the list keep their place and new ones go behind them: with b present,
    // a file order of a, b gives b, a.
    for (const QString& id : contents->sortArray)
      if (!ordered.contains(id)) {
        ordered.insert(id);
        sortArray_.append(id);
      }
    devicesChanged();
  }
  // Looked up on each device's own queue, ahead of its first login: a
  // keyring that asks its user holds up that device, not the start.
  for (const auto& e : contents->devices) {
    // Its password came from the file and may not be in the store yet.
    if (e.legacyPass) continue;
    // The job owns both the store and the device, so it can run late without either going away.
    e.device->deviceRequestQueue().async([store, device = e.device] {
      const std::optional<std::string> secret = store->lookup(device->identify().toStdString());
      if (!secret) return;
      const QXDevice::PassState state = device->passState();
      // A password typed meanwhile wins over the stored one.
      if (!state.pass.isEmpty() || state.stored || state.unsaved) return;
      device->setPassAndStoredPass(QString::fromStdString(*secret));
    });
  }
  resetLiveChannelsIndex();
  // The write starts the move: writeNow() schedules the storing of passwords that need it. Once an
  // old password has been taken, storeChangedPasswords() asks for another write.
  if (migrated) {
    qCInfo(lcModel, "moving the passwords of an earlier device list into the secret store");
    writeUserDevicesMessageToFile();
  }
  return contents->isWhole();
}

// Returns true only when a password from an old file has reached the store, which means the file
// should be written again. A refused store and an ordinary successful one both return false.
bool QXDeviceManager::storePasswordIfChanged(const QXDevicePtr& device, SecretStore& store) {
  // One snapshot serves the whole call, so the password recorded as stored is the one the store
  // received, even if the device's password changes meanwhile.
  const QXDevice::PassState state = device->passState();
  const QString pass = state.pass;
  const bool legacy = state.legacyPending;
  if (!state.storeNeeded()) return false;
  // On failure no state is changed, so a later attempt finds the password still waiting.
  if (!store.store(device->identify().toStdString(), pass.toStdString())) {
    qCWarning(lcModel, "the secret store did not take the password of device %s", qPrintable(device->identify()));
    return false;
  }
  device->setStoredPass(pass);
  if (!legacy) return false;
  device->setLegacyPassPending(false);
  qCInfo(lcModel, "the password of device %s moved into the secret store", qPrintable(device->identify()));
  return true;
}

void QXDeviceManager::storeChangedPasswords() {
  // Cleared before the work begins, so a password changed during this run can schedule another.
  storeScheduled_.store(false);
  const std::shared_ptr<SecretStore> store = secretStore();
  // Held one at a time: a device removed meanwhile goes once its store ended.
  std::vector<std::weak_ptr<QXDevice>> devices;
  for (const auto& d : allDevices()) devices.push_back(d);
  bool moved = false;
  for (const auto& weak : devices) {
    // The registry must still hold this very object: a device that was removed, or replaced by
    // another with the same identity, is passed over. The store call stands first in the "or",
    // because with moved in front the remaining devices would be skipped after the first success.
    if (const QXDevicePtr d = weak.lock(); d && deviceWithIdentify(d->identify()) == d)
      moved = storePasswordIfChanged(d, *store) || moved;
  }
  // The old file's clear copy goes with the next write.
  if (moved) scheduleWriteUserDevicesMessageToFile();
}

void QXDeviceManager::scheduleStoreChangedPasswords() {
  // exchange() returns the previous value, so calls made before the job starts share that one job.
  if (storeScheduled_.exchange(true)) return;
  SecretStoreQueue::shared().async([this] { storeChangedPasswords(); });
}

bool QXDeviceManager::writeUserDevicesMessageToFile() {
  // Callers change the registry, then ask for a write. A write whose
  // snapshot is taken after a request covers it, so requests that pile up
  // behind a running write (32 logins at once) share one write.
  const uint64_t ticket = ++writeRequests_;
  std::lock_guard<std::mutex> writing(writeMutex_);
  // A request covered by another's write gets the result of that write, a failure included.
  if (writesDone_ >= ticket) return lastWriteOk_;
  // Read before writeNow() takes its snapshot, so each request counted here has its change in the
  // registry already. Example: request 1 is writing while 2 and 3 wait. Request 2 then finds
  // writesDone_ at 1, reads covering as 3 and writes; request 3 finds writesDone_ at 3 and returns
  // without writing.
  const uint64_t covering = writeRequests_.load();
  lastWriteOk_ = writeNow();
  writesDone_ = covering;
  return lastWriteOk_;
}

// The store comes first and the device takes the password only if that succeeds, so a refused one
// leaves the device unchanged. The result is handed to done through the main queue; without a
// device, done is not called.
void QXDeviceManager::storePassword(const QXDevicePtr& device, const QString& pass, SecretStoreDone done) {
  if (!device) return;
  SecretStoreQueue::shared().async([store = secretStore(), device, pass, done = std::move(done)] {
    const SecretStoreResult result = store->storeWithResult(device->identify().toStdString(), pass.toStdString());
    if (result.ok()) {
      device->setPassAndStoredPass(pass);
    } else {
      qCWarning(lcModel, "the secret store did not take a password: %s", result.reason().c_str());
    }
    MainQueue::post([done, result] {
      if (done) done(result);
    });
  });
}

void QXDeviceManager::removeStoredPassword(const QXDevicePtr& device) {
  if (!device) return;
  // Only the account goes to the keyring's queue: the removed device is not
  // kept alive by it, and its callers forget its stored password at once.
  SecretStoreQueue::shared().async(
      [store = secretStore(), account = device->identify().toStdString()] { store->remove(account); });
}

void QXDeviceManager::waitForSecretRequests() {
  // A write still queued may ask the store for a changed password.
  waitForScheduledWrites();
  // A store that takes over an old password schedules another file write, which is why the writes
  // are waited for again afterwards.
  SecretStoreQueue::shared().wait();
  waitForScheduledWrites();
}

DispatchQueue& QXDeviceManager::fileQueue() {
  // Created on first use; call_once makes threads that arrive together share one queue.
  std::call_once(fileQueueOnce_, [this] { fileQueue_ = std::make_unique<DispatchQueue>("deviceFileQueue"); });
  return *fileQueue_;
}

void QXDeviceManager::scheduleWriteUserDevicesMessageToFile() {
  if (writeScheduled_.exchange(true)) return;
  fileQueue().async([this] {
    // Cleared before the write, so a change made while it runs schedules a further write instead
    // of being lost.
    writeScheduled_.store(false);
    writeUserDevicesMessageToFile();
  });
}

void QXDeviceManager::waitForScheduledWrites() {
  // The empty job is a marker behind the writes already queued; those scheduled later are not
  // waited for. This relies on the queue running its jobs in order.
  fileQueue().sync([] {});
}

// Runs under writeMutex_, taken by its caller, so two writes do not overlap. Only the pointers and
// the order are copied under lock_; encoding and disk access happen outside it, so a slow disk
// does not hold up users of the registry.
bool QXDeviceManager::writeNow() {
  std::vector<QXDevicePtr> devices;
  std::vector<std::shared_ptr<QXVirtualDevice>> virtuals;
  QStringList order;
  QString folder;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Callers see this as a failed write, while their change stays in memory.
    if (writesBlocked_) return false;
    for (const auto& [id, d] : devices_) devices.push_back(d);
    for (const auto& [id, v] : virtualDevices_) virtuals.push_back(v);
    order = sortArray_;
    folder = folder_;
  }
  // Passwords go to the store on its own queue; an old file's "Pass" stays
  // in the file written here until the store has taken it.
  const bool changed = std::any_of(devices.begin(), devices.end(),
                                   [](const QXDevicePtr& d) { return d->passState().storeNeeded(); });
  if (changed) scheduleStoreChangedPasswords();

  const QByteArray bytes = QXDeviceFile::write(devices, virtuals, order);
  XdgFolders::makeFolder(folder);
  QSaveFile file(folder + "/" + kFileName);
  // Without the fallback, QSaveFile fails when it cannot create its temporary file instead of
  // writing straight into the list. The old list is replaced only by commit(), so a write that
  // fails before then leaves it intact.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    qCWarning(lcModel, "the device list could not be written: %s", qPrintable(file.errorString()));
    return false;
  }
  return true;
}

bool QXDeviceManager::addDevice(const QXDevicePtr& device) {
  if (!device) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // A known identity counts as success, but the object passed in is not taken over: the one
    // registered earlier stays.
    if (devices_.count(device->identify())) return true;
    devices_[device->identify()] = device;
    // An identity can be left in the order without a device. Removing it first puts the new device
    // last and avoids a double: a, b, c becomes a, c, b when b is added.
    sortArray_.removeAll(device->identify());
    sortArray_.append(device->identify());
    devicesChanged();
  }
  for (const auto& c : device->channels()) c->attachDevice(device);
  writeUserDevicesMessageToFile();
  return true;
}

// Unlike addDevice(), this refuses a known identity, and a new entry goes to the front of the
// order.
bool QXDeviceManager::addVirtualDevice(const std::shared_ptr<QXVirtualDevice>& device) {
  if (!device) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (virtualDevices_.count(device->identify())) return false;
    virtualDevices_[device->identify()] = device;
    sortArray_.removeAll(device->identify());
    sortArray_.prepend(device->identify());
    devicesChanged();
  }
  writeUserDevicesMessageToFile();
  return true;
}

bool QXDeviceManager::deleteDevice(const QXDevicePtr& device) {
  if (!device || !containDevice(device.get())) return false;
  const QVariantMap info = userInfoWithDevice(device);
  // Posted while the device is still registered, so observers can find it; the second notification
  // follows once it is gone and the write has been tried. lock_ is not taken around either post.
  NotificationCenter::defaultCenter().post(QXNotification::DeviceWillBeRemoved, this, info);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = devices_.find(device->identify());
    // Checked again under the lock, as the registry may have changed during the notification.
    // containDevice() compares identities only, so this also keeps a different object with the
    // same identity from being removed.
    if (it == devices_.end() || it->second != device) return false;
    devices_.erase(it);
    sortArray_.removeAll(device->identify());
    devicesChanged();
  }
  writeUserDevicesMessageToFile();
  removeStoredPassword(device);
  // Clears the device's own record of a stored password, to match the removal just queued.
  device->setStoredPass(std::nullopt);
  NotificationCenter::defaultCenter().post(QXNotification::DeviceDidBeRemoved, this, info);
  return true;
}

bool QXDeviceManager::deleteVirtualDevice(const std::shared_ptr<QXVirtualDevice>& device) {
  return device && deleteVirtualDeviceWithIdentify(device->identify());
}

// Removes by identity alone and posts no notifications, unlike deleteDevice(). The local pointer
// keeps the device alive after the erase for the password steps.
bool QXDeviceManager::deleteDeviceWithIdentify(const QString& identify) {
  QXDevicePtr removed;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto it = devices_.find(identify);
    if (it == devices_.end()) return false;
    removed = it->second;
    devices_.erase(it);
    sortArray_.removeAll(identify);
    devicesChanged();
  }
  writeUserDevicesMessageToFile();
  removeStoredPassword(removed);
  removed->setStoredPass(std::nullopt);
  return true;
}

bool QXDeviceManager::deleteVirtualDeviceWithIdentify(const QString& identify) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (virtualDevices_.erase(identify) == 0) return false;
    sortArray_.removeAll(identify);
    devicesChanged();
  }
  writeUserDevicesMessageToFile();
  return true;
}

// Copies the settings into the registered object, so holders of that pointer see them; its
// identity is kept. Existing channels stay and only their number is matched. With 4 channels
// against 6 in the source, the source's last two are copied; with 6 against 4, the last two are
// dropped.
bool QXDeviceManager::improveDevice(const QXDevicePtr& target, const QXDevice* source) {
  if (!target || source == nullptr || !containDevice(target.get())) return false;
  target->setName(source->name());
  target->setConnectType(source->connectType());
  target->setEmail(source->email());
  target->setUid(source->uid());
  target->setHost(source->host());
  target->setPort(source->port());
  target->setUser(source->user());
  target->setPass(source->pass());
  std::vector<QXChannelPtr> channels = target->channels();
  const std::vector<QXChannelPtr> from = source->channels();
  if (channels.size() < from.size()) {
    for (size_t i = channels.size(); i < from.size(); ++i) {
      auto c = QXChannel::channelWithChannel(*from[i]);
      // The copy comes from the source's channel, so it is given the identity of the device it now
      // belongs to.
      c->setDeviceId(target->identify());
      channels.push_back(c);
    }
  } else if (channels.size() > from.size()) {
    channels.resize(from.size());
  }
  target->setChannels(std::move(channels));
  // Channels may have been added or dropped, which shifts the numbers of those behind them.
  resetLiveChannelsIndex();
  writeUserDevicesMessageToFile();
  return true;
}

bool QXDeviceManager::improveDeviceWithIdentify(const QString& identify, const QXDevice* source) {
  return improveDevice(deviceWithIdentify(identify), source);
}

QXDevicePtr QXDeviceManager::deviceWithIdentify(const QString& identify) const {
  if (identify.isEmpty()) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = devices_.find(identify);
  return it == devices_.end() ? nullptr : it->second;
}

std::shared_ptr<QXVirtualDevice> QXDeviceManager::virtualDeviceWithIdentify(const QString& identify) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = virtualDevices_.find(identify);
  return it == virtualDevices_.end() ? nullptr : it->second;
}

bool QXDeviceManager::containDeviceWithIdentify(const QString& identify) const {
  return deviceWithIdentify(identify) != nullptr;
}

bool QXDeviceManager::containVirtualDeviceWithIdentify(const QString& identify) const {
  return virtualDeviceWithIdentify(identify) != nullptr;
}

// Compares identities, not objects: true also for another object with the identity of a registered
// device.
bool QXDeviceManager::containDevice(const QXDevice* device) const {
  return device && containDeviceWithIdentify(device->identify());
}

bool QXDeviceManager::containVirtualDevice(const QXVirtualDevice* device) const {
  return device && containVirtualDeviceWithIdentify(device->identify());
}

// The case of letters is ignored. If several devices share the value, the one with the lowest
// identity in the map's order is returned.
QXDevicePtr QXDeviceManager::deviceWithUID(const QString& uid) const {
  if (uid.isEmpty()) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  for (const auto& [id, d] : devices_)
    if (d->uid().compare(uid, Qt::CaseInsensitive) == 0) return d;
  return nullptr;
}

QXDevicePtr QXDeviceManager::deviceWithPushHandle(int handle) const {
  for (const auto& d : allDevices())
    if (d->pushHandle() == handle) return d;
  return nullptr;
}

// Positions are collected once, so the comparisons need no search of the list. Identities missing
// from the order get INT_MAX and go last, where the stable sort leaves them in the map's order:
// with the order c, a and the devices a, b, c, d the result is c, a, b, d.
template <class T>
std::vector<std::shared_ptr<T>> QXDeviceManager::sorted(const std::map<QString, std::shared_ptr<T>>& map) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  QHash<QString, int> position;
  for (int i = 0; i < sortArray_.size(); ++i) position.insert(sortArray_[i], i);
  std::vector<std::shared_ptr<T>> out;
  for (const auto& [id, d] : map) out.push_back(d);
  std::stable_sort(out.begin(), out.end(), [&](const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return position.value(a->identify(), INT_MAX) < position.value(b->identify(), INT_MAX);
  });
  return out;
}

// Call with lock_ held after each change to the maps or the order, or sortedDevices() goes on
// returning the old list. The reset drops only the manager's reference; lists already handed out
// stay valid and unchanged.
void QXDeviceManager::devicesChanged() {
  ++generation_;
  sortedCache_.reset();
}

QXDeviceManager::DeviceList QXDeviceManager::sortedDevices() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Built on the first request after a change and then shared as a constant list. sorted() takes
  // lock_ again, which works because the mutex is recursive.
  if (!sortedCache_) sortedCache_ = std::make_shared<const std::vector<QXDevicePtr>>(sorted(devices_));
  return sortedCache_;
}

// Two equal values mean nothing was reported through devicesChanged() in between. Changes to
// virtual devices advance it too.
uint64_t QXDeviceManager::devicesGeneration() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return generation_;
}

std::vector<QXDevicePtr> QXDeviceManager::allDevices() const { return *sortedDevices(); }

std::vector<std::shared_ptr<QXVirtualDevice>> QXDeviceManager::allVirtualDevices() const {
  return sorted(virtualDevices_);
}

QStringList QXDeviceManager::sortArray() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return sortArray_;
}

// Numbers the channels in live use without gaps, across all devices in display order; the others
// get -1. If A has a used and an unused channel and B a used one, they get 0, -1 and 1.
void QXDeviceManager::resetLiveChannelsIndex() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int counter = 0;
  for (const auto& d : allDevices())
    for (const auto& c : d->channels()) c->setLiveIndex(c->usedInLive() ? counter++ : -1);
}

// The same numbering for channels that are arming, with a count of its own.
void QXDeviceManager::resetArmChannelsIndex() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int counter = 0;
  for (const auto& d : allDevices())
    for (const auto& c : d->channels()) c->setArmIndex(c->isArming() ? counter++ : -1);
}

std::vector<QXDevicePtr> QXDeviceManager::devicesShouldBeOpenedForPreview() const {
  std::vector<QXDevicePtr> out;
  for (const auto& d : allDevices())
    if (isShowArming() ? d->isArming() : d->usedInLive()) out.push_back(d);
  return out;
}

// Each channel is tested itself, whatever its device reports. The order matches the numbering of
// the two reset methods, so a position here equals the channel's index as long as nothing has
// changed since the last reset.
std::vector<QXChannelPtr> QXDeviceManager::channelsShouldBeOpenedForPreview() const {
  std::vector<QXChannelPtr> out;
  for (const auto& d : allDevices())
    for (const auto& c : d->channels())
      if (isShowArming() ? c->isArming() : c->usedInLive()) out.push_back(c);
  return out;
}

// Repeated calls keep the one timer. The value is also copied at once, so that readers need not
// wait for the first tick.
void QXDeviceManager::startBitrateTimer() {
  if (!bitrateTimer_)
    bitrateTimer_ = TimerSource::current().start(1.0, true, [this] { currentBitrate_.store(gReceiveBitrate.load()); });
  currentBitrate_.store(gReceiveBitrate.load());
}
