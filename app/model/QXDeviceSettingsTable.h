#pragma once
// The device's settings rows, in one list: every row's context, commands,
// record size, write time-out, record type and the names of its
// operations, accessor, setter, status and handlers. The row enum, the
// row and store tables, the context ids, QXDeviceSettings' declarations,
// its caches and its command routing are all made from this list, so a new
// setting is one row here plus its page.
// Constant data: read from any thread.

#include <cstdint>

// Each row is one of:
//   RECORD(row, label, context, readCmd, writeCmd, size, timeout, Type, accessor, setter, getOp, writeOp,
//          statusOp, getHandler, setHandler)
//     a record read and written on a context of its own, and cached;
//   READ(row, label, context, readCmd, size, Type, accessor, setter, getOp, statusOp, getHandler)
//     a record only read, on a context of its own, and cached;
//   TASK(row, label, context, writeCmd, size, timeout, Type, writeOp, statusOp, handler)
//     a write on a context of its own whose answer keeps nothing;
//   ACTION(row, label, context, writeCmd, size, timeout, Type, writeOp, handler)
//     a write on the context of an earlier row whose answer keeps nothing;
//   SIGNAL(row, label, context, writeCmd, timeout, op, handler)
//     a write without data on the context of an earlier row;
//   ALARM(row, label, context, readCmd, writeCmd, size, timeout, Type, accessor, setter, getHandler, setHandler)
//     one context per alarm input or output, found by the number the request
//     or the answer carries; its operations are written out by hand.
// A result is kept only when it is exactly size bytes long. Time-outs are
// seconds; reads take QXDeviceSettings::kReadTimeout.
//
// Notes on single rows: the e-mail write hands a null record to its context,
// whose send refuses it (the page sees write failed); the e-mail test answers
// what the context answered; a Wi-Fi result also fills the scan list when it
// lists at least one access point; the UID answer may name a device that had
// none; the device log is a write of the 520-byte transfer request, refused
// when either path does not end within its 256 bytes, and ends (status 6)
// once the SDK has written the file.
#define QX_DEVICE_SETTING_ROWS(RECORD, READ, TASK, ACTION, SIGNAL, ALARM)                                        \
  READ(RowVersionInfo, "version information", VersionInfo, 2023, 256, tagQX_VERSION_INFO, versionInfo,            \
       setVersionInfo, remoteGetVersionInfo, versionInfoStatus, handleVersionInfoGetCallback)                      \
  RECORD(RowSysGeneral, "general system", SysGeneralCfg, 2021, 2022, 76, 20, tagQX_SYS_GENERAL_CFG, sysGeneralCfg, \
         setSysGeneralCfg, remoteGetSysGeneralCfg, remoteWriteSysGeneralCfg, sysGeneralCfgStatus,                  \
         handleSysGeneralCfgGetCallback, handleSysGeneralCfgSetCallback)                                           \
  RECORD(RowAutoReboot, "automatic reboot", AutoRebootCfg, 2061, 2062, 20, 6, tagQX_AUTOREBOOT_CFG, autoRebootCfg, \
         setAutoRebootCfg, remoteGetAutoRebootCfg, remoteWriteAutoRebootCfg, autoRebootCfgStatus,                  \
         handleAutoRebootCfgGetCallback, handleAutoRebootCfgSetCallback)                                           \
  TASK(RowFactoryDefault, "restore factory settings", Restart, 2103, 8, 6, tagQX_RESTORE_CFG, remoteFactoryDefault, \
       restartStatus, handleFactoryDefaultCallback)                                                                \
  SIGNAL(RowReboot, "reboot", Restart, 2101, 6, remoteReboot, handleRebootCallback)                                \
  RECORD(RowRecordGen, "general recording", RecordGenCfg, 2027, 2028, 16, 6, tagQX_RECORD_GENERAL_CFG,             \
         recordGenCfg, setRecordGenCfgParam, remoteGetRecordGenConfig, remoteWriteRecordGenConfig,                 \
         recordGenCfgStatus, handleRecordGenConfigGetCallback, handleRecordGenConfigSetCallback)                   \
  RECORD(RowMail, "e-mail", MailCfg, 2017, 2018, 696, 6, tagQX_EMAIL_CFG, mailCfgParam, setMailCfgParam,           \
         remoteGetMailCfgParam, remoteWriteMailCfgParam, mailCfgStatus, handleMailCfgParamGetCallback,             \
         handleMailCfgParamSetCallback)                                                                            \
  ACTION(RowMailTest, "e-mail test", MailCfg, 2104, 696, 15, tagQX_EMAIL_CFG, remoteEmailTest,                      \
         handleMailTestCallback)                                                                                   \
  RECORD(RowOutput, "video output", OutputCfg, 2025, 2026, 1664, 6, tagQX_OUTPUT_CFG, outputCfg, setOutputCfg,     \
         remoteGetOutputCfg, remoteWriteOutputCfg, outputCfgStatus, handleOutputCfgGetCallback,                    \
         handleOutputCfgSetCallback)                                                                               \
  READ(RowHdd, "disks", HddCfg, 2060, 1284, tagQX_HDD_CFG, hddCfgParam, setHDDCfgParam, remoteGetHDDCfgParam,      \
       hddCfgStatus, handleHDDCfgGetCallback)                                                                      \
  ACTION(RowHddInit, "disk initialisation", HddCfg, 2059, 260, 50, tagQX_HDD_INIT_CFG, remoteInitHdd,              \
         handleInitHddCallback)                                                                                    \
  RECORD(RowHddFull, "disk full alarm", HddFull, 2049, 2050, 100, 6, tagQX_EXCEPTION_CFG, HDDFull, setHDDFull,     \
         remoteGetHDDFull, remoteWriteHDDFull, hddFullStatus, handleNetHDDFullGetCallback,                         \
         handleNetHDDFullSetCallback)                                                                              \
  RECORD(RowHddError, "disk error alarm", HddError, 2051, 2052, 100, 6, tagQX_EXCEPTION_CFG, HDDError, setHDDError, \
         remoteGetHDDError, remoteWriteHDDError, hddErrorStatus, handleNetHDDErrorGetCallback,                     \
         handleNetHDDErrorSetCallback)                                                                             \
  RECORD(RowNetDisconnect, "network disconnected alarm", NetDisconnect, 2053, 2054, 100, 6, tagQX_EXCEPTION_CFG,   \
         netDisconnect, setNetDisconnect, remoteGetNetDisconnect, remoteWriteNetDisconnect, netDisconnectStatus,   \
         handleNetDisconnectGetCallback, handleNetDisconnectSetCallback)                                           \
  RECORD(RowIpConflict, "IP address conflict alarm", IpConflict, 2055, 2056, 100, 6, tagQX_EXCEPTION_CFG,          \
         ipConflict, setIpConflict, remoteGetIpConflict, remoteWriteIpConflict, ipConflictStatus,                  \
         handleIpConflictGetCallback, handleIpConflictSetCallback)                                                 \
  RECORD(RowNetwork, "network (LAN)", NetworkCfg, 2037, 2038, 776, 6, tagQX_LOCAL_CFG, networkCfg, setNetworkCfg,  \
         remoteGetNetworkCfg, remoteWriteNetworkCfg, networkCfgStatus, handleNetworkCfgGetCallback,                \
         handleNetworkCfgSetCallback)                                                                              \
  RECORD(RowNetNormalPort, "service ports", NetNormalPort, 2041, 2042, 12, 6, tagQX_NET_NORMAL_PORT, netNormalPort, \
         setNetNormalPort, remoteGetNetNormalPort, remoteWriteNetNormalPort, netNormalPortStatus,                  \
         handleNetNormalPortGetCallback, handleNetNormalPortSetCallback)                                           \
  RECORD(RowNetOnvifPort, "ONVIF and RTSP ports", NetOnvifPort, 2120, 2121, 8, 6, tagQX_NET_ONVIF_PORT,            \
         netOnvifPort, setNetOnvifPort, remoteGetNetOnvifPort, remoteWriteNetOnvifPort, netOnvifPortStatus,        \
         handleNetOnvifPortGetCallback, handleNetOnvifPortSetCallback)                                             \
  RECORD(RowUpnp, "UPnP", UpnpCfg, 2039, 2040, 4, 6, tagQX_UPNP_CFG, upnpCfg, setUpnpCfg, remoteGetUpnpCfg,        \
         remoteWriteUpnpCfg, upnpCfgStatus, handleUpnpGetCallback, handleUpnpSetCallback)                          \
  READ(RowUidInfo, "device UID", UidInfo, 2122, 32, tagQX_UID_INFO, uidInfo, setUidInfo, remoteGetUidInfo,         \
       uidInfoStatus, handleUidInfoGetCallback)                                                                    \
  RECORD(RowDst, "daylight saving time", DstCfg, 2015, 2016, 56, 15, tagQX_DST, dstCfg, setDstCfg, remoteGetDst,   \
         remoteWriteDst, dstCfgStatus, handleDstGetCallback, handleDstSetCallback)                                 \
  RECORD(RowDdns, "DDNS", DdnsCfg, 2045, 2046, 200, 15, tagQX_DDNS_CFG, ddnsCfg, setDdnsCfg, remoteGetDdns,        \
         remoteWriteDdns, ddnsCfgStatus, handleDdnsGetCallback, handleDdnsSetCallback)                             \
  RECORD(RowNtp, "NTP", NtpCfg, 2043, 2044, 140, 30, tagQX_NTPPARA, ntpCfg, setNtpCfg, remoteGetNtp,               \
         remoteWriteNtp, ntpCfgStatus, handleNtpGetCallback, handleNtpSetCallback)                                 \
  RECORD(RowWifi, "Wi-Fi", WifiCfg, 2073, 2074, 17172, 6, tagQX_WIFI_CFG, wifiCfg, setWifiCfg, remoteGetWifiCfg,   \
         remoteWriteWifiCfg, wifiCfgStatus, handleWifiCfgGetCallback, handleWifiCfgSetCallback)                    \
  ACTION(RowWifiTest, "Wi-Fi test", WifiCfg, 2133, 17172, 30, tagQX_WIFI_CFG, remoteWifiTest,                      \
         handleWifiTestCallback)                                                                                   \
  READ(RowScanAp, "access-point scan", ScanAp, 2135, 16900, tagQX_SCAN_AP, scanAp, setScanAp, remoteGetScanAp,     \
       scanApStatus, handleScanApGetCallback)                                                                      \
  RECORD(RowBootPwd, "boot password switch", BootPwdState, 2079, 2080, 1, 6, tagQX_BootPWDState, bootPwdState,     \
         setBootPwdState, remoteGetBootPwdState, remoteWriteBootPwdState, bootPwdStateStatus,                      \
         handleBootPwdStateGetCallback, handleBootPwdStateSetCallback)                                             \
  RECORD(RowFtp, "FTP server", FtpCfg, 2064, 2065, 464, 6, tagQX_FTP_CFG, ftpCfg, setFtpCfg, remoteGetFtpCfg,      \
         remoteWriteFtpCfg, ftpCfgStatus, handleFtpGetCallback, handleFtpCfgCallback)                              \
  ACTION(RowFtpTest, "FTP test", FtpCfg, 2134, 464, 30, tagQX_FTP_CFG, remoteWriteFtpTest, handleFtpTestCallback)  \
  TASK(RowUserModify, "user account change", UserCfg, 2132, 284, 6, tagQX_USER, remoteWriteModifyUser,             \
       userCfgStatus, handleUserModifyCallback)                                                                    \
  TASK(RowLogFile, "device log", LogFile, 2098, 520, 30, FILE_TRANSFER_INFO, remoteGetLogFile, logFileStatus,      \
       handleGetLogFileCallback)                                                                                   \
  ALARM(RowAlarmIn, "alarm input", AlarmIn, 2075, 2076, 1040, 6, tagQX_ALARM_IN, alarmIn, setAlarmIn,              \
        handleAlarmInGetCallback, handleAlarmInSetCallback)                                                        \
  ALARM(RowAlarmOut, "alarm output", AlarmOut, 2077, 2078, 716, 6, tagQX_ALARM_OUT_CFG, alarmOut, setAlarmOut,     \
        handleAlarmOutGetCallback, handleAlarmOutSetCallback)

