/*
 * Converts disk lists, disk initialisation, user changes and the ability query between the
 * application's records and the two device generations. Reply cases write device answers into the
 * request's slot data, while the encoders build legacy bytes or XML from the caller's record. Two
 * commands need two rounds: a legacy user change first fetches the device's user list and then
 * edits that copy, and the ability query fills one record from two answers. Both depend on what
 * the first reply left in the slot, so the steps cannot be swapped. The case lists near the end
 * expose the encoders and reply cases.
 */
#include "Session/StorageUserCommands.h"

#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "Body/ExtensionBody.h"
#include "Body/XmlChild.h"
#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/ReplyCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::replyFailed;

constexpr const char* kModule = "Net";
// Request data start right behind this header. The code below reads inSize at byte 8 and outSize
// at byte 16, matching SESSION_DATA_HEADER.
constexpr size_t kDataHeader = sizeof(SESSION_DATA_HEADER);
constexpr uint32_t kAbilityFirstMsgId = 151, kAbilitySecondMsgId = 199;
constexpr const char* kAbilityToken = "alarm, record, video, image";

// The user name and password that both user records begin with. A text that
// fills its whole field has no end and is refused rather than cut.
struct UserCredentials {
  char name[32];
  char password[32];
};

// Reads 64 bytes of record, so the caller must supply at least that many. An empty name is
// refused, but an empty password is accepted.
bool credentialsOf(const uint8_t* record, UserCredentials* out) {
  std::memcpy(out->name, record, 32);
  std::memcpy(out->password, record + 32, 32);
  if (strnlen(out->name, 32) == 32 || out->name[0] == 0) {
    log(kModule, __func__, "Func(%s) Line(%d) user name missing or longer than 31 characters", __func__, __LINE__);
    return false;
  }
  if (strnlen(out->password, 32) == 32) {
    log(kModule, __func__, "Func(%s) Line(%d) password longer than 31 characters", __func__, __LINE__);
    return false;
  }
  return true;
}

// The first of the 32 entries whose name equals `name` in its first 31 characters, or -1.
int findUserEntry(const uint8_t* list, const char* name) {
  // Comparison stops at a terminator, so "bob" does not match "bobby", and the first of several
  // equal names wins. An empty name would match the first blank entry, which is why callers rule
  // it out beforehand.
  for (size_t i = 0; i < kUserEntriesV10; ++i)
    if (std::strncmp(reinterpret_cast<const char*>(list + i * kUserEntryV10 + kUserNameAtV10), name, 31) == 0)
      return int(i);
  return -1;
}

tagQX_HDD_INIT_CFG hddInitOf(const uint8_t* record) {
  // Copying the bytes out avoids any alignment demand on the caller's pointer.
  tagQX_HDD_INIT_CFG r;
  std::memcpy(&r, record, sizeof r);
  return r;
}

bool hddInitCountOk(const tagQX_HDD_INIT_CFG& r) {
  // Both encoders use iTotal as the bound for reading iInitId, so this check has to come before
  // their loops. Zero is allowed and means no disks.
  if (r.iTotal >= 0 && r.iTotal <= QX_HDD_MAX) return true;
  log(kModule, "encodeHddInit", "Func(%s) Line(%d) iTotal(%d)", "encodeHddInit", __LINE__, int(r.iTotal));
  return false;
}

// --- reply cases ---------------------------------------------------------

ReplyEnd hddV10(ReplyContext& ctx) {
  // A reply to some other command is reported as success with its request untouched.
  if (ctx.request->qxCmd != E_QX_CMD_GET_HDD_CFG) return ReplyEnd::Success;
  // The result is put in place before the length check, so a refused answer still leaves a zeroed
  // record as the event's data.
  auto* out = replaceResult(ctx.request, sizeof(tagQX_HDD_CFG));
  if (out == nullptr) return ReplyEnd::Failure;
  if (!ctx.holds(kHddReplyV10)) return replyFailed(ctx, __LINE__);
  // The record is built aside and copied only when complete, so a body that hddFromV10 refuses
  // leaves no partial list in the result.
  auto r = std::make_unique<tagQX_HDD_CFG>();
  if (hddFromV10(ctx.body, r.get()) != 0) return replyFailed(ctx, __LINE__);
  std::memcpy(out, r.get(), sizeof *r);
  return ReplyEnd::Success;
}

