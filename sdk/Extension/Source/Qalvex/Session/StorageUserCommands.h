// The command cases of the device's disks (list, initialise), its users
// (the password a device demands, a user change) and the answers of the
// ability query, with the query's own two-step builder. Disk counts a
// device reports are checked against the record's 64 entries; user lists a
// legacy device hands over never reach the application with another user's
// password in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/AbilityParams.h"
#include "Body/SupportBody.h"
#include "Body/SystemParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"

class NetMsgClient;
struct EXTENSION_PARAM;

namespace qx {

std::span<const ConfigWriteCase> storageUserWriteCases();
std::span<const ReplyCaseRow> storageUserReplyCases();

// The legacy user list: 32 entries of 796 bytes.
enum : size_t {
  kUserEntryV10 = 796,
  kUserEntriesV10 = 32,
  kUserListV10 = kUserEntryV10 * kUserEntriesV10,  // 25472
  kUserNameAtV10 = 0,
  kUserPasswordAtV10 = 32,
  kUserPasswordFieldV10 = 16,
  kUserSetStateAtV10 = 776,
  kUserSetStateModify = 3,
  kUserPasswordMaxV10 = 15,
  kHddReplyV10 = 208,
  kHddEntriesV10 = 10,
  kHddInitBodyV10 = 44,
};
static_assert(kUserListV10 == 25472);

// Device forms -> the disk record. 0, or -1 when the device's count or list
// does not fit the record (the record is then left zero).
int hddFromV10(const uint8_t* body, tagQX_HDD_CFG* out);
int hddFromV20(const HDD_INFO_PARAM* items, size_t count, tagQX_HDD_CFG* out);
void abilityFromV20(const ABILITY_INFO_PARAM& p, tagQX_ABILITY_INFO* out);
void abilitySupportFromV20(const SUPPORT_INFO& s, tagQX_ABILITY_INFO* out);

// Encoders of the write cases. 0 / -1 (logged without any password).
int encodeHddInitV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeHddInitV20(const uint8_t* record, uint32_t channel, std::string* payload);
// The fetched user list (device, 25472 bytes) with the named user's entry changed.
int encodeUserV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeUserV20(const uint8_t* record, uint32_t channel, std::string* payload);
int userExtensionV20(const uint8_t* record, EXTENSION_PARAM* ext);

// Clears, in the result data of a finished legacy user command, every
// password but the named user's, which shows the password the caller gave.
// Other slots are left alone. Called on every slot before its event.
void scrubUserListForEvent(SESSION_BUF* slot);

}  // namespace qx

// The ability query's two steps (generation 2): 0 when the message went to
// the transport (the step is then lowered), -1 otherwise.
int _QX_GetAbilityContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
