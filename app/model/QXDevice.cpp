/*
 * Models one surveillance device: its address and login, channels, SDK session, the records the
 * device reports and its JSON form in the device list. Logging in and closing run on the device's
 * request queue; a successful login sizes the channel list and then asks for the remaining tables.
 * Answers come back as events, whose handlers check the length, copy the data out and replace the
 * stored records. Two locks divide the state: lock_ guards the fields and is held briefly, while
 * loginLock_ covers a whole login or close. Changes go out as notifications, and the list file is
 * rewritten when something it holds has changed.
 */
#include "QXDevice.h"

#include <QCoreApplication>

#include <QJsonArray>
#include <QUuid>
#include <cstring>

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXMainThread.h"
#include "QXDeviceEventRouter.h"
#include "QXDeviceManager.h"
#include "QXModelLog.h"
#include "QXModelServices.h"
#include "QXNotifications.h"
#include "Settings.h"

namespace {

// Counted in UTF-8 bytes, not characters; setName and decode both cut to it.
constexpr int kNameMaxBytes = 255;

// Shortens to at most maxBytes of UTF-8 without leaving half a character. With maxBytes 4, "abcé"
// is 61 62 63 C3 A9; the cut leaves C3 at the end, which starts a two-byte character with one byte
// present, so the result is "abc".
QString cutUtf8(const QString& s, int maxBytes) {
  QByteArray b = s.toUtf8();
  if (b.size() <= maxBytes) return s;
  b.truncate(maxBytes);
  // Drop a character cut in half: find where the last one starts.
  int start = b.size() - 1;
  while (start > 0 && (uint8_t(b[start]) & 0xC0) == 0x80) --start;
  const uint8_t lead = uint8_t(b[start]);
  // The lead byte tells how many bytes the last character needs; if fewer are left after the cut,
  // the whole character goes. A character that just fits is kept.
  const int want = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (b.size() - start < want) b.truncate(start);
  return QString::fromUtf8(b);
}

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters.
// The casts come before the shifts because a top byte of 0x80 or more would otherwise be shifted
// into the sign bit of an int. FF FF FF FF gives -1.
int32_t readLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Sets up the rule that slot i describes channel i. setChannelInfoTable indexes by channel number
// and leaves iChannel alone, so the rule holds from here on.
void fillChannelTable(QXChannelTable& t) {
  for (int i = 0; i < QX_CHANNEL_STATE_COUNT; ++i) t[i] = tagQX_CHANNEL_STATE{i, 1, 0, false};
}

}  // namespace

// Gives a null pointer when the key is missing or holds another type, so callers have to check.
QXDevicePtr deviceFromUserInfo(const QVariantMap& userInfo) {
  return userInfo.value(QXNotification::KeyDevice).value<QXDevicePtr>();
}

// The map holds a shared pointer, so the device lives at least as long as the map does.
QVariantMap userInfoWithDevice(const QXDevicePtr& device) {
  return {{QXNotification::KeyDevice, QVariant::fromValue(device)}};
}

// The owning shared pointer is made only after this returns, so weak_from_this yields nothing in
// here. The encoding table is zeroed so that a copy taken before the device has sent one holds no
// random bytes.
QXDevice::QXDevice(QString identify)
    : QXDeviceSettings(*this),
      identify_(std::move(identify)),
      surveillance_(std::make_unique<SurveillanceDevice>()),
      context_(this, [this](QXDeviceStatus s) { statusChanged(s); }),
      encTable_(std::make_unique<tagQX_ENC_PROFILE_TABLE>()) {
  std::memset(encTable_.get(), 0, sizeof *encTable_);
  fillChannelTable(channelInfoTable_);
  qxLiveOnMainThread(this);
}

