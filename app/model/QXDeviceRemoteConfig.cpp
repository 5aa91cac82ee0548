// The device's settings operations: one read, write and status per row of
// the settings table, and the completion handlers the event router calls.
#include <cstring>

#include "QXDeviceSettings.h"
#include "QXDeviceSettingsTable.h"

using namespace qxsettings;

bool QXDeviceSettings::readRow(const QXDeviceSettingRow& row) {
  return context(row.context).remoteRead(row.readCmd, nullptr, kReadTimeout);
}

bool QXDeviceSettings::writeRow(const QXDeviceSettingRow& row, const void* record) {
  if (record == nullptr && row.recordSize > 0) return false;
  return context(row.context).remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

#define QX_READ_OP(getOp, statusOp, row)                                  \
  bool QXDeviceSettings::getOp() { return readRow(kRows[row]); }          \
  int QXDeviceSettings::statusOp() const { return contexts_[size_t(kRows[row].context)]->status(); }
#define QX_WRITE_OP(Type, writeOp, row) \
  bool QXDeviceSettings::writeOp(const Type* record) { return writeRow(kRows[row], record); }

QX_READ_OP(remoteGetVersionInfo, versionInfoStatus, RowVersionInfo)
QX_READ_OP(remoteGetSysGeneralCfg, sysGeneralCfgStatus, RowSysGeneral)
QX_WRITE_OP(tagQX_SYS_GENERAL_CFG, remoteWriteSysGeneralCfg, RowSysGeneral)
QX_READ_OP(remoteGetAutoRebootCfg, autoRebootCfgStatus, RowAutoReboot)
QX_WRITE_OP(tagQX_AUTOREBOOT_CFG, remoteWriteAutoRebootCfg, RowAutoReboot)
QX_READ_OP(remoteGetRecordGenConfig, recordGenCfgStatus, RowRecordGen)
QX_WRITE_OP(tagQX_RECORD_GENERAL_CFG, remoteWriteRecordGenConfig, RowRecordGen)
QX_READ_OP(remoteGetMailCfgParam, mailCfgStatus, RowMail)
QX_READ_OP(remoteGetOutputCfg, outputCfgStatus, RowOutput)
QX_WRITE_OP(tagQX_OUTPUT_CFG, remoteWriteOutputCfg, RowOutput)
QX_READ_OP(remoteGetHDDCfgParam, hddCfgStatus, RowHdd)
QX_READ_OP(remoteGetHDDFull, hddFullStatus, RowHddFull)
QX_WRITE_OP(tagQX_EXCEPTION_CFG, remoteWriteHDDFull, RowHddFull)
QX_READ_OP(remoteGetHDDError, hddErrorStatus, RowHddError)
QX_WRITE_OP(tagQX_EXCEPTION_CFG, remoteWriteHDDError, RowHddError)
QX_READ_OP(remoteGetNetDisconnect, netDisconnectStatus, RowNetDisconnect)
QX_WRITE_OP(tagQX_EXCEPTION_CFG, remoteWriteNetDisconnect, RowNetDisconnect)
QX_READ_OP(remoteGetIpConflict, ipConflictStatus, RowIpConflict)
QX_WRITE_OP(tagQX_EXCEPTION_CFG, remoteWriteIpConflict, RowIpConflict)
QX_READ_OP(remoteGetNetworkCfg, networkCfgStatus, RowNetwork)
QX_WRITE_OP(tagQX_LOCAL_CFG, remoteWriteNetworkCfg, RowNetwork)
QX_READ_OP(remoteGetNetNormalPort, netNormalPortStatus, RowNetNormalPort)
QX_WRITE_OP(tagQX_NET_NORMAL_PORT, remoteWriteNetNormalPort, RowNetNormalPort)
QX_READ_OP(remoteGetNetOnvifPort, netOnvifPortStatus, RowNetOnvifPort)
QX_WRITE_OP(tagQX_NET_ONVIF_PORT, remoteWriteNetOnvifPort, RowNetOnvifPort)
QX_READ_OP(remoteGetUpnpCfg, upnpCfgStatus, RowUpnp)
QX_WRITE_OP(tagQX_UPNP_CFG, remoteWriteUpnpCfg, RowUpnp)
QX_READ_OP(remoteGetUidInfo, uidInfoStatus, RowUidInfo)
QX_READ_OP(remoteGetDst, dstCfgStatus, RowDst)
QX_WRITE_OP(tagQX_DST, remoteWriteDst, RowDst)
QX_READ_OP(remoteGetDdns, ddnsCfgStatus, RowDdns)
QX_WRITE_OP(tagQX_DDNS_CFG, remoteWriteDdns, RowDdns)
QX_READ_OP(remoteGetNtp, ntpCfgStatus, RowNtp)
QX_WRITE_OP(tagQX_NTPPARA, remoteWriteNtp, RowNtp)
QX_READ_OP(remoteGetWifiCfg, wifiCfgStatus, RowWifi)
QX_WRITE_OP(tagQX_WIFI_CFG, remoteWriteWifiCfg, RowWifi)
QX_READ_OP(remoteGetScanAp, scanApStatus, RowScanAp)
QX_READ_OP(remoteGetBootPwdState, bootPwdStateStatus, RowBootPwd)
QX_WRITE_OP(tagQX_BootPWDState, remoteWriteBootPwdState, RowBootPwd)
QX_READ_OP(remoteGetFtpCfg, ftpCfgStatus, RowFtp)
QX_WRITE_OP(tagQX_FTP_CFG, remoteWriteFtpCfg, RowFtp)
QX_WRITE_OP(tagQX_RESTORE_CFG, remoteFactoryDefault, RowFactoryDefault)
QX_WRITE_OP(tagQX_HDD_INIT_CFG, remoteInitHdd, RowHddInit)
QX_WRITE_OP(tagQX_WIFI_CFG, remoteWifiTest, RowWifiTest)
QX_WRITE_OP(tagQX_FTP_CFG, remoteWriteFtpTest, RowFtpTest)
QX_WRITE_OP(tagQX_USER, remoteWriteModifyUser, RowUserModify)
#undef QX_READ_OP
#undef QX_WRITE_OP

// A null e-mail record still reaches the context, whose send refuses it:
// the page then sees write failed (7).
bool QXDeviceSettings::remoteWriteMailCfgParam(const tagQX_EMAIL_CFG* record) {
  const QXDeviceSettingRow& row = kRows[RowMail];
  return context(row.context).remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

// The test's answer is the context's: a busy or refused test is not "sent".
bool QXDeviceSettings::remoteEmailTest(const tagQX_EMAIL_CFG* record) { return writeRow(kRows[RowMailTest], record); }

bool QXDeviceSettings::remoteReboot() { return writeRow(kRows[RowReboot], nullptr); }

int QXDeviceSettings::restartStatus() const { return contexts_[size_t(QXDeviceContextId::Restart)]->status(); }
int QXDeviceSettings::userCfgStatus() const { return contexts_[size_t(QXDeviceContextId::UserCfg)]->status(); }

bool QXDeviceSettings::remoteGetLogFile(const FILE_TRANSFER_INFO* info) {
  // The SDK reads the paths as C strings: one that does not end within its
  // field is refused, never read past.
  if (info == nullptr || std::memchr(info->cSourceFileName, 0, sizeof info->cSourceFileName) == nullptr ||
      std::memchr(info->cSaveFileName, 0, sizeof info->cSaveFileName) == nullptr)
    return false;
  static_assert(sizeof(FILE_TRANSFER_INFO) == 520);
  return writeRow(kRows[RowLogFile], info);
}

int QXDeviceSettings::logFileStatus() const { return contexts_[size_t(QXDeviceContextId::LogFile)]->status(); }

bool QXDeviceSettings::remoteGetAlarmIn(int32_t n) {
  QXRemoteConfigContext* c = alarmInContextWithInputId(n);
  return c != nullptr && c->remoteRead(kRows[RowAlarmIn].readCmd, &n, kReadTimeout);
}

bool QXDeviceSettings::remoteWriteAlarmIn(const tagQX_ALARM_IN* record) {
  if (record == nullptr) return false;
  QXRemoteConfigContext* c = alarmInContextWithInputId(record->iInputId);
  const QXDeviceSettingRow& row = kRows[RowAlarmIn];
  return c != nullptr && c->remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

bool QXDeviceSettings::remoteGetAlarmOut(int32_t n) {
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(n);
  return c != nullptr && c->remoteRead(kRows[RowAlarmOut].readCmd, &n, kReadTimeout);
}

bool QXDeviceSettings::remoteWriteAlarmOut(const tagQX_ALARM_OUT_CFG* record) {
  if (record == nullptr) return false;
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(record->iOutputId);
  const QXDeviceSettingRow& row = kRows[RowAlarmOut];
  return c != nullptr && c->remoteWrite(row.writeCmd, record, row.recordSize, row.writeTimeout);
}

// ---- handlers ----

void QXDeviceSettings::passTo(QXDeviceContextId id, int32_t cmd, const DEVICE_STATUS_DESC& event) {
  if (event.cmd != cmd) return;
  context(id).handleCallback(event);
}

#define QX_HANDLER(name, id, cmd) \
  void QXDeviceSettings::name(const DEVICE_STATUS_DESC& e) { passTo(QXDeviceContextId::id, cmd, e); }
QX_HANDLER(handleVersionInfoGetCallback, VersionInfo, 2023)
QX_HANDLER(handleSysGeneralCfgGetCallback, SysGeneralCfg, 2021)
QX_HANDLER(handleSysGeneralCfgSetCallback, SysGeneralCfg, 2022)
QX_HANDLER(handleAutoRebootCfgGetCallback, AutoRebootCfg, 2061)
QX_HANDLER(handleAutoRebootCfgSetCallback, AutoRebootCfg, 2062)
QX_HANDLER(handleFactoryDefaultCallback, Restart, 2103)
QX_HANDLER(handleRebootCallback, Restart, 2101)
QX_HANDLER(handleRecordGenConfigGetCallback, RecordGenCfg, 2027)
QX_HANDLER(handleRecordGenConfigSetCallback, RecordGenCfg, 2028)
QX_HANDLER(handleMailCfgParamGetCallback, MailCfg, 2017)
QX_HANDLER(handleMailCfgParamSetCallback, MailCfg, 2018)
QX_HANDLER(handleMailTestCallback, MailCfg, 2104)
QX_HANDLER(handleOutputCfgGetCallback, OutputCfg, 2025)
QX_HANDLER(handleOutputCfgSetCallback, OutputCfg, 2026)
QX_HANDLER(handleHDDCfgGetCallback, HddCfg, 2060)
QX_HANDLER(handleInitHddCallback, HddCfg, 2059)
QX_HANDLER(handleNetHDDFullGetCallback, HddFull, 2049)
QX_HANDLER(handleNetHDDFullSetCallback, HddFull, 2050)
QX_HANDLER(handleNetHDDErrorGetCallback, HddError, 2051)
QX_HANDLER(handleNetHDDErrorSetCallback, HddError, 2052)
QX_HANDLER(handleNetDisconnectGetCallback, NetDisconnect, 2053)
QX_HANDLER(handleNetDisconnectSetCallback, NetDisconnect, 2054)
QX_HANDLER(handleIpConflictGetCallback, IpConflict, 2055)
QX_HANDLER(handleIpConflictSetCallback, IpConflict, 2056)
QX_HANDLER(handleNetworkCfgGetCallback, NetworkCfg, 2037)
QX_HANDLER(handleNetworkCfgSetCallback, NetworkCfg, 2038)
QX_HANDLER(handleNetNormalPortGetCallback, NetNormalPort, 2041)
QX_HANDLER(handleNetNormalPortSetCallback, NetNormalPort, 2042)
QX_HANDLER(handleNetOnvifPortGetCallback, NetOnvifPort, 2120)
QX_HANDLER(handleNetOnvifPortSetCallback, NetOnvifPort, 2121)
QX_HANDLER(handleUpnpGetCallback, UpnpCfg, 2039)
QX_HANDLER(handleUpnpSetCallback, UpnpCfg, 2040)
QX_HANDLER(handleUidInfoGetCallback, UidInfo, 2122)
QX_HANDLER(handleDstGetCallback, DstCfg, 2015)
QX_HANDLER(handleDstSetCallback, DstCfg, 2016)
QX_HANDLER(handleDdnsGetCallback, DdnsCfg, 2045)
QX_HANDLER(handleDdnsSetCallback, DdnsCfg, 2046)
QX_HANDLER(handleNtpGetCallback, NtpCfg, 2043)
QX_HANDLER(handleNtpSetCallback, NtpCfg, 2044)
QX_HANDLER(handleWifiCfgGetCallback, WifiCfg, 2073)
QX_HANDLER(handleWifiCfgSetCallback, WifiCfg, 2074)
QX_HANDLER(handleWifiTestCallback, WifiCfg, 2133)
QX_HANDLER(handleScanApGetCallback, ScanAp, 2135)
QX_HANDLER(handleBootPwdStateGetCallback, BootPwdState, 2079)
QX_HANDLER(handleBootPwdStateSetCallback, BootPwdState, 2080)
QX_HANDLER(handleFtpGetCallback, FtpCfg, 2064)
QX_HANDLER(handleFtpCfgCallback, FtpCfg, 2065)
QX_HANDLER(handleFtpTestCallback, FtpCfg, 2134)
QX_HANDLER(handleUserModifyCallback, UserCfg, 2132)
QX_HANDLER(handleGetLogFileCallback, LogFile, 2098)
#undef QX_HANDLER

// The alarm handlers find their context by the event's channel field.
void QXDeviceSettings::handleAlarmInGetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2075) return;
  if (QXRemoteConfigContext* c = alarmInContextWithInputId(e.channel)) c->handleCallback(e);
}
void QXDeviceSettings::handleAlarmInSetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2076) return;
  if (QXRemoteConfigContext* c = alarmInContextWithInputId(e.channel)) c->handleCallback(e);
}
void QXDeviceSettings::handleAlarmOutGetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2077) return;
  if (QXRemoteConfigContext* c = alarmOutContextWithOutputId(e.channel)) c->handleCallback(e);
}
void QXDeviceSettings::handleAlarmOutSetCallback(const DEVICE_STATUS_DESC& e) {
  if (e.cmd != 2078) return;
  if (QXRemoteConfigContext* c = alarmOutContextWithOutputId(e.channel)) c->handleCallback(e);
}

