#pragma once
// The device-wide remote settings of a device: one request context per
// setting (26, plus one per alarm input and output), the cached records the
// settings pages show and edit, the read, write and status operations and
// the handlers of the completion events. The device is the delegate of its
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
#include "QXFileRecords.h"
#include "QXRecordCache.h"
#include "QXRemoteConfigContext.h"
#include "SurveillanceSDK.h"

class QXDevice;

// The device's contexts, one per group of rows that share a status.
enum class QXDeviceContextId : int {
  VersionInfo, SysGeneralCfg, AutoRebootCfg, RecordGenCfg, MailCfg, HddCfg, HddFull, HddError,
  NetDisconnect, IpConflict, NetworkCfg, OutputCfg, NetNormalPort, NetOnvifPort, UpnpCfg, UidInfo,
  DstCfg, DdnsCfg, NtpCfg, WifiCfg, ScanAp, BootPwdState, FtpCfg, Restart, LogFile, UserCfg,
  Count,
  AlarmIn = 100,  // one context per input, from the alarm lists
  AlarmOut,
};

// One settings row: its context, commands, record size and write time-out.
struct QXDeviceSettingRow {
  const char* name;
  QXDeviceContextId context;
  int32_t readCmd;       // 0: no read
  int32_t writeCmd;      // 0: no write
  int32_t recordSize;    // bytes a write sends (0 for the reboot)
  int32_t writeTimeout;  // seconds
};

// What a result of a command is stored as: exactly recordSize bytes.
struct QXDeviceStoreRow {
  int32_t cmd;
  int32_t recordSize;
};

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

  // ---- settings (reads 6 s; NO when the context refused or the send failed) ----
#define QX_DEVICE_READ_ROW(Type, accessor, setter, getOp, statusOp) \
  bool getOp();                                                     \
  std::shared_ptr<const Type> accessor() const;                     \
  void setter(const Type* record);                                  \
  int statusOp() const;
#define QX_DEVICE_RW_ROW(Type, accessor, setter, getOp, writeOp, statusOp) \
  QX_DEVICE_READ_ROW(Type, accessor, setter, getOp, statusOp)              \
  bool writeOp(const Type* record);

  QX_DEVICE_READ_ROW(tagQX_VERSION_INFO, versionInfo, setVersionInfo, remoteGetVersionInfo, versionInfoStatus)
  QX_DEVICE_RW_ROW(tagQX_SYS_GENERAL_CFG, sysGeneralCfg, setSysGeneralCfg, remoteGetSysGeneralCfg,
                   remoteWriteSysGeneralCfg, sysGeneralCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_AUTOREBOOT_CFG, autoRebootCfg, setAutoRebootCfg, remoteGetAutoRebootCfg,
                   remoteWriteAutoRebootCfg, autoRebootCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_RECORD_GENERAL_CFG, recordGenCfg, setRecordGenCfgParam, remoteGetRecordGenConfig,
                   remoteWriteRecordGenConfig, recordGenCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_EMAIL_CFG, mailCfgParam, setMailCfgParam, remoteGetMailCfgParam, remoteWriteMailCfgParam,
                   mailCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_OUTPUT_CFG, outputCfg, setOutputCfg, remoteGetOutputCfg, remoteWriteOutputCfg,
                   outputCfgStatus)
  QX_DEVICE_READ_ROW(tagQX_HDD_CFG, hddCfgParam, setHDDCfgParam, remoteGetHDDCfgParam, hddCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_EXCEPTION_CFG, HDDFull, setHDDFull, remoteGetHDDFull, remoteWriteHDDFull, hddFullStatus)
  QX_DEVICE_RW_ROW(tagQX_EXCEPTION_CFG, HDDError, setHDDError, remoteGetHDDError, remoteWriteHDDError,
                   hddErrorStatus)
  QX_DEVICE_RW_ROW(tagQX_EXCEPTION_CFG, netDisconnect, setNetDisconnect, remoteGetNetDisconnect,
                   remoteWriteNetDisconnect, netDisconnectStatus)
  QX_DEVICE_RW_ROW(tagQX_EXCEPTION_CFG, ipConflict, setIpConflict, remoteGetIpConflict, remoteWriteIpConflict,
                   ipConflictStatus)
  QX_DEVICE_RW_ROW(tagQX_LOCAL_CFG, networkCfg, setNetworkCfg, remoteGetNetworkCfg, remoteWriteNetworkCfg,
                   networkCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_NET_NORMAL_PORT, netNormalPort, setNetNormalPort, remoteGetNetNormalPort,
                   remoteWriteNetNormalPort, netNormalPortStatus)
  QX_DEVICE_RW_ROW(tagQX_NET_ONVIF_PORT, netOnvifPort, setNetOnvifPort, remoteGetNetOnvifPort,
                   remoteWriteNetOnvifPort, netOnvifPortStatus)
  QX_DEVICE_RW_ROW(tagQX_UPNP_CFG, upnpCfg, setUpnpCfg, remoteGetUpnpCfg, remoteWriteUpnpCfg, upnpCfgStatus)
  QX_DEVICE_READ_ROW(tagQX_UID_INFO, uidInfo, setUidInfo, remoteGetUidInfo, uidInfoStatus)
  QX_DEVICE_RW_ROW(tagQX_DST, dstCfg, setDstCfg, remoteGetDst, remoteWriteDst, dstCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_DDNS_CFG, ddnsCfg, setDdnsCfg, remoteGetDdns, remoteWriteDdns, ddnsCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_NTPPARA, ntpCfg, setNtpCfg, remoteGetNtp, remoteWriteNtp, ntpCfgStatus)
  QX_DEVICE_RW_ROW(tagQX_WIFI_CFG, wifiCfg, setWifiCfg, remoteGetWifiCfg, remoteWriteWifiCfg, wifiCfgStatus)
  QX_DEVICE_READ_ROW(tagQX_SCAN_AP, scanAp, setScanAp, remoteGetScanAp, scanApStatus)
  QX_DEVICE_RW_ROW(tagQX_BootPWDState, bootPwdState, setBootPwdState, remoteGetBootPwdState,
                   remoteWriteBootPwdState, bootPwdStateStatus)
  QX_DEVICE_RW_ROW(tagQX_FTP_CFG, ftpCfg, setFtpCfg, remoteGetFtpCfg, remoteWriteFtpCfg, ftpCfgStatus)
