/*
 * Drives devices towards an open connection from three inputs: a periodic timer, posted
 * notifications and LAN search replies. Each tick resets the auto-add count, starts a search and
 * asks idle devices to open; replies come back later through the search helper and are matched
 * against the device list, with unmatched ones going on to auto-add. An auto-added device is
 * announced by the same notification as one added by hand, so both take the same path to their
 * first open. Closes and opens for one device go through its own request queue, and the order in
 * which they are queued decides the result.
 */
#include "DeviceConnectionHelper.h"

#include <cstring>

#include "Gb18030.h"
#include "QXDeviceManager.h"
#include "QXModelLog.h"
#include "QXModelServices.h"
#include "QXModelStartup.h"
#include "QXNotifications.h"

namespace {

// Text of a reply field that must be UTF-8; nothing when it is not.
std::optional<QString> utf8Field(const char* field, size_t size) {
  // strnlen stops at the end of the field, so a field filled without a terminator is read only up
  // to its size.
  const QByteArray bytes(field, int(strnlen(field, size)));
  const QString text = QString::fromUtf8(bytes);
  // Bytes that are not UTF-8 decode to the replacement character, which encodes back to three
  // other bytes. A single 0xFF therefore comes back as EF BF BD, the comparison fails and the
  // field is refused.
  if (text.toUtf8() != bytes) return std::nullopt;
  return text;
}

bool logsInByUid(const QXDeviceAddress& a) { return a.connectType == 1 && !a.uid.isEmpty(); }

}  // namespace

DeviceConnectionHelper& DeviceConnectionHelper::sharedInstance() {
  static DeviceConnectionHelper* helper = new DeviceConnectionHelper;  // lives to the end of the process
  return *helper;
}

void DeviceConnectionHelper::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  started_ = true;
  // The helper lives to the end of the process: the set holds it without owning it.
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(
      std::shared_ptr<DeviceSearchDelegate>(this, [](DeviceSearchDelegate*) {}));
  auto handler = [this](const Notification& n) { handleNotification(n); };
  const void* manager = &QXDeviceManager::shared();
  // addDeviceByAutoSearch posts this one with a null sender, so it is observed without naming the
  // manager as sender.
  observations_.emplace_back(QXNotification::DevicesWindowDidAddNewDevice, nullptr, handler);
  observations_.emplace_back(QXNotification::DeviceDidBeRemoved, manager, handler);
  observations_.emplace_back(QXNotification::DeviceConnectionInvalid, manager, handler);
  observations_.emplace_back(QXNotification::DeviceWillReboot, nullptr, handler);
  observations_.emplace_back(QXNotification::DeviceDidReboot, nullptr, handler);
}

void DeviceConnectionHelper::stop() {
  std::vector<NotificationObservation> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    started_ = false;
    // The observations are moved out under the lock and destroyed when the method returns, so none
    // of them ends while mutex_ is held. A later start() finds an empty list and registers again.
    gone.swap(observations_);
  }
  DeviceSearchHelper::sharedInstance().removeDeviceSearchHandler(this);
  stopConnectionTimer();
}

void DeviceConnectionHelper::startConnectionTimerWithTimeInterval(double seconds, bool repeats) {
  timer_.reset();
  timeInterval_.store(seconds);
  timer_ = TimerSource::current().start(seconds, repeats, [this] { connectionTimerAction(); });
  // The action also runs at once instead of waiting out the first interval: with 15 s and repeats
  // on, it runs at 0, 15 and 30 s.
  connectionTimerAction();
}

void DeviceConnectionHelper::stopConnectionTimer() { timer_.reset(); }

void DeviceConnectionHelper::connectionTimerAction() {
  newSearchRound();
  DeviceSearchHelper::sharedInstance().startDeviceSearch();
  for (const auto& d : QXDeviceManager::shared().allDevices()) {
    const int s = d->deviceStatus();
    // A device refused for its password is left out, because trying the same password on each tick
    // would only be refused again. It gets another try through the added-device notification,
    // which an edit also posts.
    if (s == QXDeviceStatusOpening || s == QXDeviceStatusOpenSuccess || s == QXDeviceStatusPasswordError) continue;
    d->openAsyncUnlessQueued();
  }
}