ReplyEnd hddV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_HDD_CFG) return ReplyEnd::Success;
  auto* out = replaceResult(ctx.request, sizeof(tagQX_HDD_CFG));
  if (out == nullptr) return ReplyEnd::Failure;
  // The list is looked up by type alone because its length varies with the number of disks. It
  // must be a whole multiple of the item size; length 0 is a valid empty list and gives iTotal 0.
  const int i = ctx.params ? cgi_param_list_find(ctx.params, ctx.paramCount, PARAM_TYPE_HDD_INFO_LIST) : -1;
  if (i < 0 || ctx.params[i].length % sizeof(HDD_INFO_PARAM) != 0 ||
      (ctx.params[i].length > 0 && ctx.params[i].data == nullptr))
    return replyFailed(ctx, __LINE__);
  const size_t n = size_t(ctx.params[i].length / sizeof(HDD_INFO_PARAM));
  std::vector<HDD_INFO_PARAM> items(n);
  if (n > 0) std::memcpy(items.data(), ctx.params[i].data, n * sizeof(HDD_INFO_PARAM));
  auto r = std::make_unique<tagQX_HDD_CFG>();
  if (hddFromV20(items.data(), n, r.get()) != 0) return replyFailed(ctx, __LINE__);
  std::memcpy(out, r.get(), sizeof *r);
  return ReplyEnd::Success;
}

// First step of a legacy user change: the device's list goes after the caller's record.
ReplyEnd userListV10(ReplyContext& ctx) {
  // Both commands send the edited list back in their next step, so they share this case.
  const uint32_t cmd = ctx.request->qxCmd;
  if (cmd != E_QX_CMD_FORCE_USER_PASSWORD && cmd != E_QX_CMD_MODIFY_USER) return ReplyEnd::Success;
  // The extra 4 bytes are the word in front of the list in the reply body, skipped again by the
  // copy below.
  if (!ctx.holds(4 + kUserListV10)) return replyFailed(ctx, __LINE__);
  // Appending, not replacing, matters: encodeUserV10 needs the caller's name and password as well
  // as the device's list.
  uint8_t* out = appendResult(ctx.request, kUserListV10);
  if (out == nullptr) return ReplyEnd::Failure;
  std::memcpy(out, ctx.body + 4, kUserListV10);
  return ReplyEnd::Success;
}

ReplyEnd abilityFirstV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_ABILITY_INFO) return ReplyEnd::Success;
  // Replacing the request data drops the caller's record and leaves an empty input with one result
  // record. Step 1 of the builder and abilitySecondV20 both check for exactly that layout.
  auto* out = replaceResult(ctx.request, sizeof(tagQX_ABILITY_INFO));
  if (out == nullptr) return ReplyEnd::Failure;
  const PARAM_DESC* d = ctx.param(PARAM_TYPE_ABILITY_INFO, sizeof(ABILITY_INFO_PARAM));
  if (d == nullptr) return replyFailed(ctx, __LINE__);
  auto p = std::make_unique<ABILITY_INFO_PARAM>();
  std::memcpy(p.get(), d->data, sizeof *p);
  tagQX_ABILITY_INFO r;
  abilityFromV20(*p, &r);
  std::memcpy(out, &r, sizeof r);
  return ReplyEnd::Success;
}