#undef QX_DEVICE_READ_ROW
#undef QX_DEVICE_RW_ROW

  // Writes without a cache of their own.
  bool remoteFactoryDefault(const tagQX_RESTORE_CFG* record);  // restart context
  bool remoteReboot();                                          // restart context, no data
  int restartStatus() const;
  bool remoteEmailTest(const tagQX_EMAIL_CFG* record);          // mail context; the context's answer
  bool remoteInitHdd(const tagQX_HDD_INIT_CFG* record);         // disk context
  bool remoteWifiTest(const tagQX_WIFI_CFG* record);            // Wi-Fi context
  bool remoteWriteFtpTest(const tagQX_FTP_CFG* record);         // FTP context
  bool remoteWriteModifyUser(const tagQX_USER* record);         // user context
  int userCfgStatus() const;
  // The device log into info's cSaveFileName: a write of 2098 with the
  // 520-byte request on the log context (30 s), followed by logFileStatus()
  // (6 once the SDK has written the file). NO for null, a path that does
  // not end within its 256 bytes, or a busy context.
  bool remoteGetLogFile(const FILE_TRANSFER_INFO* info);
  int logFileStatus() const;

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
  // The last input (output) read or written, whichever its number.
  std::shared_ptr<const tagQX_ALARM_IN> alarmIn() const { return alarmIn_.get(); }
  std::shared_ptr<const tagQX_ALARM_OUT_CFG> alarmOut() const { return alarmOut_.get(); }
  void setAlarmIn(const tagQX_ALARM_IN* record);
  void setAlarmOut(const tagQX_ALARM_OUT_CFG* record);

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

  // ---- completion handlers (each acts on its own command only) ----
  // Routes a settings event to its handler; false for a command of no row.
  bool handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event);