// Gives the new device an identity of its own; nothing here adds it to a list or writes a file.
QXDevicePtr QXDevice::create() {
  QXDevicePtr d(new QXDevice(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
  d->name_ = QXModelServices::current().defaultDeviceName();
  d->user_ = "admin";
  d->pass_ = Settings::factoryDefaultPassword();
  return d;
}

// The copy keeps the source's identity but gets its own SDK session, which is not opened. The
// encoding table, push handle and key, arm type and password bookkeeping are not carried over and
// start as in a new device.
QXDevicePtr QXDevice::deviceWithDevice(const QXDevice* source) {
  if (source == nullptr) return nullptr;
  QXDevicePtr d(new QXDevice(source->identify_));
  // Locking the source is enough, since no other thread knows the copy yet. The lock is held to
  // the end so that fields and channels come from the same moment.
  std::lock_guard<std::recursive_mutex> lock(source->lock_);
  d->isLocal_ = source->isLocal_;
  d->name_ = source->name_;
  d->connectType_ = source->connectType_;
  d->email_ = source->email_;
  d->uid_ = source->uid_;
  d->mac_ = source->mac_;
  d->host_ = source->host_;
  d->port_ = source->port_;
  d->user_ = source->user_;
  d->pass_ = source->pass_;
  d->push_ = source->push_;
  d->deviceInfo_ = source->deviceInfo_;
  d->abilityInfo_ = source->abilityInfo_;
  d->channelInfoTable_ = source->channelInfoTable_;
  for (const auto& c : source->channels_) {
    auto copy = QXChannel::channelWithChannel(*c);
    copy->attachDevice(d);  // the copy's channels belong to the copy
    d->channels_.push_back(copy);
  }
  return d;
}

QString QXDevice::stringWithDeviceType(int connectType) {
  if (connectType == 0) return "IP/Domain";
  if (connectType == 1) return "P2P";
  return {};
}

QXDevice::~QXDevice() {
  // Whatever is still queued runs first; then no SDK thread may call back
  // into this object any more.
  queue_.reset();
  // work_ may still be needed by tasks on the queue, so it goes after the queue has been emptied.
  work_.reset();
  // Closes the session directly: the queue is gone, so close() would fail its assertion.
  if (surveillance_->isOpened()) surveillance_->close();
}

// Made on first use. Being limited to the main thread is what lets the check and the creation go
// without a lock. The helper gets a weak pointer, so it does not keep its own device alive.
QXDeviceWork& QXDevice::work() {
  Q_ASSERT(MainQueue::isMainThread());
  if (!work_) work_.reset(new QXDeviceWork(weak_from_this()));
  return *work_;
}

// Returns a copy taken under the lock. Two getters called in a row may see different moments; use
// address() or passState() where several values must belong together.
#define QX_LOCKED_GETTER(type, getter, field) \
  type QXDevice::getter() const {             \
    std::lock_guard<std::recursive_mutex> lock(lock_); \
    return field;                             \
  }
// Only stores the value: no notification is sent and no file write is scheduled, so that is left
// to the caller.
#define QX_LOCKED_SETTER(type, setter, field) \
  void QXDevice::setter(type v) {             \
    std::lock_guard<std::recursive_mutex> lock(lock_); \
    field = v;                                \
  }
QX_LOCKED_GETTER(QString, name, name_)
QX_LOCKED_GETTER(int, connectType, connectType_)
QX_LOCKED_SETTER(int, setConnectType, connectType_)
QX_LOCKED_GETTER(bool, isLocal, isLocal_)
QX_LOCKED_SETTER(bool, setIsLocal, isLocal_)
QX_LOCKED_GETTER(QString, email, email_)
QX_LOCKED_SETTER(const QString&, setEmail, email_)
QX_LOCKED_GETTER(QString, uid, uid_)
QX_LOCKED_SETTER(const QString&, setUid, uid_)
QX_LOCKED_GETTER(QString, mac, mac_)
QX_LOCKED_SETTER(const QString&, setMac, mac_)
QX_LOCKED_GETTER(QString, host, host_)
QX_LOCKED_SETTER(const QString&, setHost, host_)
QX_LOCKED_GETTER(QString, port, port_)
QX_LOCKED_SETTER(const QString&, setPort, port_)
QX_LOCKED_GETTER(QString, user, user_)
QX_LOCKED_SETTER(const QString&, setUser, user_)
QX_LOCKED_GETTER(QString, pass, pass_)
QX_LOCKED_SETTER(const QString&, setPass, pass_)
QX_LOCKED_GETTER(bool, push, push_)
QX_LOCKED_SETTER(bool, setPush, push_)
QX_LOCKED_GETTER(int, pushHandle, pushHandle_)
QX_LOCKED_SETTER(int, setPushHandle, pushHandle_)
QX_LOCKED_GETTER(QString, pushUIDKey, pushUIDKey_)
QX_LOCKED_SETTER(const QString&, setPushUIDKey, pushUIDKey_)
QX_LOCKED_GETTER(int, armType, armType_)
QX_LOCKED_SETTER(int, setArmType, armType_)
QX_LOCKED_GETTER(bool, isNotSupportSeek, isNotSupportSeek_)
QX_LOCKED_SETTER(bool, setIsNotSupportSeek, isNotSupportSeek_)
QX_LOCKED_GETTER(tagQX_DEVICE_INFO, deviceInfo, deviceInfo_)
QX_LOCKED_GETTER(tagQX_ABILITY_INFO, abilityInfo, abilityInfo_)
QX_LOCKED_GETTER(QXChannelTable, channelInfoTable, channelInfoTable_)
QX_LOCKED_GETTER(std::vector<QXChannelPtr>, channels, channels_)
QX_LOCKED_GETTER(std::optional<QString>, storedPass, storedPass_)
QX_LOCKED_SETTER(std::optional<QString>, setStoredPass, storedPass_)
QX_LOCKED_GETTER(bool, legacyPassPending, legacyPassPending_)
QX_LOCKED_SETTER(bool, setLegacyPassPending, legacyPassPending_)
QX_LOCKED_GETTER(std::optional<QString>, unsavedPass, unsavedPass_)
QX_LOCKED_SETTER(std::optional<QString>, setUnsavedPass, unsavedPass_)
#undef QX_LOCKED_GETTER
#undef QX_LOCKED_SETTER

QXDevice::PassState QXDevice::passState() const {
  // One lock for the four values, so a new password is not seen next to the old stored one.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return {pass_, storedPass_, unsavedPass_, legacyPassPending_};
}

// Records that the password in use and the stored one are the same, leaving nothing unsaved.
// legacyPassPending_ is not touched, so encode goes on writing the password while that flag is
// set.
void QXDevice::setPassAndStoredPass(const QString& pass) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  pass_ = pass;
  storedPass_ = pass;
  unsavedPass_.reset();
}

void QXDevice::setName(const QString& name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  name_ = cutUtf8(name, kNameMaxBytes);
}

// A snapshot under one lock, so that host, port and identifiers belong to the same setting.
QXDeviceAddress QXDevice::address() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return QXDeviceAddress{connectType_, uid_, mac_, host_, port_};
}