// The second answer completes the record the first one left; a device that
// cannot give it has not answered the query, so the query fails.
ReplyEnd abilitySecondV20(ReplyContext& ctx) {
  const bool done = ctx.header.rspCode == QX_STATUS_DONE;
  // For any other command answered under this message id, the status alone decides the outcome.
  if (ctx.request->qxCmd != E_QX_CMD_GET_ABILITY_INFO) return done ? ReplyEnd::Success : ReplyEnd::Failure;
  if (!done) return replyFailed(ctx, __LINE__);
  SESSION_BUF* req = ctx.request;
  // Confirms that the first answer's record is present and whole before it is read and rewritten
  // in place. A slot that still holds the caller's data has a nonzero inSize and fails here.
  if (req->data == nullptr || req->length < kDataHeader || getLE64(req->data + 8) != 0 ||
      getLE64(req->data + 16) != sizeof(tagQX_ABILITY_INFO) ||
      req->length != kDataHeader + sizeof(tagQX_ABILITY_INFO))
    return replyFailed(ctx, __LINE__);
  const PARAM_DESC* d = ctx.param(PARAM_TYPE_SUPPORT, sizeof(SUPPORT_INFO));
  if (d == nullptr) return replyFailed(ctx, __LINE__);
  SUPPORT_INFO s;
  std::memcpy(&s, d->data, sizeof s);
  tagQX_ABILITY_INFO r;
  // The existing record is loaded first because abilitySupportFromV20 sets only its own fields;
  // starting from zero would lose what the first answer supplied.
  std::memcpy(&r, req->data + kDataHeader, sizeof r);
  abilitySupportFromV20(s, &r);
  std::memcpy(req->data + kDataHeader, &r, sizeof r);
  return ReplyEnd::Success;
}

// Each row holds the generation, the message id and the case. The ability rows use the same id
// constants as the builder, so requests and replies stay paired.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 115, hddV10},
    {1, 66, userListV10},
    {2, 102, hddV20},
    {2, kAbilityFirstMsgId, abilityFirstV20},
    {2, kAbilitySecondMsgId, abilitySecondV20},
};

int sendMessage(NetMsgClient* client, const uint8_t* data, size_t length) {
  NET_MSG_DESC desc{};
  desc.queueTime = time(nullptr);
  desc.timeout = 4;
  // States the full request limit whatever the message length, so data must point into a buffer of
  // that size, as the ability builder's does.
  desc.capacity = QX_NET_MSG_REQUEST_LIMIT;
  desc.length = uint64_t(length);
  desc.data = const_cast<uint8_t*>(data);
  return client->netMsgSnd(&desc);
}

}  // namespace

// --- device forms -> records --------------------------------------------------

int hddFromV10(const uint8_t* body, tagQX_HDD_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // The count is read as signed, so a value with the top bit set is refused as negative. On
  // refusal the record stays zeroed.
  const int32_t total = getLE32s(body + 4);
  if (total < 0 || total > QX_HDD_MAX) {
    log(kModule, __func__, "Func(%s) Line(%d) disk count(%d) beyond %d", __func__, __LINE__, int(total), QX_HDD_MAX);
    return -1;
  }
  out->iTotal = total;
  // All legacy entries are copied whatever the count says, so the body must hold the full form;
  // hddV10 checks that first. Entry i starts at byte 8 + 20 * i, which puts entry 2 at byte 48.
  // This form fills no iRemainSizeM, so it stays 0.
  for (size_t i = 0; i < kHddEntriesV10; ++i) {
    const uint8_t* e = body + 8 + 20 * i;
    tagQX_HDD& h = out->hdd[i];
    h.iNumber = getLE32s(e);
    h.iCapacity = getLE32s(e + 4);
    h.bFormat = getLE32(e + 8) != 0;
    h.bMount = getLE32(e + 12) != 0;
    h.iRemainSizeG = getLE32s(e + 16);
  }
  return 0;
}

int hddFromV20(const HDD_INFO_PARAM* items, size_t count, tagQX_HDD_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // A null list is fine when the count is 0, which is what an empty vector may pass.
  if (count > 0 && items == nullptr) return -1;
  // A longer list than the record holds keeps its first 64 disks.
  const size_t n = count < QX_HDD_MAX ? count : QX_HDD_MAX;
  out->iTotal = int32_t(n);
  for (size_t i = 0; i < n; ++i) {
    tagQX_HDD& h = out->hdd[i];
    h.iNumber = items[i].number;
    h.iCapacity = items[i].capacity;
    h.bFormat = items[i].format != 0;
    h.bMount = items[i].mount != 0;
    h.iRemainSizeG = items[i].remainSize;
    h.iRemainSizeM = items[i].remainSizeM;
  }
  return 0;
}