void DeviceConnectionHelper::makeSureConnectionForDevice(const QXDevicePtr& device) {
  if (!device) return;
  // Decided on the queue, after whatever was queued before (a close).
  device->deviceRequestQueue().async([device] {
    const int s = device->deviceStatus();
    if (s != QXDeviceStatusOpening && s != QXDeviceStatusOpenSuccess) device->open();
  });
}

void DeviceConnectionHelper::closeStreamsAndDevice(const QXDevicePtr& device) {
  // The lambda holds the device by shared pointer, so it lives until the close has run. The
  // streams are closed before the device because a channel's close() does nothing once its device
  // is no longer open. The caller must pass a device that is not null.
  device->deviceRequestQueue().async([device] {
    for (const auto& c : device->channels()) {
      if (c->previewIsRunning()) c->close();
      if (qxChannelStreamIsRunning(c->playbackStatus())) c->playbackClose();
    }
    device->close();
    // The streams' buffers are free now, in the arenas of the threads that
    // ran them: without this each reconnect leaves its pages resident.
    qxModelReleaseFreedStreamMemory();
  });
}

void DeviceConnectionHelper::handleNotification(const Notification& n) {
  if (n.name == QXNotification::DevicesWindowDidAddNewDevice) {
    if (n.userInfo.isEmpty()) return;
    auto d = QXDeviceManager::shared().deviceWithIdentify(n.userInfo.value(QXNotification::KeyDeviceIdentify).toString());
    if (!d) return;
    const bool modify = n.userInfo.value(QXNotification::KeyDeviceModify).toBool();
    const bool moved = n.userInfo.value(QXNotification::KeyDeviceUserChanged).toBool() ||
                       n.userInfo.value(QXNotification::KeyDeviceHostChanged).toBool();
    // Queued ahead of the open below, so that check sees the status after the close. Without it, a
    // device still open under its old host or user would count as connected and keep that login.
    // An edit that changes neither, such as a new name, leaves the connection up.
    if (d->deviceStatus() == QXDeviceStatusPasswordError || (modify && moved)) d->closeAsync();
    makeSureConnectionForDevice(d);
    return;
  }
  auto d = deviceFromUserInfo(n.userInfo);
  if (!d) return;
  if (n.name == QXNotification::DeviceConnectionInvalid) {
    qCInfo(lcModel, "device %s lost its connection", qPrintable(d->identify()));
    closeStreamsAndDevice(d);
  } else if (n.name == QXNotification::DeviceDidBeRemoved || n.name == QXNotification::DeviceWillReboot ||
             n.name == QXNotification::DeviceDidReboot) {
    // Only the close is queued here. A device still in the list is opened again by a later timer
    // tick.
    d->closeAsync();
  }
}