#define QX_DEVICE_HANDLER(name) void name(const DEVICE_STATUS_DESC& event);
  QX_DEVICE_HANDLER(handleVersionInfoGetCallback)
  QX_DEVICE_HANDLER(handleSysGeneralCfgGetCallback)
  QX_DEVICE_HANDLER(handleSysGeneralCfgSetCallback)
  QX_DEVICE_HANDLER(handleAutoRebootCfgGetCallback)
  QX_DEVICE_HANDLER(handleAutoRebootCfgSetCallback)
  QX_DEVICE_HANDLER(handleFactoryDefaultCallback)
  QX_DEVICE_HANDLER(handleRebootCallback)
  QX_DEVICE_HANDLER(handleRecordGenConfigGetCallback)
  QX_DEVICE_HANDLER(handleRecordGenConfigSetCallback)
  QX_DEVICE_HANDLER(handleMailCfgParamGetCallback)
  QX_DEVICE_HANDLER(handleMailCfgParamSetCallback)
  QX_DEVICE_HANDLER(handleMailTestCallback)
  QX_DEVICE_HANDLER(handleOutputCfgGetCallback)
  QX_DEVICE_HANDLER(handleOutputCfgSetCallback)
  QX_DEVICE_HANDLER(handleHDDCfgGetCallback)
  QX_DEVICE_HANDLER(handleInitHddCallback)
  QX_DEVICE_HANDLER(handleNetHDDFullGetCallback)
  QX_DEVICE_HANDLER(handleNetHDDFullSetCallback)
  QX_DEVICE_HANDLER(handleNetHDDErrorGetCallback)
  QX_DEVICE_HANDLER(handleNetHDDErrorSetCallback)
  QX_DEVICE_HANDLER(handleNetDisconnectGetCallback)
  QX_DEVICE_HANDLER(handleNetDisconnectSetCallback)
  QX_DEVICE_HANDLER(handleIpConflictGetCallback)
  QX_DEVICE_HANDLER(handleIpConflictSetCallback)
  QX_DEVICE_HANDLER(handleNetworkCfgGetCallback)
  QX_DEVICE_HANDLER(handleNetworkCfgSetCallback)
  QX_DEVICE_HANDLER(handleNetNormalPortGetCallback)
  QX_DEVICE_HANDLER(handleNetNormalPortSetCallback)
  QX_DEVICE_HANDLER(handleNetOnvifPortGetCallback)
  QX_DEVICE_HANDLER(handleNetOnvifPortSetCallback)
  QX_DEVICE_HANDLER(handleUpnpGetCallback)
  QX_DEVICE_HANDLER(handleUpnpSetCallback)
  QX_DEVICE_HANDLER(handleUidInfoGetCallback)
  QX_DEVICE_HANDLER(handleDstGetCallback)
  QX_DEVICE_HANDLER(handleDstSetCallback)
  QX_DEVICE_HANDLER(handleDdnsGetCallback)
  QX_DEVICE_HANDLER(handleDdnsSetCallback)
  QX_DEVICE_HANDLER(handleNtpGetCallback)
  QX_DEVICE_HANDLER(handleNtpSetCallback)
  QX_DEVICE_HANDLER(handleWifiCfgGetCallback)
  QX_DEVICE_HANDLER(handleWifiCfgSetCallback)
  QX_DEVICE_HANDLER(handleWifiTestCallback)
  QX_DEVICE_HANDLER(handleScanApGetCallback)
  QX_DEVICE_HANDLER(handleBootPwdStateGetCallback)
  QX_DEVICE_HANDLER(handleBootPwdStateSetCallback)
  QX_DEVICE_HANDLER(handleFtpGetCallback)
  QX_DEVICE_HANDLER(handleFtpCfgCallback)
  QX_DEVICE_HANDLER(handleFtpTestCallback)
  QX_DEVICE_HANDLER(handleUserModifyCallback)
  QX_DEVICE_HANDLER(handleGetLogFileCallback)
  QX_DEVICE_HANDLER(handleAlarmInGetCallback)
  QX_DEVICE_HANDLER(handleAlarmInSetCallback)
  QX_DEVICE_HANDLER(handleAlarmOutGetCallback)
  QX_DEVICE_HANDLER(handleAlarmOutSetCallback)
#undef QX_DEVICE_HANDLER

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
  void passTo(QXDeviceContextId id, int32_t cmd, const DEVICE_STATUS_DESC& event);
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

  QXRecordCache<tagQX_VERSION_INFO> versionInfo_;
  QXRecordCache<tagQX_SYS_GENERAL_CFG> sysGeneralCfg_;
  QXRecordCache<tagQX_AUTOREBOOT_CFG> autoRebootCfg_;
  QXRecordCache<tagQX_RECORD_GENERAL_CFG> recordGenCfg_;
  QXRecordCache<tagQX_EMAIL_CFG> mailCfgParam_;
  QXRecordCache<tagQX_OUTPUT_CFG> outputCfg_;
  QXRecordCache<tagQX_HDD_CFG> hddCfgParam_;
  QXRecordCache<tagQX_EXCEPTION_CFG> HDDFull_, HDDError_, netDisconnect_, ipConflict_;
  QXRecordCache<tagQX_LOCAL_CFG> networkCfg_;
  QXRecordCache<tagQX_NET_NORMAL_PORT> netNormalPort_;
  QXRecordCache<tagQX_NET_ONVIF_PORT> netOnvifPort_;
  QXRecordCache<tagQX_UPNP_CFG> upnpCfg_;
  QXRecordCache<tagQX_UID_INFO> uidInfo_;
  QXRecordCache<tagQX_DST> dstCfg_;
  QXRecordCache<tagQX_DDNS_CFG> ddnsCfg_;
  QXRecordCache<tagQX_NTPPARA> ntpCfg_;
  QXRecordCache<tagQX_WIFI_CFG> wifiCfg_;
  QXRecordCache<tagQX_SCAN_AP> scanAp_;
  QXRecordCache<tagQX_BootPWDState> bootPwdState_;
  QXRecordCache<tagQX_FTP_CFG> ftpCfg_;
  QXRecordCache<tagQX_ALARM_IN> alarmIn_;
  QXRecordCache<tagQX_ALARM_OUT_CFG> alarmOut_;
};