// Made on first use; call_once ensures that threads asking at the same time get one and the same
// queue. The reference is good until the destructor.
DispatchQueue& QXDevice::deviceRequestQueue() {
  std::call_once(queueOnce_, [this] { queue_ = std::make_unique<DispatchQueue>("deviceRequestQueue"); });
  return *queue_;
}

// Hands the caller a copy of its own, so a table arriving later does not change it underneath. It
// is all zeros until the device has sent one.
std::unique_ptr<tagQX_ENC_PROFILE_TABLE> QXDevice::encProfileTable() const {
  auto copy = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::memcpy(copy.get(), encTable_.get(), sizeof *copy);
  return copy;
}

// The reported values that go into the list file. The setters compare them before and after a
// change, and encode writes them, so a new filed ability belongs here. The caller must hold lock_.
// RF alarm implies push: with RF present and iPushAlarm 0, push is still true.
QXDevice::FiledAbilities QXDevice::filedAbilitiesLocked() const {
  const bool rf = deviceInfo_.iRfAlarmAbility > 0 || abilityInfo_.bRfAlarmAbility;
  return {deviceInfo_.eType, rf, rf || abilityInfo_.iPushAlarm > 0};
}

// Replaces the login record and schedules a file write only if a filed value differs. A device
// filed as type 1 that reports type 4 causes one write; reporting type 4 again causes none.
void QXDevice::setDeviceInfo(const tagQX_DEVICE_INFO* info) {
  if (info == nullptr) return;
  bool filedChanged;
  {
    // The block ends the lock before the manager and the observers are called, so neither runs
    // with lock_ held.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    const FiledAbilities before = filedAbilitiesLocked();
    deviceInfo_ = *info;
    filedChanged = filedAbilitiesLocked() != before;
  }
  // Called on the SDK thread that reports the login: it must not wait for
  // the disk. A device that reports what the file has costs no write (32
  // devices back after a loss would each rewrite the whole list).
  if (filedChanged) QXDeviceManager::shared().scheduleWriteUserDevicesMessageToFile();
  // lock() gives null if the last owner is already gone, where shared_from_this would throw.
  auto self = weak_from_this().lock();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceMessageDidChannged, this, userInfoWithDevice(self));
}

