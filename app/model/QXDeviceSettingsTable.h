#pragma once
// The device's settings rows, in one table: context, read command, write
// command, record size and write time-out. Private to the settings layer.
// Constant data: read from any thread.

#include "QXDeviceSettings.h"

namespace qxsettings {

enum Row : int {
  RowVersionInfo, RowSysGeneral, RowAutoReboot, RowFactoryDefault, RowReboot, RowRecordGen, RowMail,
  RowMailTest, RowOutput, RowHdd, RowHddInit, RowHddFull, RowHddError, RowNetDisconnect, RowIpConflict,
  RowNetwork, RowNetNormalPort, RowNetOnvifPort, RowUpnp, RowUidInfo, RowDst, RowDdns, RowNtp, RowWifi,
  RowWifiTest, RowScanAp, RowBootPwd, RowFtp, RowFtpTest, RowUserModify, RowLogFile, RowAlarmIn, RowAlarmOut,
  RowCount
};

using C = QXDeviceContextId;
inline constexpr QXDeviceSettingRow kRows[RowCount] = {
    {"version information", C::VersionInfo, 2023, 0, 256, 0},
    {"general system", C::SysGeneralCfg, 2021, 2022, 76, 20},
    {"automatic reboot", C::AutoRebootCfg, 2061, 2062, 20, 6},
    {"restore factory settings", C::Restart, 0, 2103, 8, 6},
    {"reboot", C::Restart, 0, 2101, 0, 6},
    {"general recording", C::RecordGenCfg, 2027, 2028, 16, 6},
    {"e-mail", C::MailCfg, 2017, 2018, 696, 6},
    {"e-mail test", C::MailCfg, 0, 2104, 696, 15},
    {"video output", C::OutputCfg, 2025, 2026, 1664, 6},
    {"disks", C::HddCfg, 2060, 0, 1284, 0},
    {"disk initialisation", C::HddCfg, 0, 2059, 260, 50},
    {"disk full alarm", C::HddFull, 2049, 2050, 100, 6},
    {"disk error alarm", C::HddError, 2051, 2052, 100, 6},
    {"network disconnected alarm", C::NetDisconnect, 2053, 2054, 100, 6},
    {"IP address conflict alarm", C::IpConflict, 2055, 2056, 100, 6},
    {"network (LAN)", C::NetworkCfg, 2037, 2038, 776, 6},
    {"service ports", C::NetNormalPort, 2041, 2042, 12, 6},
    {"ONVIF and RTSP ports", C::NetOnvifPort, 2120, 2121, 8, 6},
    {"UPnP", C::UpnpCfg, 2039, 2040, 4, 6},
    {"device UID", C::UidInfo, 2122, 0, 32, 0},
    {"daylight saving time", C::DstCfg, 2015, 2016, 56, 15},
    {"DDNS", C::DdnsCfg, 2045, 2046, 200, 15},
    {"NTP", C::NtpCfg, 2043, 2044, 140, 30},
    {"Wi-Fi", C::WifiCfg, 2073, 2074, 17172, 6},
    {"Wi-Fi test", C::WifiCfg, 0, 2133, 17172, 30},
    {"access-point scan", C::ScanAp, 2135, 0, 16900, 0},
    {"boot password switch", C::BootPwdState, 2079, 2080, 1, 6},
    {"FTP server", C::FtpCfg, 2064, 2065, 464, 6},
    {"FTP test", C::FtpCfg, 0, 2134, 464, 30},
    {"user account change", C::UserCfg, 0, 2132, 284, 6},
    {"device log", C::LogFile, 0, 2098, 520, 30},
    {"alarm input", C::AlarmIn, 2075, 2076, 1040, 6},
    {"alarm output", C::AlarmOut, 2077, 2078, 716, 6},
};

// Results kept by command, only at exactly this length; any other command
// stores nothing.
inline constexpr QXDeviceStoreRow kStores[] = {
    {2015, 56},   {2016, 56},   {2017, 696},  {2018, 696},   {2021, 76},   {2022, 76},   {2023, 256},
    {2025, 1664}, {2026, 1664}, {2027, 16},   {2028, 16},    {2037, 776},  {2038, 776},  {2039, 4},
    {2040, 4},    {2041, 12},   {2042, 12},   {2043, 140},   {2044, 140},  {2045, 200},  {2046, 200},
    {2049, 100},  {2050, 100},  {2051, 100},  {2052, 100},   {2053, 100},  {2054, 100},  {2055, 100},
    {2056, 100},  {2060, 1284}, {2061, 20},   {2062, 20},    {2064, 464},  {2065, 464},  {2073, 17172},
    {2074, 17172}, {2075, 1040}, {2076, 1040}, {2077, 716},  {2078, 716},  {2079, 1},    {2080, 1},
    {2120, 8},    {2121, 8},    {2122, 32},   {2135, 16900},
};

}  // namespace qxsettings
