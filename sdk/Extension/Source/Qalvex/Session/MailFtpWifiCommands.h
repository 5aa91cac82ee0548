// The command cases of the alarm-mail settings and the mail test, the FTP
// server and the FTP test, the per-channel FTP upload schedule, the Wi-Fi
// settings and the Wi-Fi test, and the access-point scan, in both protocol
// generations (the FTP and Wi-Fi tests and the scan exist only in the XML
// generation). The legacy mail write is two-step: the device's record is
// read first and sent back with only the mail fields changed. Tests go out
// only when their caller queues them; passwords and keys longer than the
// device's field are refused rather than cut, and no log line carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/NetworkParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"

namespace qx {

std::span<const ConfigWriteCase> mailFtpWifiWriteCases();
std::span<const ReplyCaseRow> mailFtpWifiReplyCases();

// Legacy records.
enum : size_t {
  kMailRecordV10 = 264,
  kFtpRecordV10 = 364,
  kFtpTaskRecordV10 = 1352,
  kWifiRecordV10 = 272,
};

// Legacy reply body (message id word, then the record; length checked by the
// caller) -> configuration record.
void mailFromV10(const uint8_t* body, tagQX_EMAIL_CFG* out);
void ftpFromV10(const uint8_t* body, tagQX_FTP_CFG* out);
void ftpTaskFromV10(const uint8_t* body, tagQX_FTP_TASK* out);
void wifiFromV10(const uint8_t* body, tagQX_WIFI_CFG* out);

// Parameter records -> configuration records.
void mailFromV20(const EMAIL_PARAM& p, tagQX_EMAIL_CFG* out);
void ftpFromV20(const FTP_PARAM& p, tagQX_FTP_CFG* out);
void ftpTaskFromV20(const FTP_TASK_PARAM& p, tagQX_FTP_TASK* out);
void wifiFromV20(const WIFI_PARAM& p, tagQX_WIFI_CFG* out);
// At most 128 entries, whatever count the list claims.
void accessPointsFromV20(const UDID_LIST_PARAM& p, tagQX_UDID_LIST* out);

// Configuration record (raw bytes of its exact size) -> device form. 0 / -1.
int encodeMailV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeFtpV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeFtpTaskV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeWifiV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeMailV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeFtpV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeFtpTaskV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeWifiV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