void abilityFromV20(const ABILITY_INFO_PARAM& p, tagQX_ABILITY_INFO* out) {
  // Clearing everything also zeroes the support fields, which stay that way until the second
  // answer arrives.
  std::memset(out, 0, sizeof *out);
  copyFixedText(out->cUserName, sizeof out->cUserName, reinterpret_cast<const uint8_t*>(p.header.userName),
                sizeof p.header.userName);
  out->bRfAlarmAbility = p.alarm[ABILITY_ALARM_RF_ALARM] != 0;
  // Sub-stream recording is one flag for the whole device here, taken from the first channel's
  // row, whereas camera mode and LED state are kept per channel.
  out->bSubStreamRecord = p.record[0][ABILITY_RECORD_SUB_STREAM_RECORD] != 0;
  for (int ch = 0; ch < 32; ++ch) {
    out->bCameraMode[ch] = p.video[ch][ABILITY_VIDEO_CAMERA_MODE] != 0;
    out->bLedState[ch] = p.image[ch][ABILITY_IMAGE_LED_STATE] != 0;
  }
}

void abilitySupportFromV20(const SUPPORT_INFO& s, tagQX_ABILITY_INFO* out) {
  // Must not clear the record: it already carries the user name and the flags of the first answer.
  out->iAutoUpdate = s.autoUpdate;
  out->iPushAlarm = s.pushAlarm;
  out->iFtp = s.ftp;
  out->iFtpTest = s.ftpTest;
  out->iEmail = s.email;
  out->iWifi = s.wifi;
  out->iRecord = s.record;
  out->iWifiTest = s.wifiTest;
  out->iRtsp = s.rtsp;
  out->iOnvif = s.onvif;
}

// --- records -> device forms ----------------------------------------------------

int encodeHddInitV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (record == nullptr || size < kHddInitBodyV10) return -1;
  const tagQX_HDD_INIT_CFG r = hddInitOf(record);
  if (!hddInitCountOk(r)) return -1;
  std::memset(device, 0, kHddInitBodyV10);
  putLE32(device, uint32_t(r.iTotal));
  // Limits the loop to the ids the fixed legacy body has room for. They follow the count word, so
  // id 3 lands at byte 16.
  const int n = r.iTotal < int(kHddEntriesV10) ? r.iTotal : int(kHddEntriesV10);
  for (int i = 0; i < n; ++i) putLE32(device + 4 + 4 * size_t(i), uint32_t(r.iInitId[i]));
  return 0;
}

int encodeHddInitV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_HDD_INIT_CFG r = hddInitOf(record);
  if (!hddInitCountOk(r)) return -1;
  TiXmlElement body("body");
  TiXmlElement* list = qx_xml_add_versioned(&body, "HddInitList");
  // With iTotal 0 the list element is still sent, just without entries.
  for (int i = 0; i < r.iTotal; ++i) {
    TiXmlElement* e = list->InsertEndChild(TiXmlElement("HddInit"))->ToElement();
    add_int_to_xmlnode(e, "initId", r.iInitId[i], 0, 0);
  }
  *payload = printXml(body);
  return payload->empty() ? -1 : 0;
}