// Returns whether a filed value changed. Unlike setDeviceInfo it schedules no write and posts
// nothing; the caller acts on the result.
bool QXDevice::setAbilityInfo(const tagQX_ABILITY_INFO* info) {
  if (info == nullptr) return false;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const FiledAbilities before = filedAbilitiesLocked();
  abilityInfo_ = *info;
  return filedAbilitiesLocked() != before;
}

void QXDevice::setDeviceEncTable(const tagQX_ENC_PROFILE_TABLE* table) {
  if (table == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::memcpy(encTable_.get(), table, sizeof *table);
}

// Merges the entries into the table by channel number; channels not named keep their state and
// trend. Entries beyond the table's size are dropped.
void QXDevice::setChannelInfoTable(const tagQX_CHANNEL_STATE* entries, size_t count) {
  if (entries == nullptr) return;
  count = std::min<size_t>(count, QX_CHANNEL_STATE_COUNT);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (size_t i = 0; i < count; ++i) {
      const tagQX_CHANNEL_STATE& e = entries[i];
      // A negative channel number ends the list, while one that is too large skips just that
      // entry.
      if (e.iChannel < 0) break;
      if (e.iChannel >= QX_CHANNEL_STATE_COUNT) continue;
      tagQX_CHANNEL_STATE& s = channelInfoTable_[e.iChannel];
      // Must come before eState is overwritten, because it compares the old state with the new.
      // The trend sent in the entry is ignored. From stored state 1, an entry with 2 gives trend
      // 1; the same entry again gives 0.
      s.eTrend = s.eState != e.eState ? 1 : 0;
      s.eState = e.eState;
      s.supportExtenStream = e.supportExtenStream;
    }
  }
  // The queued call holds a weak pointer, so it does not prolong the device's life, and nothing is
  // posted if the device is gone by then.
  std::weak_ptr<QXDevice> weak = weak_from_this();
  MainQueue::post([weak] {
    if (auto d = weak.lock())
      NotificationCenter::defaultCenter().post(QXNotification::DeviceChannelContentsDidChannged, d.get(),
                                               userInfoWithDevice(d));
  });
}

// resetChannelsNumber calls this with lock_ held. The move to the GUI thread has to happen here,
// since a Qt object can be pushed to another thread only by the thread it lives in.
QXChannelPtr QXDevice::makeChannel(int index) {
  auto c = std::make_shared<QXChannel>();
  c->setIndex(index);
  c->setDeviceId(identify_);
  c->attachDevice(weak_from_this().lock());
  // Made on the device's queue, which has no event loop: the channel's
  // timers and queued calls run on the GUI thread.
  if (QCoreApplication* app = QCoreApplication::instance()) c->moveToThread(app->thread());
  return c;
}

// Adjusts the list and keeps the channel objects that remain. Going from 4 to 2 drops indexes 2
// and 3; going back to 4 makes new objects for them. An unchanged count returns early, with no
// write and no notification.
void QXDevice::resetChannelsNumber(int n) {
  n = std::clamp(n, 0, QX_MAX_CHANNELS);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (int(channels_.size()) == n) return;
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [n](const QXChannelPtr& c) { return c->index() >= n; }),
                    channels_.end());
    while (int(channels_.size()) < n) channels_.push_back(makeChannel(int(channels_.size())));
  }
  // The manager is called after lock_ has been released, so its work does not run under this
  // device's lock.
  QXDeviceManager& manager = QXDeviceManager::shared();
  manager.resetLiveChannelsIndex();
  manager.scheduleWriteUserDevicesMessageToFile();
  std::weak_ptr<QXDevice> weak = weak_from_this();
  MainQueue::post([weak] {
    if (auto d = weak.lock()) NotificationCenter::defaultCenter().post(QXNotification::DeviceMessageDidChannged, d.get());
  });
}

