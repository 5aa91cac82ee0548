#include "QXDeviceSettings.h"

#include <cstring>

#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceSettingsTable.h"
#include "QXModelLog.h"
#include "QXNotifications.h"

using namespace qxsettings;

namespace {

int32_t firstInt32(const void* data) {
  int32_t v = 0;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

QXDeviceSettings::QXDeviceSettings(QXDevice& owner) : owner_(owner) {
  for (auto& c : contexts_) c = std::make_unique<QXRemoteConfigContext>(this);
}

QXDeviceSettings::~QXDeviceSettings() = default;

std::span<const QXDeviceSettingRow> QXDeviceSettings::settingRows() { return kRows; }
std::span<const QXDeviceStoreRow> QXDeviceSettings::storeRows() { return kStores; }

void QXDeviceSettings::dropCachedRecords() {
  versionInfo_.reset();
  sysGeneralCfg_.reset();
  autoRebootCfg_.reset();
  recordGenCfg_.reset();
  mailCfgParam_.reset();
  outputCfg_.reset();
  hddCfgParam_.reset();
  HDDFull_.reset();
  HDDError_.reset();
  netDisconnect_.reset();
  ipConflict_.reset();
  networkCfg_.reset();
  netNormalPort_.reset();
  netOnvifPort_.reset();
  upnpCfg_.reset();
  uidInfo_.reset();
  dstCfg_.reset();
  ddnsCfg_.reset();
  ntpCfg_.reset();
  wifiCfg_.reset();
  scanAp_.reset();
  bootPwdState_.reset();
  ftpCfg_.reset();
  alarmIn_.reset();
  alarmOut_.reset();
}

int QXDeviceSettings::sendConfig(bool set, CONFIG_PARAM& param) {
  QXConfigSender sender;
  {
    std::lock_guard<std::mutex> lock(senderLock_);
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
  if (cmd == 2075 || cmd == 2077) {
    if (externData == nullptr) return false;
    param->channel = firstInt32(externData);
  }
  return sendConfig(false, *param) >= 0;
}

bool QXDeviceSettings::remoteConfigContextWrite(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                int32_t length) {
  if (length < 0 || length > QX_CONFIG_DATA_SIZE) return false;
  if (data == nullptr && length > 0) return false;
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = cmd;
  if (length > 0) {
    param->length = length;
    std::memcpy(param->data, data, size_t(length));
    if (cmd == 2076 || cmd == 2078) param->channel = firstInt32(data);
  }
  return sendConfig(true, *param) >= 0;
}

bool QXDeviceSettings::remoteConfigContextSuccess(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                  int32_t length) {
  for (const QXDeviceStoreRow& s : kStores) {
    if (s.cmd != cmd) continue;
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
  return [] { emit QXRemoteConfigEnds::shared().ended(); };
}

std::function<void()> QXDeviceSettings::remoteConfigContextEndNotifier() {
  return qxRemoteConfigEndNotifier();
}

bool QXDeviceSettings::storeResult(int32_t cmd, const void* data) {
  switch (cmd) {
    case 2015: case 2016: setDstCfg(static_cast<const tagQX_DST*>(data)); break;
    case 2017: case 2018: setMailCfgParam(static_cast<const tagQX_EMAIL_CFG*>(data)); break;
    case 2021: case 2022: setSysGeneralCfg(static_cast<const tagQX_SYS_GENERAL_CFG*>(data)); break;
    case 2023: setVersionInfo(static_cast<const tagQX_VERSION_INFO*>(data)); break;
    case 2025: case 2026: setOutputCfg(static_cast<const tagQX_OUTPUT_CFG*>(data)); break;
    case 2027: case 2028: setRecordGenCfgParam(static_cast<const tagQX_RECORD_GENERAL_CFG*>(data)); break;
    case 2037: case 2038: setNetworkCfg(static_cast<const tagQX_LOCAL_CFG*>(data)); break;
    case 2039: case 2040: setUpnpCfg(static_cast<const tagQX_UPNP_CFG*>(data)); break;
    case 2041: case 2042: setNetNormalPort(static_cast<const tagQX_NET_NORMAL_PORT*>(data)); break;
    case 2043: case 2044: setNtpCfg(static_cast<const tagQX_NTPPARA*>(data)); break;
    case 2045: case 2046: setDdnsCfg(static_cast<const tagQX_DDNS_CFG*>(data)); break;
    case 2049: case 2050: setHDDFull(static_cast<const tagQX_EXCEPTION_CFG*>(data)); break;
    case 2051: case 2052: setHDDError(static_cast<const tagQX_EXCEPTION_CFG*>(data)); break;
    case 2053: case 2054: setNetDisconnect(static_cast<const tagQX_EXCEPTION_CFG*>(data)); break;
    case 2055: case 2056: setIpConflict(static_cast<const tagQX_EXCEPTION_CFG*>(data)); break;
    case 2060: setHDDCfgParam(static_cast<const tagQX_HDD_CFG*>(data)); break;
    case 2061: case 2062: setAutoRebootCfg(static_cast<const tagQX_AUTOREBOOT_CFG*>(data)); break;
    case 2064: case 2065: setFtpCfg(static_cast<const tagQX_FTP_CFG*>(data)); break;
    case 2073: case 2074: {
      setWifiCfg(static_cast<const tagQX_WIFI_CFG*>(data));
      // The access points that came with the settings also fill the scan list.
      const auto* bytes = static_cast<const uint8_t*>(data) + offsetof(tagQX_WIFI_CFG, udidList);
      if (firstInt32(bytes) >= 1) setScanAp(reinterpret_cast<const tagQX_SCAN_AP*>(bytes));
      break;
    }
    case 2075: case 2076: setAlarmIn(static_cast<const tagQX_ALARM_IN*>(data)); break;
    case 2077: case 2078: setAlarmOut(static_cast<const tagQX_ALARM_OUT_CFG*>(data)); break;
    case 2079: case 2080: setBootPwdState(static_cast<const tagQX_BootPWDState*>(data)); break;
    case 2120: case 2121: setNetOnvifPort(static_cast<const tagQX_NET_ONVIF_PORT*>(data)); break;
    case 2122: setUidInfo(static_cast<const tagQX_UID_INFO*>(data)); break;
    case 2135: setScanAp(static_cast<const tagQX_SCAN_AP*>(data)); break;
    default: return false;
  }
  return true;
}

// ---- caches ----

#define QX_DEVICE_CACHE(Type, accessor, setter, field)                                    \
  std::shared_ptr<const Type> QXDeviceSettings::accessor() const { return field.get(); } \
  void QXDeviceSettings::setter(const Type* record) { field.set(record); }
QX_DEVICE_CACHE(tagQX_VERSION_INFO, versionInfo, setVersionInfo, versionInfo_)
QX_DEVICE_CACHE(tagQX_SYS_GENERAL_CFG, sysGeneralCfg, setSysGeneralCfg, sysGeneralCfg_)
QX_DEVICE_CACHE(tagQX_AUTOREBOOT_CFG, autoRebootCfg, setAutoRebootCfg, autoRebootCfg_)
QX_DEVICE_CACHE(tagQX_RECORD_GENERAL_CFG, recordGenCfg, setRecordGenCfgParam, recordGenCfg_)
QX_DEVICE_CACHE(tagQX_EMAIL_CFG, mailCfgParam, setMailCfgParam, mailCfgParam_)
QX_DEVICE_CACHE(tagQX_OUTPUT_CFG, outputCfg, setOutputCfg, outputCfg_)
QX_DEVICE_CACHE(tagQX_HDD_CFG, hddCfgParam, setHDDCfgParam, hddCfgParam_)
QX_DEVICE_CACHE(tagQX_EXCEPTION_CFG, HDDFull, setHDDFull, HDDFull_)
QX_DEVICE_CACHE(tagQX_EXCEPTION_CFG, HDDError, setHDDError, HDDError_)
QX_DEVICE_CACHE(tagQX_EXCEPTION_CFG, netDisconnect, setNetDisconnect, netDisconnect_)
QX_DEVICE_CACHE(tagQX_EXCEPTION_CFG, ipConflict, setIpConflict, ipConflict_)
QX_DEVICE_CACHE(tagQX_LOCAL_CFG, networkCfg, setNetworkCfg, networkCfg_)
QX_DEVICE_CACHE(tagQX_NET_NORMAL_PORT, netNormalPort, setNetNormalPort, netNormalPort_)
QX_DEVICE_CACHE(tagQX_NET_ONVIF_PORT, netOnvifPort, setNetOnvifPort, netOnvifPort_)
QX_DEVICE_CACHE(tagQX_UPNP_CFG, upnpCfg, setUpnpCfg, upnpCfg_)
QX_DEVICE_CACHE(tagQX_DST, dstCfg, setDstCfg, dstCfg_)
QX_DEVICE_CACHE(tagQX_DDNS_CFG, ddnsCfg, setDdnsCfg, ddnsCfg_)
QX_DEVICE_CACHE(tagQX_NTPPARA, ntpCfg, setNtpCfg, ntpCfg_)
QX_DEVICE_CACHE(tagQX_WIFI_CFG, wifiCfg, setWifiCfg, wifiCfg_)
QX_DEVICE_CACHE(tagQX_SCAN_AP, scanAp, setScanAp, scanAp_)
QX_DEVICE_CACHE(tagQX_BootPWDState, bootPwdState, setBootPwdState, bootPwdState_)
QX_DEVICE_CACHE(tagQX_FTP_CFG, ftpCfg, setFtpCfg, ftpCfg_)
#undef QX_DEVICE_CACHE

std::shared_ptr<const tagQX_UID_INFO> QXDeviceSettings::uidInfo() const { return uidInfo_.get(); }

void QXDeviceSettings::setUidInfo(const tagQX_UID_INFO* record) {
  if (record == nullptr) return;
  uidInfo_.set(record);
  // The text ends at its zero, and never after the 32-byte field.
  const QString reported = QString::fromUtf8(record->cUid, qsizetype(strnlen(record->cUid, sizeof record->cUid)));
  const QString known = owner_.uid();
  if (reported.isEmpty() || reported == known) return;
  if (!known.isEmpty()) {
    // The UID logged in with stays: an answer must not repoint the device
    // entry. The reported one is kept in uidInfo for the pages to show.
    qCInfo(lcModel, "device %s reports UID %s, keeping %s", qPrintable(owner_.identify()), qPrintable(reported),
           qPrintable(known));
    return;
  }
  owner_.setUid(reported);
  auto self = owner_.weak_from_this().lock();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceMessageDidChannged, &owner_,
                                           userInfoWithDevice(self));
}

void QXDeviceSettings::setAlarmIn(const tagQX_ALARM_IN* record) { alarmIn_.set(record); }
void QXDeviceSettings::setAlarmOut(const tagQX_ALARM_OUT_CFG* record) { alarmOut_.set(record); }

// ---- alarm contexts ----

QXRemoteConfigContext* QXDeviceSettings::alarmContext(std::vector<std::unique_ptr<QXRemoteConfigContext>>& list,
                                                      int count, int limit, int32_t n) {
  if (count <= 0 || count > limit || n < 0 || n >= count) return nullptr;
  std::lock_guard<std::mutex> lock(alarmLock_);
  while (int(list.size()) < count) list.push_back(std::make_unique<QXRemoteConfigContext>(this));
  return list[size_t(n)].get();
}

QXRemoteConfigContext* QXDeviceSettings::alarmInContextWithInputId(int32_t n) {
  return alarmContext(alarmInContexts_, owner_.deviceInfo().iAlarmInPortNum, kMaxAlarmInputs, n);
}

QXRemoteConfigContext* QXDeviceSettings::alarmOutContextWithOutputId(int32_t n) {
  return alarmContext(alarmOutContexts_, owner_.deviceInfo().iAlarmOutPortNum, kMaxAlarmOutputs, n);
}

int QXDeviceSettings::alarmInStatusWithInputId(int32_t n) {
  QXRemoteConfigContext* c = alarmInContextWithInputId(n);
  return c ? c->status() : QXRemoteConfigStatusNone;
}

int QXDeviceSettings::alarmOutStatusWithOutputId(int32_t n) {
  QXRemoteConfigContext* c = alarmOutContextWithOutputId(n);
  return c ? c->status() : QXRemoteConfigStatusNone;
}
