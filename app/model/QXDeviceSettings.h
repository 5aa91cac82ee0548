#pragma once
// The device-wide remote settings of a device, made from the rows of
// QXDeviceSettingsTable.h: one request context per setting (26, plus one
// per alarm input and output), the cached records the settings pages show
// and edit, the read, write and status operations and the handlers of the
// completion events. The device is the delegate of its
// contexts: it turns each request into a zero-filled CONFIG_PARAM for the
// SDK, and keeps a result only when its length is exactly the record's.
//
// Thread use: requests on the device's queue "deviceRequestQueue"; handlers
// on the SDK thread that reports the command; cache setters there or on
// the thread that ends a write; accessors and statuses from any thread.
// Cached records are swapped whole (QXRecordCache); the alarm context lists
// are grown and looked up under their own lock. No cached record that holds
// a password or key is ever logged.

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "QXConfigRecords.h"
#include "QXDeviceSettingsTable.h"
#include "QXFileRecords.h"
#include "QXRecordCache.h"
#include "QXRemoteConfigContext.h"
#include "SurveillanceSDK.h"

class QXDevice;

// The way CONFIG_PARAMs leave: the SDK of the owning device unless a test
// puts its own in. Returns the SDK's result (0 or more: accepted).
using QXConfigSender = std::function<int(bool set, CONFIG_PARAM& param)>;

class QXDeviceSettings : public QXRemoteConfigContextDelegate {
 public:
  static constexpr int32_t kReadTimeout = 6;
  static constexpr int kMaxAlarmInputs = 64;
  static constexpr int kMaxAlarmOutputs = 96;

  explicit QXDeviceSettings(QXDevice& owner);
  ~QXDeviceSettings() override;

  static std::span<const QXDeviceSettingRow> settingRows();
  static std::span<const QXDeviceStoreRow> storeRows();

  // Forgets every cached record, so that the next page reads it again.
  void dropCachedRecords();

  // Sends a zero-filled request (any thread; the windows use the queue).
  int sendConfig(bool set, CONFIG_PARAM& param);
  void setConfigSenderForTesting(QXConfigSender sender);

  QXRemoteConfigContext& context(QXDeviceContextId id) { return *contexts_[size_t(id)]; }

  // ---- settings, one group per row of the settings table ----
  // Reads take 6 s; NO when the context refused or the send failed, and for
  // a null record where the row sends one.
  // With each row, the handler of its answers (each acts on its own command
  // only).
#define QX_DEVICE_DECLARE_CACHE(Type, accessor, setter) \
  std::shared_ptr<const Type> accessor() const;         \
  void setter(const Type* record);
#define QX_DEVICE_DECLARE_HANDLER(name) void name(const DEVICE_STATUS_DESC& event);
#define QX_DEVICE_DECLARE_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getOp, writeOp, \
                                 statusOp, getHandler, setHandler)                                               \
  QX_DEVICE_DECLARE_CACHE(Type, accessor, setter)                                                                \
  bool getOp();                                                                                                  \
  bool writeOp(const Type* record);                                                                              \
  int statusOp() const;                                                                                          \
  QX_DEVICE_DECLARE_HANDLER(getHandler)                                                                          \
  QX_DEVICE_DECLARE_HANDLER(setHandler)
#define QX_DEVICE_DECLARE_READ(row, label, ctx, rd, size, Type, accessor, setter, getOp, statusOp, handler) \
  QX_DEVICE_DECLARE_CACHE(Type, accessor, setter)                                                          \
  bool getOp();                                                                                            \
  int statusOp() const;                                                                                    \
  QX_DEVICE_DECLARE_HANDLER(handler)
#define QX_DEVICE_DECLARE_TASK(row, label, ctx, wr, size, timeout, Type, writeOp, statusOp, handler) \
  bool writeOp(const Type* record);                                                                 \
  int statusOp() const;                                                                             \
  QX_DEVICE_DECLARE_HANDLER(handler)
#define QX_DEVICE_DECLARE_ACTION(row, label, ctx, wr, size, timeout, Type, writeOp, handler) \
  bool writeOp(const Type* record);                                                        \
  QX_DEVICE_DECLARE_HANDLER(handler)