namespace {

using Handler = void (QXDeviceSettings::*)(const DEVICE_STATUS_DESC&);
struct HandlerRow {
  int32_t cmd;
  Handler handler;
};
using S = QXDeviceSettings;
constexpr HandlerRow kHandlers[] = {
    {2015, &S::handleDstGetCallback},           {2016, &S::handleDstSetCallback},
    {2017, &S::handleMailCfgParamGetCallback},  {2018, &S::handleMailCfgParamSetCallback},
    {2021, &S::handleSysGeneralCfgGetCallback}, {2022, &S::handleSysGeneralCfgSetCallback},
    {2023, &S::handleVersionInfoGetCallback},   {2025, &S::handleOutputCfgGetCallback},
    {2026, &S::handleOutputCfgSetCallback},     {2027, &S::handleRecordGenConfigGetCallback},
    {2028, &S::handleRecordGenConfigSetCallback}, {2037, &S::handleNetworkCfgGetCallback},
    {2038, &S::handleNetworkCfgSetCallback},    {2039, &S::handleUpnpGetCallback},
    {2040, &S::handleUpnpSetCallback},          {2041, &S::handleNetNormalPortGetCallback},
    {2042, &S::handleNetNormalPortSetCallback}, {2043, &S::handleNtpGetCallback},
    {2044, &S::handleNtpSetCallback},           {2045, &S::handleDdnsGetCallback},
    {2046, &S::handleDdnsSetCallback},          {2049, &S::handleNetHDDFullGetCallback},
    {2050, &S::handleNetHDDFullSetCallback},    {2051, &S::handleNetHDDErrorGetCallback},
    {2052, &S::handleNetHDDErrorSetCallback},   {2053, &S::handleNetDisconnectGetCallback},
    {2054, &S::handleNetDisconnectSetCallback}, {2055, &S::handleIpConflictGetCallback},
    {2056, &S::handleIpConflictSetCallback},    {2059, &S::handleInitHddCallback},
    {2060, &S::handleHDDCfgGetCallback},        {2061, &S::handleAutoRebootCfgGetCallback},
    {2062, &S::handleAutoRebootCfgSetCallback}, {2064, &S::handleFtpGetCallback},
    {2065, &S::handleFtpCfgCallback},           {2073, &S::handleWifiCfgGetCallback},
    {2074, &S::handleWifiCfgSetCallback},       {2075, &S::handleAlarmInGetCallback},
    {2076, &S::handleAlarmInSetCallback},       {2077, &S::handleAlarmOutGetCallback},
    {2078, &S::handleAlarmOutSetCallback},      {2079, &S::handleBootPwdStateGetCallback},
    {2080, &S::handleBootPwdStateSetCallback},  {2098, &S::handleGetLogFileCallback},
    {2101, &S::handleRebootCallback},           {2103, &S::handleFactoryDefaultCallback},
    {2104, &S::handleMailTestCallback},         {2120, &S::handleNetOnvifPortGetCallback},
    {2121, &S::handleNetOnvifPortSetCallback},  {2122, &S::handleUidInfoGetCallback},
    {2132, &S::handleUserModifyCallback},       {2133, &S::handleWifiTestCallback},
    {2134, &S::handleFtpTestCallback},          {2135, &S::handleScanApGetCallback},
    // Requests outside the contexts.
    {2024, &S::handleEncTableGetCallback},      {2109, &S::handlePushAddCallback},
    {2110, &S::handlePushRemoveCallback},       {2111, &S::handleRFSensorGetCallback},
    {2112, &S::handleRFSensorSetCallback},      {2116, &S::handleAbilityInfoGetCallback},
    {2117, &S::handleIFramePreviewCallback},    {2118, &S::handleIFrameReplayCallback},
    {2123, &S::handleOnlineUpateCallback},      {2124, &S::handleForceUserPasswordCallback},
};

}  // namespace

bool QXDeviceSettings::handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event) {
  for (const HandlerRow& r : kHandlers) {
    if (r.cmd != event.cmd) continue;
    (this->*r.handler)(event);
    return true;
  }
  return false;
}