// For the kinds a use of the list leaves out.
#define QX_DEVICE_ROW_SKIP(...)

// The device's contexts: one per row that has a context of its own, in the
// order of the list.
#define QX_DEVICE_CONTEXT_OWN(row, label, context, ...) context,
enum class QXDeviceContextId : int {
  QX_DEVICE_SETTING_ROWS(QX_DEVICE_CONTEXT_OWN, QX_DEVICE_CONTEXT_OWN, QX_DEVICE_CONTEXT_OWN, QX_DEVICE_ROW_SKIP,
                         QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP)
  Count,
  AlarmIn = 100,  // one context per input, from the alarm lists
  AlarmOut,
};
#undef QX_DEVICE_CONTEXT_OWN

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

namespace qxsettings {

#define QX_DEVICE_ROW_NAME(row, ...) row,
enum Row : int {
  QX_DEVICE_SETTING_ROWS(QX_DEVICE_ROW_NAME, QX_DEVICE_ROW_NAME, QX_DEVICE_ROW_NAME, QX_DEVICE_ROW_NAME,
                         QX_DEVICE_ROW_NAME, QX_DEVICE_ROW_NAME)
  RowCount
};
#undef QX_DEVICE_ROW_NAME

using C = QXDeviceContextId;
#define QX_DEVICE_ROW_RECORD(row, label, context, rd, wr, size, timeout, ...) \
  {label, C::context, rd, wr, size, timeout},
#define QX_DEVICE_ROW_READ(row, label, context, rd, size, ...) {label, C::context, rd, 0, size, 0},
#define QX_DEVICE_ROW_WRITE(row, label, context, wr, size, timeout, ...) {label, C::context, 0, wr, size, timeout},
#define QX_DEVICE_ROW_SIGNAL(row, label, context, wr, timeout, ...) {label, C::context, 0, wr, 0, timeout},
inline constexpr QXDeviceSettingRow kRows[RowCount] = {
    QX_DEVICE_SETTING_ROWS(QX_DEVICE_ROW_RECORD, QX_DEVICE_ROW_READ, QX_DEVICE_ROW_WRITE, QX_DEVICE_ROW_WRITE,
                           QX_DEVICE_ROW_SIGNAL, QX_DEVICE_ROW_RECORD)};
#undef QX_DEVICE_ROW_RECORD
#undef QX_DEVICE_ROW_READ
#undef QX_DEVICE_ROW_WRITE
#undef QX_DEVICE_ROW_SIGNAL

// Results kept by command, only at exactly this length; any other command
// stores nothing.
#define QX_DEVICE_STORE_BOTH(row, label, context, rd, wr, size, ...) {rd, size}, {wr, size},
#define QX_DEVICE_STORE_READ(row, label, context, rd, size, ...) {rd, size},
inline constexpr QXDeviceStoreRow kStores[] = {
    QX_DEVICE_SETTING_ROWS(QX_DEVICE_STORE_BOTH, QX_DEVICE_STORE_READ, QX_DEVICE_ROW_SKIP, QX_DEVICE_ROW_SKIP,
                           QX_DEVICE_ROW_SKIP, QX_DEVICE_STORE_BOTH)};
#undef QX_DEVICE_STORE_BOTH
#undef QX_DEVICE_STORE_READ

}  // namespace qxsettings
