// The command cases of the device's system settings: daylight saving, the
// general settings (clock, date format, language, name, video standard), the
// version texts, the automatic reboot, the password asked at start-up, the
// factory default and the online update, in both protocol generations. The
// reboot goes out as a bare header. Each write happens only when its caller
// queues it; no case here sends another command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/SystemParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"

namespace qx {

std::span<const ConfigWriteCase> systemWriteCases();
std::span<const ReplyCaseRow> systemReplyCases();

// Legacy get replies: the bytes after the header must hold at least these.
enum : size_t {
  kDstReplyV10 = 64,
  kGeneralReplyV10 = 48,
  kVersionReplyV10 = 276,
  kAutoRebootReplyV10 = 24,
  kBootPasswordReplyV10 = 8,
};

// Device forms -> configuration records. The legacy readers take the reply
// body (its length checked by the caller); the XML readers the parameters.
void dstFromV10(const uint8_t* body, tagQX_DST* out);
void generalFromV10(const uint8_t* body, tagQX_SYS_GENERAL_CFG* out);
void versionFromV10(const uint8_t* body, tagQX_VERSION_INFO* out);
void autoRebootFromV10(const uint8_t* body, tagQX_AUTOREBOOT_CFG* out);
void bootPasswordFromV10(const uint8_t* body, tagQX_BootPWDState* out);
void dstFromV20(const DST_PARAM& p, tagQX_DST* out);
void generalFromV20(const SYSTEM_GENERAL_PARAM& p, const NORM_PARAM& norm, tagQX_SYS_GENERAL_CFG* out);
void versionFromV20(const VERSION_INFO_PARAM& p, tagQX_VERSION_INFO* out);
void autoRebootFromV20(const AUTO_REBOOT_PARAM& p, tagQX_AUTOREBOOT_CFG* out);
void bootPasswordFromV20(const PASSWORD_ON_BOOT_PARAM& p, tagQX_BootPWDState* out);

// A two-line firmware text joined at its first inner line feed (30 characters at most).
void joinFirmwareLines(char* text, size_t size);

// Configuration record (raw bytes of its exact size) -> device form. 0 / -1.
int encodeDstV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeGeneralV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeAutoRebootV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeBootPasswordV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeRestoreV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeOnlineUpdateV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeDstV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeGeneralV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeAutoRebootV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeBootPasswordV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeRestoreV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeOnlineUpdateV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