#define QX_DEVICE_DECLARE_SIGNAL(row, label, ctx, wr, timeout, op, handler) \
  bool op();                                                             \
  QX_DEVICE_DECLARE_HANDLER(handler)
#define QX_DEVICE_DECLARE_ALARM(row, label, ctx, rd, wr, size, timeout, Type, accessor, setter, getHandler, \
                                setHandler)                                                                   \
  QX_DEVICE_DECLARE_CACHE(Type, accessor, setter)                                                             \
  QX_DEVICE_DECLARE_HANDLER(getHandler)                                                                       \
  QX_DEVICE_DECLARE_HANDLER(setHandler)
  QX_DEVICE_SETTING_ROWS(QX_DEVICE_DECLARE_RECORD, QX_DEVICE_DECLARE_READ, QX_DEVICE_DECLARE_TASK,
                         QX_DEVICE_DECLARE_ACTION, QX_DEVICE_DECLARE_SIGNAL, QX_DEVICE_DECLARE_ALARM)
#undef QX_DEVICE_DECLARE_CACHE
#undef QX_DEVICE_DECLARE_HANDLER
#undef QX_DEVICE_DECLARE_RECORD
#undef QX_DEVICE_DECLARE_READ
#undef QX_DEVICE_DECLARE_TASK
#undef QX_DEVICE_DECLARE_ACTION
#undef QX_DEVICE_DECLARE_SIGNAL
#undef QX_DEVICE_DECLARE_ALARM

  // ---- alarm inputs and outputs ----
  // Null unless 0 < count <= 64 (96) and 0 <= n < count, count being the
  // device's reported number of inputs (outputs).
  QXRemoteConfigContext* alarmInContextWithInputId(int32_t n);
  QXRemoteConfigContext* alarmOutContextWithOutputId(int32_t n);
  int alarmInStatusWithInputId(int32_t n);
  int alarmOutStatusWithOutputId(int32_t n);
  bool remoteGetAlarmIn(int32_t n);
  bool remoteWriteAlarmIn(const tagQX_ALARM_IN* record);
  bool remoteGetAlarmOut(int32_t n);
  bool remoteWriteAlarmOut(const tagQX_ALARM_OUT_CFG* record);
  // alarmIn() and alarmOut() (with their rows): the last input (output)
  // read or written, whichever its number.

  // ---- any row by its number ----
  // The row's context; an alarm row's is that of input (output) `channel`.
  QXRemoteConfigContext* rowContext(qxsettings::Row row, int32_t channel);
  // The row's generated read or write, with its special cases. An alarm
  // row's record must name `channel`. False for a row without that command.
  bool readRowOf(qxsettings::Row row, int32_t channel);
  bool writeRowOf(qxsettings::Row row, int32_t channel, const void* record);

  // ---- requests outside the contexts ----
  // Answers of the ability (2116) and encoding-table (2024) gets of a login.
  void handleAbilityInfoGetCallback(const DEVICE_STATUS_DESC& event);
  void handleEncTableGetCallback(const DEVICE_STATUS_DESC& event);
  bool remoteStopAlarmReport();                     // 2143; the SDK's answer
  bool remoteOnlineUpate(const int32_t* value);     // 2123, logged in only
  void handleOnlineUpateCallback(const DEVICE_STATUS_DESC&) {}
  // 2124 with the 64-byte record; with wait, up to 5 s for the answer and
  // YES only for success. The record's password is never logged.
  bool remoteForceUserPassword(const tagQX_USER_PASSWORD* record, bool wait);
  void handleForceUserPasswordCallback(const DEVICE_STATUS_DESC& event);
  // RF alarm arming (2111 get, 2112 set on channel 0), each waiting for its
  // answer (5 s for the get, 8 s for the sets).
  bool getArmTypeFromServer();
  bool setOutArm();
  bool setHomeArm();
  bool setDisarm();
  void handleRFSensorGetCallback(const DEVICE_STATUS_DESC& event);
  void handleRFSensorSetCallback(const DEVICE_STATUS_DESC& event);
  // Request states: 0 none, 1 running, 2 succeeded, 3 failed.
  int armCfgStatus() const { return armCfgStatus_.load(); }
  int pwdCfgStatus() const { return pwdCfgStatus_.load(); }
  int pushCfgStatus() const { return pushCfgStatus_.load(); }
  // Push and I-frame operations the devices do not offer.
  bool addPushTokenToServer() { return false; }
  bool removePushTokenFromServer() { return false; }
  void handlePushAddCallback(const DEVICE_STATUS_DESC&) {}
  void handlePushRemoveCallback(const DEVICE_STATUS_DESC&) {}
  bool supportIFramePreview() const { return false; }
  bool supportIFrameReplay() const { return false; }
  void setDeviceIFramePreview(bool) {}
  void setDeviceIFrameReplay(bool) {}
  void handleIFramePreviewCallback(const DEVICE_STATUS_DESC&) {}
  void handleIFrameReplayCallback(const DEVICE_STATUS_DESC&) {}

  // ---- completion handlers ----
  // Routes a settings event to its handler (declared with its row above, or
  // among the requests outside the contexts); false for a command of neither.
  bool handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event);

  // ---- QXRemoteConfigContextDelegate ----
  bool remoteConfigContextRead(QXRemoteConfigContext& context, int32_t cmd, const void* externData) override;
  bool remoteConfigContextWrite(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                int32_t length) override;
  bool remoteConfigContextSuccess(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                  int32_t length) override;
  // Says so on QXRemoteConfigEnds.
  std::function<void()> remoteConfigContextEndNotifier() override;

 private:
  bool readRow(const QXDeviceSettingRow& row);
  bool writeRow(const QXDeviceSettingRow& row, const void* record);
  // The write of a row's generated operation: writeRow, but for the rows
  // whose record needs more than a null check.
  bool writeRecord(qxsettings::Row row, const void* record);
  // Hands event to the context of row when it answers cmd; an alarm row's
  // context is the one of the event's channel.
  void passTo(qxsettings::Row row, int32_t cmd, const DEVICE_STATUS_DESC& event);
  // What follows the caching of a record by its setter: nothing, but for the
  // UID, which may name a device that had none.
  template <typename Type>
  void recordKept(const Type*) {}
  void recordKept(const tagQX_UID_INFO* record);
  QXRemoteConfigContext* alarmContext(std::vector<std::unique_ptr<QXRemoteConfigContext>>& list, int count,
                                      int limit, int32_t n);
  bool storeResult(int32_t cmd, const void* data);
  bool sendPlain(bool set, int32_t cmd, int32_t channel, const void* data, int32_t length);
  // Waits until status leaves 1 or the limit passes; the status then.
  int waitWhileRunning(const std::atomic<int>& status, std::chrono::milliseconds limit);
  void setRequestStatus(std::atomic<int>& status, int value);
  bool arm(int32_t type, int32_t enable, int armTypeOnSuccess);

  QXDevice& owner_;
  std::array<std::unique_ptr<QXRemoteConfigContext>, size_t(QXDeviceContextId::Count)> contexts_;

  std::mutex alarmLock_;  // the two lists, only ever appended to
  std::vector<std::unique_ptr<QXRemoteConfigContext>> alarmInContexts_, alarmOutContexts_;

  std::atomic<int> armCfgStatus_{0}, pwdCfgStatus_{0}, pushCfgStatus_{0};
  std::mutex requestLock_;  // with requestChanged_: the waits of the RF and password requests
  std::condition_variable requestChanged_;

  mutable std::mutex senderLock_;
  QXConfigSender testSender_;

  // The cached records, one per row that keeps its results.
#define QX_DEVICE_CACHE_RECORD(row, label, ctx, rd, wr, size, timeout, Type, accessor, ...) \
  QXRecordCache<Type> accessor##_;
#define QX_DEVICE_CACHE_READ(row, label, ctx, rd, size, Type, accessor, ...) QXRecordCache<Type> accessor##_;
  QX_DEVICE_SETTING_ROWS(QX_DEVICE_CACHE_RECORD, QX_DEVICE_CACHE_READ, QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP,
                         QX_DEVICE_ROW_SKIP, QX_DEVICE_CACHE_RECORD)
#undef QX_DEVICE_CACHE_RECORD
#undef QX_DEVICE_CACHE_READ
};