// Looks up by position in the list, not by the channel's own index, which is why the list is kept
// in index order. Null when out of range.
QXChannelPtr QXDevice::channelAt(int index) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (index < 0 || index >= int(channels_.size())) return nullptr;
  return channels_[size_t(index)];
}

int QXDevice::channelCount() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return int(channels_.size());
}

// Takes the list in the order given. The device must already be owned by a shared pointer, or the
// channels would be attached to null.
void QXDevice::setChannels(std::vector<QXChannelPtr> channels) {
  auto self = weak_from_this().lock();
  for (auto& c : channels) c->attachDevice(self);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  channels_ = std::move(channels);
}

int QXDevice::deviceType() const { return deviceInfo().eType; }
int QXDevice::ptzMode() const { return deviceInfo().iPtzMode; }

// One channel is enough, whatever the type. A device of another type with no channels yet gives
// false.
bool QXDevice::isIPC() const {
  const int t = deviceType();
  return t == 2 || t == 4 || t == 6 || t == 7 || channelCount() == 1;
}

// True for user "admin", in exactly that spelling, with an empty or the factory password. An empty
// factory password is left out of the comparison. For other user names the result is false
// whatever the password.
bool QXDevice::isNotSafe() const {
  const QString factory = Settings::factoryDefaultPassword();
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return user_ == "admin" && (pass_.isEmpty() || (!factory.isEmpty() && pass_ == factory));
}

bool QXDevice::usedInLive() const {
  // Walks a copy of the list, so lock_ is not held while the channels are asked.
  for (const auto& c : channels())
    if (c->usedInLive()) return true;
  return false;
}

bool QXDevice::isArming() const {
  for (const auto& c : channels())
    if (c->isArming()) return true;
  return false;
}

// Tells whether there are channels, not whether the device is connected: a device read from the
// file has them before its first login.
bool QXDevice::available() const { return channelCount() > 0; }

// Either record is enough, since they arrive separately: one with the login, the other on request.
bool QXDevice::supportRf() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return deviceInfo_.iRfAlarmAbility > 0 || abilityInfo_.bRfAlarmAbility;
}

// The same condition as supportPush in filedAbilitiesLocked; the two have to change together, or
// the file would disagree with the running program.
bool QXDevice::canPush() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return deviceInfo_.iRfAlarmAbility > 0 || abilityInfo_.bRfAlarmAbility || abilityInfo_.iPushAlarm > 0;
}

bool QXDevice::canReplaySubStream() const { return abilityInfo().bSubStreamRecord; }
bool QXDevice::canWifiTest() const { return abilityInfo().iWifiTest > 0; }
bool QXDevice::hasFtp() const { return abilityInfo().iFtp != 0; }
bool QXDevice::canFtpTest() const { return abilityInfo().iFtpTest != 0; }
bool QXDevice::hasRtsp() const { return abilityInfo().iRtsp != 0; }

// The SDK is asked only while the session is open, and a negative answer counts as 0.
int QXDevice::maxChannelsNumber() const {
  if (!surveillance_->isOpened()) return 0;
  return std::max(0, surveillance_->getMaxChannels());
}

QString QXDevice::description() const { return "Device: " + name(); }

// The first identifier both devices have decides: MAC, then UID, then host and port. Two different
// MACs mean different devices even at the same host and port; if one MAC is empty, the UIDs are
// compared.
bool QXDevice::isSameHostWith(const QXDevice* other) const {
  if (other == nullptr) return false;
  // Each address() call releases its lock before the next, so two devices compared with each other
  // from two threads cannot block one another.
  const QXDeviceAddress a = address(), b = other->address();
  if (!a.mac.isEmpty() && !b.mac.isEmpty()) return a.mac == b.mac;
  if (!a.uid.isEmpty() && !b.uid.isEmpty()) return a.uid == b.uid;
  return a.host == b.host && a.port == b.port;
}

void QXDevice::statusChanged(QXDeviceStatus status) {
  emit deviceStatusChanged(int(status));
  auto self = weak_from_this().lock();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceStatusDidChannged, this, userInfoWithDevice(self));
}