int encodeUserV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  // device must already contain the list read from the device, not a blank form. Entries of other
  // users are left exactly as they were read, so they go back unchanged.
  if (record == nullptr || device == nullptr || size != kUserListV10) return -1;
  UserCredentials u;
  if (!credentialsOf(record, &u)) return -1;
  const size_t passwordLen = strnlen(u.password, sizeof u.password);
  // The legacy field holds 15 characters; a longer password is refused, not cut.
  if (passwordLen > kUserPasswordMaxV10) {
    log(kModule, __func__, "Func(%s) Line(%d) password longer than %d characters", __func__, __LINE__,
        int(kUserPasswordMaxV10));
    return -1;
  }
  const int i = findUserEntry(device, u.name);
  // Only an existing user can be changed; an unknown name ends the command instead of adding an
  // entry.
  if (i < 0) {
    log(kModule, __func__, "Func(%s) Line(%d) no user named %.31s on the device", __func__, __LINE__, u.name);
    return -1;
  }
  uint8_t* entry = device + size_t(i) * kUserEntryV10;
  // Marks this entry as the one to modify.
  entry[kUserSetStateAtV10] = kUserSetStateModify;
  // The whole field is cleared first so no tail of the old password survives: writing "xyz" over
  // "abcdefgh" would otherwise leave "xyzdefgh".
  std::memset(entry + kUserPasswordAtV10, 0, kUserPasswordFieldV10);
  std::memcpy(entry + kUserPasswordAtV10, u.password, passwordLen);
  std::memset(&u, 0, sizeof u);
  return 0;
}

int encodeUserV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  UserCredentials u;
  if (!credentialsOf(record, &u)) return -1;
  // Builds the same document with or without the password element, so the log line below can show
  // the request while leaving the password out.
  auto document = [&](bool withPassword) {
    TiXmlElement body("body");
    TiXmlElement* list = qx_xml_add_versioned(&body, "UserList");
    TiXmlElement* user = list->InsertEndChild(TiXmlElement("User"))->ToElement();
    add_text_to_xmlnode(user, "userName", u.name, 0, 0);
    if (withPassword) add_text_to_xmlnode(user, "password", u.password, 0, 0);
    add_text_to_xmlnode(user, "userSetState", "modify", 0, 0);
    return printXml(body);
  };
  *payload = document(true);
  // The text goes through "%s" because a user name containing a percent sign would otherwise be
  // read as a format.
  log(kModule, __func__, "%s", document(false).c_str());
  std::memset(&u, 0, sizeof u);
  return payload->empty() ? -1 : 0;
}

int userExtensionV20(const uint8_t* record, EXTENSION_PARAM* ext) {
  if (record == nullptr || ext == nullptr) return -1;
  UserCredentials u;
  if (!credentialsOf(record, &u)) return -1;
  // Sets only the user name, which tells the device whose entry the message concerns; other fields
  // of ext keep the caller's values.
  std::memcpy(ext->userName, u.name, sizeof ext->userName);
  std::memset(&u, 0, sizeof u);
  return 0;
}

// Blanks the passwords in a fetched legacy user list before the slot's data go out with an event.
// It works in place, so it must run only after encodeUserV10 has finished with the list.
void scrubUserListForEvent(SESSION_BUF* slot) {
  if (slot == nullptr || slot->data == nullptr || slot->capacity < kDataHeader) return;
  if (slot->qxCmd != E_QX_CMD_FORCE_USER_PASSWORD && slot->qxCmd != E_QX_CMD_MODIFY_USER) return;
  const uint64_t inSize = getLE64(slot->data + 8);
  const uint64_t outSize = getLE64(slot->data + 16);
  // Nothing is done when no list was appended or the record is too short for a name and password.
  // The sizes are compared by subtracting from the capacity because adding them could wrap around.
  if (outSize == 0 || inSize < 64 || inSize > slot->capacity - kDataHeader ||
      outSize > slot->capacity - kDataHeader - inSize)
    return;
  uint8_t* record = slot->data + kDataHeader;
  uint8_t* list = record + inSize;
  if (outSize != kUserListV10) {
    // Not a list this side knows the shape of: none of it goes out.
    std::memset(list, 0, size_t(outSize));
    return;
  }
  char name[32];
  copyFixedText(name, sizeof name, record, 32);
  // With no name or no match this is -1, which equals no index, so every password stays blank.
  const int keep = name[0] != 0 ? findUserEntry(list, name) : -1;
  for (size_t i = 0; i < kUserEntriesV10; ++i) {
    uint8_t* password = list + i * kUserEntryV10 + kUserPasswordAtV10;
    std::memset(password, 0, kUserPasswordFieldV10);
    if (int(i) == keep) {
      // The named user's entry gets back the password from the caller's own record, not the one
      // the device sent. One too long for the legacy field is left blank.
      const size_t n = strnlen(reinterpret_cast<const char*>(record + 32), 32);
      if (n <= kUserPasswordMaxV10) std::memcpy(password, record + 32, n);
    }
  }
}

