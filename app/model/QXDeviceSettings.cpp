/*
 * Carries one device's settings requests to the SDK and keeps the records that come back. A
 * context's read or write is packed into a zeroed CONFIG_PARAM and leaves through sendConfig().
 * For a result, remoteConfigContextSuccess() checks the size against the store table, and
 * storeResult() casts the bytes to the row's type and calls its setter, which fills the cache that
 * the accessors share out as constant records. Alarm inputs and outputs have a context per port,
 * made on demand from the port counts in the device info.
 */
#include "QXDeviceSettings.h"

#include <cstring>

#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceSettingsTable.h"
#include "QXModelLog.h"
#include "QXNotifications.h"

using namespace qxsettings;

namespace {

// Copies instead of casting, as the bytes need not be aligned for an int32_t. The data must hold
// at least four bytes.
int32_t firstInt32(const void* data) {
  int32_t v = 0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

QXDeviceSettings::QXDeviceSettings(QXDevice& owner) : owner_(owner) {
  // Fills each slot at once, so the status operations can use a context without a null test. The
  // contexts call back into this object, which owns them.
  for (auto& c : contexts_) c = std::make_unique<QXRemoteConfigContext>(this);
}

QXDeviceSettings::~QXDeviceSettings() = default;

std::span<const QXDeviceSettingRow> QXDeviceSettings::settingRows() { return kRows; }
std::span<const QXDeviceStoreRow> QXDeviceSettings::storeRows() { return kStores; }

#define QX_DEVICE_RESET_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, ...) accessor##_.reset();
#define QX_DEVICE_RESET_READ(row, label, ctx, rd, size, Type, accessor, ...) accessor##_.reset();
// Only the record, read and alarm rows have a cache to empty; the other kinds are skipped. A
// reader that already holds a record keeps it through its shared pointer.
void QXDeviceSettings::dropCachedRecords() {
  QX_DEVICE_SETTING_ROWS(QX_DEVICE_RESET_RECORD, QX_DEVICE_RESET_READ, QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP,
                         QX_DEVICE_ROW_SKIP, QX_DEVICE_RESET_RECORD)
}
#undef QX_DEVICE_RESET_RECORD
#undef QX_DEVICE_RESET_READ

int QXDeviceSettings::sendConfig(bool set, CONFIG_PARAM& param) {
  QXConfigSender sender;
  {
    std::lock_guard<std::mutex> lock(senderLock_);
    // Copied under the lock and called after it, so a sender may take its time or replace itself
    // without a deadlock.
    sender = testSender_;
  }
  if (sender) return sender(set, param);
  SurveillanceDevice& sdk = owner_.surveillance();
  return set ? sdk.configSet(&param) : sdk.configGet(&param);
}

void QXDeviceSettings::setConfigSenderForTesting(QXConfigSender sender) {
  std::lock_guard<std::mutex> lock(senderLock_);
  testSender_ = std::move(sender);
}

// ---- delegate ----

bool QXDeviceSettings::remoteConfigContextRead(QXRemoteConfigContext&, int32_t cmd, const void* externData) {
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = cmd;
  // These two commands need a number in externData, which becomes the channel; others keep -1.
  // Null, which is what readRow() passes, is refused before anything is sent.
  if (cmd == 2075 || cmd == 2077) {
    if (externData == nullptr) return false;
    param->channel = firstInt32(externData);
  }
  return sendConfig(false, *param) >= 0;
}

bool QXDeviceSettings::remoteConfigContextWrite(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                int32_t length) {
  // Keeps the copy below within the fixed data field of CONFIG_PARAM.
  if (length < 0 || length > QX_CONFIG_DATA_SIZE) return false;
  // This is where the null e-mail record that writeRecord() lets through is refused.
  if (data == nullptr && length > 0) return false;
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = cmd;
  if (length > 0) {
    param->length = length;
    std::memcpy(param->data, data, size_t(length));
    // For these two the record starts with the number, which is sent both in the data and as the
    // channel.
    if (cmd == 2076 || cmd == 2078) param->channel = firstInt32(data);
  }
  return sendConfig(true, *param) >= 0;
}

bool QXDeviceSettings::remoteConfigContextSuccess(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                  int32_t length) {
  for (const QXDeviceStoreRow& s : kStores) {
    if (s.cmd != cmd) continue;
    // The size must match exactly, for a longer record as well as a shorter one, because
    // storeResult() casts the bytes without another check.
    if (data == nullptr || length != s.recordSize) return false;
    return storeResult(cmd, data);
  }
  return true;  // tests, reboot, factory settings, disk initialisation, user change, log: nothing to keep
}

QXRemoteConfigEnds& QXRemoteConfigEnds::shared() {
  static auto* ends = new QXRemoteConfigEnds;  // lives to the end of the process
  return *ends;
}

std::function<void()> qxRemoteConfigEndNotifier() {
  // Captures nothing, so it can still be called after the settings object that handed it out is
  // gone.
  return [] { emit QXRemoteConfigEnds::shared().ended(); };
}

std::function<void()> QXDeviceSettings::remoteConfigContextEndNotifier() {
  return qxRemoteConfigEndNotifier();
}

// A finished write is stored like a read, so the cache follows what was written without reading it
// again. Two rows with the same command would not compile, as case labels must differ.
#define QX_DEVICE_STORE_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, ...) \
  case rd:                                                                                       \
  case wr:                                                                                       \
    static_assert(sizeof(Type) == size);                                                         \
    setter(static_cast<const Type*>(data));                                                      \
    break;
#define QX_DEVICE_STORE_READ(row, label, ctx, rd, size, Type, accessor, setter, ...) \
  case rd:                                                                          \
    static_assert(sizeof(Type) == size);                                            \
    setter(static_cast<const Type*>(data));                                         \
    break;
// The caller must have checked the size of data. False means that no row with a cache has the
// command.
bool QXDeviceSettings::storeResult(int32_t cmd, const void* data) {
  switch (cmd) {
    QX_DEVICE_SETTING_ROWS(QX_DEVICE_STORE_RECORD, QX_DEVICE_STORE_READ, QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP,
                           QX_DEVICE_ROW_SKIP, QX_DEVICE_STORE_RECORD)
    default: return false;
  }
  const QXDeviceSettingRow& wifi = kRows[RowWifi];
  if (cmd == wifi.readCmd || cmd == wifi.writeCmd) {
    // The access points that came with the settings also fill the scan list.
    const auto* bytes = static_cast<const uint8_t*>(data) + offsetof(tagQX_WIFI_CFG, udidList);
    // The list starts with its count. With 0 the earlier scan list stays, so settings that came
    // without access points do not empty it. The cast relies on udidList having the layout of
    // tagQX_SCAN_AP.
    if (firstInt32(bytes) >= 1) setScanAp(reinterpret_cast<const tagQX_SCAN_AP*>(bytes));
  }
  return true;
}
#undef QX_DEVICE_STORE_RECORD
#undef QX_DEVICE_STORE_READ

// ---- caches ----

#define QX_DEVICE_CACHE(Type, accessor, setter)                                               \
  std::shared_ptr<const Type> QXDeviceSettings::accessor() const { return accessor##_.get(); } \
  void QXDeviceSettings::setter(const Type* record) {                                         \
    accessor##_.set(record);                                                                  \
    recordKept(record);                                                                       \
  }
// The setter fills the cache first and calls recordKept() after it, so whoever is notified from
// there already reads the new record.
#define QX_DEVICE_CACHE_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, ...) \
  QX_DEVICE_CACHE(Type, accessor, setter)
#define QX_DEVICE_CACHE_READ(row, label, ctx, rd, size, Type, accessor, setter, ...) \
  QX_DEVICE_CACHE(Type, accessor, setter)
QX_DEVICE_SETTING_ROWS(QX_DEVICE_CACHE_RECORD, QX_DEVICE_CACHE_READ, QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP,
                       QX_DEVICE_ROW_SKIP, QX_DEVICE_CACHE_RECORD)
#undef QX_DEVICE_CACHE
#undef QX_DEVICE_CACHE_RECORD
#undef QX_DEVICE_CACHE_READ

void QXDeviceSettings::recordKept(const tagQX_UID_INFO* record) {
  if (record == nullptr) return;
  // The text ends at its zero, and never after the 32-byte field.
  const QString reported = QString::fromUtf8(record->cUid, qsizetype(strnlen(record->cUid, sizeof record->cUid)));
  const QString known = owner_.uid();
  // With no UID known, a reported one is taken over and announced. When one is known, a different
  // one is only logged, and an empty or equal one does nothing.
  if (reported.isEmpty() || reported == known) return;
  if (!known.isEmpty()) {
    // The UID logged in with stays: an answer must not repoint the device
    // entry. The reported one is kept in uidInfo for the pages to show.
    qCInfo(lcModel, "device %s reports UID %s, keeping %s", qPrintable(owner_.identify()), qPrintable(reported),
           qPrintable(known));
    return;
  }
  // Set before the post, so that a listener asking the device gets the new UID.
  owner_.setUid(reported);
  auto self = owner_.weak_from_this().lock();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceMessageDidChannged, &owner_,
                                           userInfoWithDevice(self));
}

// ---- alarm contexts ----

QXRemoteConfigContext* QXDeviceSettings::alarmContext(std::vector<std::unique_ptr<QXRemoteConfigContext>>& list,
                                                      int count, int limit, int32_t n) {
  // With 4 ports, 0 to 3 are valid and 4 gives null. A count above the limit is refused as a
  // whole, so a wrong number in the device info cannot create contexts without bound.
  if (count <= 0 || count > limit || n < 0 || n >= count) return nullptr;
  // Two threads may ask for a port at once. The list only grows, and its contexts are held by
  // pointer, so one handed out earlier stays valid when the vector moves its elements.
  std::lock_guard<std::mutex> lock(alarmLock_);
  while (int(list.size()) < count) list.push_back(std::make_unique<QXRemoteConfigContext>(this));
  return list[size_t(n)].get();
}

QXRemoteConfigContext* QXDeviceSettings::alarmInContextWithInputId(int32_t n) {
  // The count is read at each call, so ports that appear in the device info later are found
  // without any set-up.
  return alarmContext(alarmInContexts_, owner_.deviceInfo().iAlarmInPortNum, kMaxAlarmInputs, n);
}

QXRemoteConfigContext* QXDeviceSettings::alarmOutContextWithOutputId(int32_t n) {
  return alarmContext(alarmOutContexts_, owner_.deviceInfo().iAlarmOutPortNum, kMaxAlarmOutputs, n);
}

int QXDeviceSettings::alarmInStatusWithInputId(int32_t n) {
  QXRemoteConfigContext* c = alarmInContextWithInputId(n);
  // A port the device does not have reads as no status. For a valid one, asking may create the
  // context first.
  return c ? c->status() : QXRemoteConfigStatusNone;
}

int QXDeviceSettings::alarmOutStatusWithOutputId(int32_t n) {
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(n);
  return c ? c->status() : QXRemoteConfigStatusNone;
}