// Q_ASSERT_X vanishes from release builds, so a call from the wrong thread shows up in debug
// builds only.
void QXDevice::assertOnQueue() const {
  // Transitions and requests of one device must never overlap: the queue
  // is what keeps them apart.
  Q_ASSERT_X(queue_ && queue_->isCurrent(), "QXDevice", "must run on the device's deviceRequestQueue");
}

void QXDevice::open() {
  assertOnQueue();
  context_.open();
}

void QXDevice::close() {
  assertOnQueue();
  context_.close();
}

// The task holds a shared pointer, so the device outlives its wait in the queue. The device must
// already have an owner, otherwise shared_from_this throws.
void QXDevice::openAsync() {
  auto self = shared_from_this();
  deviceRequestQueue().async([self] { self->open(); });
}

void QXDevice::closeAsync() {
  auto self = shared_from_this();
  deviceRequestQueue().async([self] { self->close(); });
}

// Several calls while one is waiting lead to a single open. The flag covers this method alone;
// openAsync queues its task regardless.
void QXDevice::openAsyncUnlessQueued() {
  if (openQueued_.exchange(true)) return;
  auto self = shared_from_this();
  deviceRequestQueue().async([self] {
    // Cleared before the open, so a request made while it runs queues another attempt and is not
    // lost.
    self->openQueued_.store(false);
    self->open();
  });
}

// Performs the login itself and blocks the queue meanwhile. Returns 0 when logged in or already
// open, -1 without an address, otherwise the SDK's error.
int QXDevice::openWithoutLogic() {
  assertOnQueue();
  // A lock of its own, so that getters, which need lock_, do not wait for the network.
  std::lock_guard<std::recursive_mutex> login(loginLock_);
  if (surveillance_->isOpened()) return 0;

  QString address, port, user, pass;
  int transport = 0;
  {
    // The login data is copied out under lock_, which is released before the SDK call.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Type 0 uses the host with its own port. Type 1 with a UID uses the upper-case UID, port 9000
    // and transport 1. Type 1 without a UID falls back to the host, port 9000 and transport 0.
    // Other types use the host, port 9000 and their own number as transport.
    if (connectType_ == 0) {
      address = host_;
      port = port_;
    } else if (connectType_ == 1 && !uid_.isEmpty()) {
      address = uid_.toUpper();
      port = "9000";
      transport = 1;
    } else {
      address = host_;
      port = "9000";
      transport = connectType_ == 1 ? 0 : connectType_;
    }
    user = user_;
    pass = pass_;
  }
  if (address.isEmpty() || port.isEmpty()) {
    qCInfo(lcModel, "device %s has no address, not logging in", qPrintable(identify_));
    return -1;
  }
  qCInfo(lcModel, "logging in to %s:%s as %s (%s)", qPrintable(address), qPrintable(port), qPrintable(user),
         transport == 1 ? "P2P" : "TCP");
  // The UTF-8 buffers live only until this call returns. The callback gets a raw pointer to this
  // device, which is why the destructor must close the session.
  const int r = surveillance_->open(0, address.toUtf8().constData(), port.toUtf8().constData(),
                                    user.toUtf8().constData(), pass.toUtf8().constData(), transport,
                                    deviceEventCallback, this);
  // A failed open is closed as well before the error is returned, and the channel list stays as it
  // was.
  if (r != 0) {
    qCInfo(lcModel, "login to %s failed: %d", qPrintable(address), r);
    surveillance_->close();
    return r;
  }
  // The services are opened before the requests below, which go through the configuration service.
  // The results of those requests are not checked: a login counts as successful even if one of
  // them is refused.
  surveillance_->openRfs();
  surveillance_->openPtz();
  surveillance_->openConfig();
  resetChannelsNumber(maxChannelsNumber());
  remoteGetUidInfo();
  remoteGetAbilityInfo();
  remoteGetEncTable();
  remoteStartAlarmReport();
  return 0;
}

