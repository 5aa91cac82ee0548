// Requests of the device that bypass the contexts: the answers of the
// login's ability and encoding-table gets, the alarm-report end, and the
// online update, forced password and RF alarm arming, whose callers wait
// for the answer on a condition.
#include <cstddef>
#include <cstring>

#include <QPointer>

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXDeviceSettings.h"
#include "QXNotifications.h"

namespace {

using namespace std::chrono_literals;
// Only kRunning keeps a waiter asleep; the other two end the wait.
constexpr int kRunning = 1, kSucceeded = 2, kFailed = 3;

}  // namespace

// The send runs on the device's request queue, where it may wait for an answer without holding up
// the caller; the result comes back on the main queue.
void QXDevice::requestAsync(QObject* receiver, std::function<bool()> send, std::function<void(bool)> answered) {
  deviceRequestQueue().async([to = QPointer<QObject>(receiver), send = std::move(send),
                              answered = std::move(answered)]() mutable {
    const bool sent = send();
    MainQueue::post([to, sent, answered = std::move(answered)] {
      // The receiver is checked at the moment of the call, on the main queue: once it is destroyed
      // the pointer is null and the answer is dropped. A null receiver therefore never gets one.
      if (to && answered) answered(sent);
    });
  });
}

// With null data or length 0 the request goes out with a zeroed data field and length 0. True
// means sent, not answered.
bool QXDeviceSettings::sendPlain(bool set, int32_t cmd, int32_t channel, const void* data, int32_t length) {
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = channel;
  param->cmd = cmd;
  if (data != nullptr && length > 0) {
    param->length = length;
    std::memcpy(param->data, data, size_t(length));
  }
  return sendConfig(set, *param) >= 0;
}

void QXDeviceSettings::setRequestStatus(std::atomic<int>& status, int value) {
  {
    // The status is atomic, yet it must change under the lock: otherwise a waiter could test the
    // old value, miss the notify that follows, and sleep until its limit.
    std::lock_guard<std::mutex> lock(requestLock_);
    status.store(value);
  }
  // The password and the arming requests share this condition, so all waiters wake and each tests
  // its own status again.
  requestChanged_.notify_all();
}

int QXDeviceSettings::waitWhileRunning(const std::atomic<int>& status, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(requestLock_);
  // Returns at once when the answer is already in. After the limit the status is still kRunning,
  // which is how callers recognise a time-out.
  requestChanged_.wait_for(lock, limit, [&] { return status.load() != kRunning; });
  return status.load();
}

void QXDeviceSettings::handleAbilityInfoGetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2116 || e.result != 0 || e.data == nullptr || e.length < sizeof(tagQX_ABILITY_INFO)) return;
  // The flags from bIframePreview to the last bLedState are one byte each;
  // any non-zero byte is true, so no field holds a value a bool cannot.
  uint8_t bytes[sizeof(tagQX_ABILITY_INFO)];
  std::memcpy(bytes, e.data, sizeof bytes);
  // For example, a flag byte of 64 becomes 1, and 0 stays 0.
  for (size_t i = offsetof(tagQX_ABILITY_INFO, bIframePreview); i < offsetof(tagQX_ABILITY_INFO, iAutoUpdate); ++i)
    bytes[i] = bytes[i] != 0 ? 1 : 0;
  tagQX_ABILITY_INFO info;
  std::memcpy(&info, bytes, sizeof info);
  // The file is written only when setAbilityInfo() returns true, and on the file queue; the
  // notification below is posted in either case.
  if (owner_.setAbilityInfo(&info)) QXDeviceManager::shared().scheduleWriteUserDevicesMessageToFile();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceMessageDidChannged, &owner_,
                                           userInfoWithDevice(owner_.weak_from_this().lock()));
}

void QXDeviceSettings::handleEncTableGetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2024 || e.result != 0 || e.data == nullptr || e.length < sizeof(tagQX_ENC_PROFILE_TABLE)) return;
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memcpy(table.get(), e.data, sizeof *table);
  owner_.setDeviceEncTable(table.get());
}

bool QXDeviceSettings::remoteStopAlarmReport() { return sendPlain(true, 2143, -1, nullptr, 0); }

bool QXDeviceSettings::remoteOnlineUpate(const int32_t* value) {
  if (value == nullptr || !owner_.isOpened()) return false;
  return sendPlain(true, 2123, -1, value, int32_t(sizeof *value));
}

bool QXDeviceSettings::remoteForceUserPassword(const tagQX_USER_PASSWORD* record, bool wait) {
  if (record == nullptr) return false;
  // Must come before the send: an answer can arrive before sendPlain() returns, and setting the
  // status later would wipe it out and wait the full 5 s.
  setRequestStatus(pwdCfgStatus_, kRunning);
  if (!sendPlain(true, 2124, -1, record, int32_t(sizeof *record))) return false;
  if (!wait) return true;
  return waitWhileRunning(pwdCfgStatus_, 5s) == kSucceeded;
}

void QXDeviceSettings::handleForceUserPasswordCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2124) return;
  setRequestStatus(pwdCfgStatus_, e.result != 0 ? kFailed : kSucceeded);
}

bool QXDeviceSettings::getArmTypeFromServer() {
  setRequestStatus(armCfgStatus_, kRunning);
  if (!sendPlain(false, 2111, 0, nullptr, 0)) return false;
  // Answered, whether it succeeded or not.
  return waitWhileRunning(armCfgStatus_, 5s) != kRunning;
}

void QXDeviceSettings::handleRFSensorGetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2111) return;
  // A failed or short answer leaves the arming state as it was.
  if (e.result != 0 || e.data == nullptr || e.length < sizeof(tagQX_RF_ALARM_CFG)) {
    setRequestStatus(armCfgStatus_, kFailed);
    return;
  }
  int32_t type = 0;
  std::memcpy(&type, e.data, sizeof type);
  // Uses the same numbers as arm(): type 0 is kept as 1 like setOutArm(), type 1 as 2 like
  // setHomeArm(), and another value as 3 like setDisarm().
  owner_.setArmType(type == 1 ? 2 : type == 0 ? 1 : 3);
  QXDeviceManager::shared().scheduleWriteUserDevicesMessageToFile();
  // Set last, so that a caller released from getArmTypeFromServer() already finds the new arm
  // type.
  setRequestStatus(armCfgStatus_, kSucceeded);
}

bool QXDeviceSettings::arm(int32_t type, int32_t enable, int armTypeOnSuccess) {
  setRequestStatus(armCfgStatus_, kRunning);
  tagQX_RF_ALARM_CFG record{};
  record.eType = type;
  record.iEnable = enable;
  if (!sendPlain(true, 2112, 0, &record, int32_t(sizeof record))) return false;
  // A refusal and a time-out after 8 s both leave the arm type as it was; the type changes here,
  // since the answer's handler does not know which one was asked.
  if (waitWhileRunning(armCfgStatus_, 8s) != kSucceeded) return false;
  owner_.setArmType(armTypeOnSuccess);
  return true;
}

bool QXDeviceSettings::setOutArm() { return arm(0, 1, 1); }
bool QXDeviceSettings::setHomeArm() { return arm(1, 1, 2); }
// Switches off the type that is armed: an arm type of 2 sends type 1, others send type 0, both
// with enable 0, and 3 is kept on success.
bool QXDeviceSettings::setDisarm() { return arm(owner_.armType() == 2 ? 1 : 0, 0, 3); }

void QXDeviceSettings::handleRFSensorSetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2112) return;
  setRequestStatus(armCfgStatus_, e.result != 0 ? kFailed : kSucceeded);
}