std::span<const ConfigWriteCase> storageUserWriteCases() {
  // The array is static because the returned span only points at it. Both user commands add an
  // extension naming the user; disk initialisation sets none.
  static const std::array<ConfigWriteCase, 3> kCases = [] {
    ConfigWriteCase force = configWriteCase(E_QX_CMD_FORCE_USER_PASSWORD, sizeof(tagQX_USER_PASSWORD), encodeUserV10,
                                            encodeUserV20);
    force.extensionV20 = userExtensionV20;
    ConfigWriteCase modify = configWriteCase(E_QX_CMD_MODIFY_USER, sizeof(tagQX_USER), encodeUserV10, encodeUserV20);
    modify.extensionV20 = userExtensionV20;
    return std::array<ConfigWriteCase, 3>{
        configWriteCase(E_QX_CMD_INIT_HDD, sizeof(tagQX_HDD_INIT_CFG), encodeHddInitV10, encodeHddInitV20), force,
        modify};
  }();
  return kCases;
}

std::span<const ReplyCaseRow> storageUserReplyCases() { return kReplyCases; }

}  // namespace qx

// Runs once per step: step 2 sends the first query with the user name and the wanted abilities,
// step 1 the second query. Any other step leaves n at -1 and is refused.
int _QX_GetAbilityContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  constexpr size_t kRecord = sizeof(tagQX_ABILITY_INFO);
  auto refused = [&](int line) {
    qx::log(qx::kModule, "_QX_GetAbilityContinueV20",
            "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.", "_QX_GetAbilityContinueV20", line,
            (void*)client);
    return -1;
  };
  // At least a full header must be present before the two sizes are read from it.
  if (client == nullptr || slot == nullptr || slot->data == nullptr || slot->length < qx::kDataHeader ||
      slot->length > slot->capacity)
    return refused(__LINE__);
  const uint64_t inSize = qx::getLE64(slot->data + 8);
  const uint64_t outSize = qx::getLE64(slot->data + 16);
  std::vector<uint8_t> message(QX_NET_MSG_REQUEST_LIMIT, 0);
  int n = -1;
  if (slot->step == 2) {
    // Only the first 32 bytes are used, as the user name, but the input must still be a full
    // ability record.
    if (inSize != kRecord || slot->length < qx::kDataHeader + kRecord) return refused(__LINE__);
    EXTENSION_PARAM e = qx_extension_empty();
    qx::copyFixedText(e.userName, sizeof e.userName, slot->data + qx::kDataHeader, 32);
    std::strncpy(e.token, qx::kAbilityToken, sizeof e.token - 1);
    std::string ext;
    if (cgi_extension_s2x(e, &ext) != 0) return refused(__LINE__);
    n = qx::writeMessageV20(message.data(), message.size(), qx::kAbilityFirstMsgId, slot->handle, ext, nullptr, 0);
  } else if (slot->step == 1) {
    // This layout exists only after abilityFirstV20 has stored its record, so the second query
    // cannot go out ahead of the first answer.
    if (inSize != 0 || outSize != kRecord) return refused(__LINE__);
    n = qx::writeMessageV20(message.data(), message.size(), qx::kAbilitySecondMsgId, slot->handle, {}, nullptr, 0);
  }
  // n is tested before the cast, since -1 as size_t would become a huge length.
  if (n < 0 || qx::sendMessage(client, message.data(), size_t(n)) < 0) return refused(__LINE__);
  // The step drops only after a successful send, so a refused call leaves the slot at the same
  // step.
  slot->step--;
  return 0;
}