// Takes down in the reverse sense of the login: channels first, while the connection still stands,
// then the download, the services and last the session. Without an open session nothing is
// touched.
void QXDevice::closeWithoutLogic() {
  assertOnQueue();
  std::lock_guard<std::recursive_mutex> login(loginLock_);
  if (!surveillance_->isOpened()) return;
  for (const auto& c : channels()) {
    // close and playbackClose stop the live and the playback recordings.
    c->close();
    c->playbackClose();
    c->stopLocalRecord();
  }
  // A download cut off by the close has failed; its window hears it from the
  // progress, which no further event of this connection would end.
  if (isDownloading()) downloadProgress().stopProgress(false);
  stopDownload();
  surveillance_->closeConfig();
  surveillance_->closeRfs();
  surveillance_->closePtz();
  surveillance_->close();
}

// True means that the SDK accepted the request, not that the data is there; the answer comes as an
// event. The record is zeroed so that fields not set here go out as 0.
bool QXDevice::configGet(int32_t cmd, int32_t channel, uint32_t length) {
  assertOnQueue();
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = channel;
  param->cmd = cmd;
  param->length = int32_t(length);
  return surveillance_->configGet(param.get()) == 0;
}

bool QXDevice::remoteGetAbilityInfo() { return configGet(2116, -1, sizeof(tagQX_ABILITY_INFO)); }
bool QXDevice::remoteGetEncTable() { return configGet(2024, -1, 0); }

bool QXDevice::remoteStartAlarmReport() {
  assertOnQueue();
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = 2142;
  return surveillance_->configSet(param.get()) == 0;
}

// The login data is a device record followed directly by the encoding table. Data too short for
// the record is ignored; data with the record but not the whole table updates the record and keeps
// the earlier table.
void QXDevice::handleLoginCallback(const DEVICE_STATUS_DESC& event) {
  if (event.cmd != QX_CMD_LOGIN || event.result != 0 || event.data == nullptr) return;
  if (event.length < sizeof(tagQX_DEVICE_INFO)) return;
  tagQX_DEVICE_INFO info;
  std::memcpy(&info, event.data, sizeof info);
  // The device may send a byte other than 0 or 1, which is no valid bool in C++. Reading the raw
  // byte and comparing turns 2, for example, into true.
  info.bSDCard = static_cast<const uint8_t*>(event.data)[offsetof(tagQX_DEVICE_INFO, bSDCard)] != 0;
  setDeviceInfo(&info);
  if (event.length >= QX_LOGIN_RESULT_SIZE) {
    auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
    std::memcpy(table.get(), static_cast<const uint8_t*>(event.data) + sizeof(tagQX_DEVICE_INFO), sizeof *table);
    setDeviceEncTable(table.get());
  }
}

void QXDevice::handleDeviceChannleContentInfoCallback(const DEVICE_STATUS_DESC& event) {
  if (event.length == 0 || event.data == nullptr) return;
  // Only whole entries that are present are read, field by field.
  const size_t count = std::min<uint64_t>(event.length / sizeof(tagQX_CHANNEL_STATE), QX_CHANNEL_STATE_COUNT);
  // The bytes are decoded one field at a time because event data need not be aligned and its flag
  // byte may hold values other than 0 and 1.
  const uint8_t* p = static_cast<const uint8_t*>(event.data);
  std::array<tagQX_CHANNEL_STATE, QX_CHANNEL_STATE_COUNT> entries{};
  for (size_t i = 0; i < count; ++i, p += sizeof(tagQX_CHANNEL_STATE)) {
    entries[i].iChannel = readLe32(p);
    entries[i].eState = readLe32(p + 4);
    entries[i].eTrend = readLe32(p + 8);
    entries[i].supportExtenStream = p[12] != 0;
  }
  setChannelInfoTable(entries.data(), count);
  auto self = weak_from_this().lock();
  // configGet must run on the device's queue, so the request for the encoding table is queued,
  // with a shared pointer keeping the device alive until then.
  if (self) deviceRequestQueue().async([self] { self->remoteGetEncTable(); });
}

void QXDevice::refreshDeviceCachedMessages() {
  for (const auto& c : channels()) c->refreshChannelCachedMessages();
  dropCachedRecords();
}