void DeviceConnectionHelper::deviceSearchHelperDidFoundDevice(DeviceSearchHelper*, const DEVICE_LOCATION_DESC* found) {
  if (found == nullptr) return;
  const std::optional<std::string> name = Gb18030::toUtf8(found->name, sizeof found->name);
  const std::optional<QString> ip = utf8Field(found->ip, sizeof found->ip);
  const std::optional<QString> uid = utf8Field(found->uid, sizeof found->uid);
  const std::optional<QString> macText = utf8Field(found->mac, sizeof found->mac);
  // Name, address and uid must all decode or the reply is dropped; an unreadable mac only counts
  // as empty.
  if (!name || !ip || !uid) return;
  const QString port = QString::number(found->port);
  const QString mac = macText.value_or(QString());

  QXDeviceManager& manager = QXDeviceManager::shared();
  // A reply is not authenticated: it may mark a device local and refresh
  // what is only shown or not used for its login, never where or as what
  // the device is logged in to.
  for (const auto& d : manager.allDevices()) {
    // Each listed device is compared by the strongest identity it has stored: uid, then mac, then
    // host with port. A failed comparison moves on to the next device and never falls back to a
    // weaker one, so a device with uid A1 is not matched by its host when the reply says B2. The
    // first match ends the search, so one reply updates one device at most.
    const QXDeviceAddress a = d->address();
    if (!a.uid.isEmpty() && !a.mac.isEmpty()) {
      if (a.uid != *uid) continue;
      d->setIsLocal(true);
      // Host and port follow the reply only where the login goes by uid; a device that logs in by
      // host keeps the address the user gave.
      if (logsInByUid(a)) {
        d->setHost(*ip);
        d->setPort(port);
      }
      return;
    }
    if (!a.uid.isEmpty()) {
      if (a.uid != *uid) continue;
      d->setIsLocal(true);
      d->setMac(mac);
      if (logsInByUid(a)) {
        d->setHost(*ip);
        d->setPort(port);
      }
      manager.writeUserDevicesMessageToFile();
      return;
    }
    if (!a.mac.isEmpty()) {
      if (a.mac != mac) continue;
      d->setIsLocal(true);
      return;
    }
    if (!a.host.isEmpty()) {
      if (a.host != *ip || a.port != port) continue;
      d->setIsLocal(true);
      d->setMac(mac);
      manager.writeUserDevicesMessageToFile();
      return;
    }
  }

  QXModelServices& services = QXModelServices::current();
  if (!services.isAutoAddDevice()) return;
  // Held from the check of the count to its increase, so two replies cannot both take the last of
  // the 8 places. Only devices really added are counted.
  std::lock_guard<std::mutex> lock(autoAddMutex_);
  if (autoAddedThisSearch_.load() >= kMaxAutoAddPerSearch) {
    qCInfo(lcModel, "auto-add: %d devices added in this search, no more", kMaxAutoAddPerSearch);
    return;
  }
  auto d = QXDevice::create();
  d->setName(QString::fromStdString(*name));
  d->setHost(*ip);
  d->setPort(port);
  d->setUid(*uid);
  d->setMac(mac);
  d->setUser(services.usernameForAutoAdd());
  d->setPass(services.passwordForAutoAdd());
  // Type 1 is what logsInByUid looks for, so later replies can refresh the host and port of this
  // device.
  d->setConnectType(uid->isEmpty() ? 0 : 1);
  if (addDeviceByAutoSearch(d, found->channelCount)) {
    autoAddedThisSearch_.fetch_add(1);
    qCInfo(lcModel, "auto-add: added %s at %s:%s as %s", qPrintable(d->name()), qPrintable(*ip), qPrintable(port),
           qPrintable(d->user()));
  }
}

// The auto-add path calls this with autoAddMutex_ held, so nothing reached from here may take that
// mutex again.
bool DeviceConnectionHelper::addDeviceByAutoSearch(const QXDevicePtr& device, long channelCount) {
  if (!device) return false;
  QXDeviceManager& manager = QXDeviceManager::shared();
  if (manager.containDevice(device.get())) return false;
  const std::vector<QXDevicePtr> all = manager.allDevices();
  for (const auto& d : all)
    if (d->isSameHostWith(device.get())) return false;
  const QString base = device->name();
  QString candidate = base;
  int n = 0;
  // Every clash starts a new pass over the whole list, since the new name may belong to a device
  // already passed. With "Cam (1)" and "Cam" listed, a new "Cam" becomes "Cam (1)" in the first
  // pass, "Cam (2)" in the second, and the third finds it free.
  for (bool taken = true; taken;) {
    taken = false;
    for (const auto& d : all)
      if (d->name() == candidate) {
        taken = true;
        candidate = QString("%1 (%2)").arg(base).arg(++n);
        break;
      }
  }
  device->setName(candidate);
  // A count of 0 or less keeps the channels the device was created with; a larger one is capped at
  // QX_MAX_CHANNELS.
  if (channelCount > 0) device->resetChannelsNumber(int(std::min<long>(channelCount, QX_MAX_CHANNELS)));
  // Registered before the notification is posted, because handleNotification looks the device up
  // in the manager by its identify and gives up when it is not there.
  manager.addDevice(device);
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr,
                                           {{QXNotification::KeyDeviceAdd, true},
                                            {QXNotification::KeyDeviceModify, false},
                                            {QXNotification::KeyDeviceHostChanged, false},
                                            {QXNotification::KeyDeviceUserChanged, false},
                                            {QXNotification::KeyDeviceIdentify, device->identify()}});
  return true;
}