// Both handlers get the event and pick out what concerns them. The signal carries numbers only, so
// a receiver cannot come to depend on event.data.
void QXDevice::handleSettingEvent(const DEVICE_STATUS_DESC& event) {
  handleTransferEvent(event);  // upgrade, export, import and log (QXDeviceTransfers.cpp)
  handleDownloadEvent(event);  // QXDeviceDownload.cpp
  emit settingEventArrived(event.cmd, event.result, event.channel);
}

// Works under lock_ from start to end, so the object shows one moment. The arm type, the local
// flag and the stored and unsaved passwords are not written.
QJsonObject QXDevice::encode() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  QJsonObject o;
  o["Class"] = "QXDevice";
  o["Identify"] = identify_;
  o["Name"] = name_;
  QJsonArray channels;
  for (const auto& c : channels_) channels.append(c->encode());
  o["Channels"] = channels;
  o["Type"] = connectType_;
  const FiledAbilities filed = filedAbilitiesLocked();
  o["DeviceType"] = filed.deviceType;
  o["Email"] = email_;
  o["UID"] = uid_;
  o["Mac"] = mac_;
  o["Host"] = host_;
  o["Port"] = port_;
  o["User"] = user_;
  // Only until the secret store has taken an old file's password.
  if (legacyPassPending_) o["Pass"] = pass_;
  o["SupportRF"] = filed.supportRF;
  o["SupportPush"] = filed.supportPush;
  o["Push"] = push_;
  o["PushHandle"] = pushHandle_;
  o["PushUIDKey"] = pushUIDKey_;
  return o;
}

// Returns null for another class or for an identity that is empty or longer than 64 characters. A
// password found in the object is handed out through legacyPass and not put into the device.
// legacyPass is cleared first, so no old value remains even when null is returned.
QXDevicePtr QXDevice::decode(const QJsonObject& o, std::optional<QString>* legacyPass) {
  if (legacyPass) legacyPass->reset();
  if (o.value("Class").toString() != "QXDevice") return nullptr;
  const QString identify = o.value("Identify").toString();
  if (identify.isEmpty() || identify.size() > 64) return nullptr;
  auto str = [&](const char* key) { return o.value(key).toString(); };
  QXDevicePtr d(new QXDevice(identify));
  d->name_ = cutUtf8(str("Name"), kNameMaxBytes);
  d->connectType_ = o.value("Type").toInt(0);
  d->deviceInfo_.eType = o.contains("DeviceType") ? o.value("DeviceType").toInt(1) : 1;
  d->email_ = str("Email");
  d->host_ = str("Host");
  // Without a UID key the host stands in for it; a key that is present but empty stays empty.
  d->uid_ = o.contains("UID") ? str("UID") : d->host_;
  d->mac_ = str("Mac");
  d->port_ = str("Port");
  d->user_ = str("User");
  if (o.value("Pass").isString() && legacyPass) *legacyPass = str("Pass");
  // RF goes into both records, so that filedAbilitiesLocked yields the filed values again. A filed
  // RF ability therefore lasts until both the login record and the ability record have been
  // replaced.
  const bool rf = o.value("SupportRF").toBool(false);
  d->deviceInfo_.iRfAlarmAbility = rf ? 1 : 0;
  d->abilityInfo_.bRfAlarmAbility = rf;
  d->abilityInfo_.iPushAlarm = o.value("SupportPush").toBool(false) ? 1 : 0;
  d->push_ = o.value("Push").toBool(false);
  d->pushHandle_ = o.contains("PushHandle") ? o.value("PushHandle").toInt(-1) : -1;
  d->pushUIDKey_ = str("PushUIDKey");
  std::vector<QXChannelPtr> channels;
  for (const QJsonValue& v : o.value("Channels").toArray()) {
    auto c = QXChannel::decode(v.toObject());
    if (!c) continue;
    c->setDeviceId(identify);
    bool duplicate = false;
    // Of two channels with the same index, the first in the file is kept.
    for (const auto& e : channels) duplicate |= e->index() == c->index();
    if (!duplicate) channels.push_back(c);
  }
  // channelAt goes by position, so the order in the file must not decide.
  std::sort(channels.begin(), channels.end(), [](const QXChannelPtr& a, const QXChannelPtr& b) {
    return a->index() < b->index();
  });
  d->setChannels(std::move(channels));
  return d;
}
