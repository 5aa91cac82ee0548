// AbilityInfo (per module and channel, what the logged-in user may do) and
// AbilitySupport (which modules exist).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "Body/AbilityBodies.h"
#include "QXConfigRecords.h"
#include "Body/BodyFields.h"
#include "Body/BodyValues.h"
#include "Body/XmlChild.h"

namespace {

// A word's position in these lists is the index of its value in the record's array. Inserting or
// reordering words therefore changes which permission a stored value stands for, and the record's
// array must have the same length.
const char* const kSystem[] = {"general", "norm",   "version",     "uid",     "autoReboot", "restore",
                               "reboot",  "shutdown", "dst",       "log",     "output",     "performance",
                               "upgrade", "export", "import",      "bootPwd"};
const char* const kStreaming[] = {"preview", "compress", "snap", "rtsp", "streamTable"};
const char* const kRecord[] = {"download", "fileFind", "manualRecord", "recordCfg", "recordSchedule",
                               "subStreamRecord"};
const char* const kNetwork[] = {"port", "dns",  "email", "ftp", "ftpSchedule", "ipFilter",  "3g",
                                "localLink", "pppoe", "upnp", "wifi", "ntp", "netStatus", "push"};
const char* const kPtz[] = {"control", "preset", "cruise", "track", "decoder", "ptzInfo"};
const char* const kIo[] = {"manualAlarm", "ioAlarmIn", "ioAlarmOut"};
const char* const kAlarm[] = {"hddFull", "hddError", "disconnect", "ipConflict", "rfAlarm"};
const char* const kAlarmChannel[] = {"motion", "videoLost", "hide", "smart"};
const char* const kImage[] = {"ispBasic", "ispAdvance", "ledState"};
const char* const kVideo[] = {"osdName", "osdTime", "shelter", "cameraMode"};
const char* const kAudio[] = {"talk"};
const char* const kSecurity[] = {"user", "userOnline", "bootPwd"};
const char* const kReplay[] = {"replay", "seek"};
const char* const kDisk[] = {"format", "hddCfg", "hddInit"};

// Ties a word list to the place of its values inside ABILITY_INFO_PARAM, so one set of functions
// can read and write all the modules.
struct ItemTable {
  const char* const* names;
  int count;
  size_t offset;  // of the item array (channel 0's for a per-channel table)
};

struct Module {
  const char* element;
  ItemTable device;   // count 0: the module has no device-wide items
  ItemTable channel;  // count 0: the module has no per-channel items
};

// The count comes from the word list itself, so the two cannot drift apart; the field's size in
// the record is not checked here.
#define ITEMS(names, field) {names, int(std::size(names)), offsetof(ABILITY_INFO_PARAM, field)}
constexpr ItemTable kNone = {nullptr, 0, 0};

// The row number is also the index into header.module and matches the flag numbers in kSupport, so
// rows must keep this order. "alarm" is the one module with both device-wide and per-channel
// items.
const Module kModules[ABILITY_MODULE_COUNT] = {
    {"system", ITEMS(kSystem, system), kNone},
    {"streaming", kNone, ITEMS(kStreaming, streaming)},
    {"record", kNone, ITEMS(kRecord, record)},
    {"network", ITEMS(kNetwork, network), kNone},
    {"PTZ", ITEMS(kPtz, ptz), kNone},
    {"IO", ITEMS(kIo, io), kNone},
    {"alarm", ITEMS(kAlarm, alarm), ITEMS(kAlarmChannel, alarmChannel)},
    {"image", kNone, ITEMS(kImage, image)},
    {"video", kNone, ITEMS(kVideo, video)},
    {"audio", ITEMS(kAudio, audio), kNone},
    {"security", ITEMS(kSecurity, security), kNone},
    {"replay", kNone, ITEMS(kReplay, replay)},
    {"disk", ITEMS(kDisk, disk), kNone},
};

// Per-channel values lie channel after channel, count values each. For the four alarm channel
// words, channel 2 starts 2 x 4 = 8 values past the offset. Neither channel nor count is checked
// here; callers keep channel within 0 to ABILITY_CHANNELS - 1.
uint32_t* items(ABILITY_INFO_PARAM* r, const ItemTable& t, int channel) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(r) + t.offset) + size_t(channel) * size_t(t.count);
}

// The cast matters because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when `needle` occurs in `text` (case-insensitive) at the start of a word.
bool hasWordStart(const char* text, const char* needle) {
  const size_t n = std::strlen(needle);
  for (const char* p = text; *p != '\0'; ++p) {
    // A position that follows a word character is inside a word and is skipped, so "port_rw" is
    // not found in "export_rw". The end of the match is not tested.
    if (p != text && wordChar(p[-1])) continue;
    if (strncasecmp(p, needle, n) == 0) return true;
  }
  return false;
}

// Collects the children first and applies the value after the loop, so channelId may come before
// or after abilityValue. The channel stays -1 when no channelId is given, which selects the
// device-wide items.
int applySubModule(ABILITY_INFO_PARAM* r, const Module& m, const TiXmlElement* sub) {
  int channel = -1;
  bool haveValue = false;
  char value[512];
  for (const TiXmlElement* c = sub->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    if (qx_name_is_prefix(n, "channelId")) {
      if (body_read_int_range(&channel, c, 0, ABILITY_CHANNELS - 1) != 0) return -1;
    } else if (qx_name_is_prefix(n, "abilityValue")) {
      // 511 characters plus the terminator fill the 512-byte buffer.
      if (body_read_short_text(value, 511, c) != 0) return -1;
      haveValue = true;
    }
  }
  // A subModule without an abilityValue is accepted and changes nothing.
  if (!haveValue) return 0;
  if (channel >= 0) {
    // A count of 0 means the module has no items of this kind; such a subModule is ignored instead
    // of failing the whole element.
    if (m.channel.count > 0) ability_apply_items(items(r, m.channel, channel), m.channel.names, m.channel.count, value);
  } else if (m.device.count > 0) {
    ability_apply_items(items(r, m.device, 0), m.device.names, m.device.count, value);
  }
  return 0;
}

// Builds a list such as "general_ro, norm_rw" from the values. The text must have room for 512
// bytes, the capacity passed below. Items without read or read-write permission add nothing, so an
// empty text means there is nothing to report.
int writeItems(char* text, const uint32_t* values, const ItemTable& t) {
  text[0] = '\0';
  for (int i = 0; i < t.count; ++i)
    if (add_ability_item_to_text(text, 512, t.names[i], values[i], text[0] == '\0') < 0) return -1;
  return 0;
}

// A negative channel leaves out channelId, which applySubModule reads back as device-wide.
// InsertEndChild stores a clone, so the local element may go out of scope, but it has to be filled
// before the insertion.
int addSubModule(TiXmlElement* module, int channel, const char* text) {
  TiXmlElement sub("subModule");
  int rc = 0;
  if (channel >= 0) rc |= add_int_to_xmlnode(&sub, "channelId", channel, 0, 0);
  rc |= add_text_to_xmlnode(&sub, "abilityValue", text, 0, 0);
  if (module->InsertEndChild(sub) == nullptr) rc = -1;
  return rc;
}

// userName, then the thirteen module flags.
#define MODULE_FLAG(i, name) {name, BODY_FIELD_FLAG, offsetof(ABILITY_SUPPORT_PARAM, module) + 4 * (i), 0, 1}
// Reader and writer of AbilitySupport share this table, so a field added here takes effect in both
// directions. Flag i sits 4 x i bytes into module and belongs to row i of kModules.
const BodyField kSupport[] = {
    {"userName", BODY_FIELD_TEXT, offsetof(ABILITY_SUPPORT_PARAM, userName), 0, 31},
    MODULE_FLAG(0, "system"),   MODULE_FLAG(1, "streaming"), MODULE_FLAG(2, "record"),  MODULE_FLAG(3, "network"),
    MODULE_FLAG(4, "PTZ"),      MODULE_FLAG(5, "IO"),        MODULE_FLAG(6, "alarm"),   MODULE_FLAG(7, "image"),
    MODULE_FLAG(8, "video"),    MODULE_FLAG(9, "audio"),     MODULE_FLAG(10, "security"),
    MODULE_FLAG(11, "replay"),  MODULE_FLAG(12, "disk"),
};

}  // namespace

// Items the text does not mention keep their values. The suffixes are tried in table order, not in
// text order, so when an item appears with several, the last one in the table wins: "snap_rw,
// snap_ro" ends as read-write.
void ability_apply_items(uint32_t* values, const char* const* names, int count, const char* text) {
  if (values == nullptr || names == nullptr || text == nullptr) return;
  static const struct {
    const char* suffix;
    uint32_t value;
  } kSuffixes[] = {{"_ro", QX_PERMISSION_READ}, {"_rw", QX_PERMISSION_READ_WRITE}, {"_del", QX_PERMISSION_ABSENT}};
  char needle[64];
  for (int i = 0; i < count; ++i) {
    for (const auto& s : kSuffixes) {
      // Searching for name and suffix together keeps a short name from matching a longer one:
      // "user_rw" does not occur in "userOnline_rw".
      std::snprintf(needle, sizeof needle, "%s%s", names[i], s.suffix);
      if (hasWordStart(text, needle)) values[i] = s.value;
    }
  }
}

// Returns 1 when the item was appended, 0 when its value has no suffix to write and -1 for bad
// arguments or lack of room. The text is unchanged in the last two cases.
int add_ability_item_to_text(char* text, int capacity, const char* item, uint32_t value, int firstItem) {
  if (text == nullptr || item == nullptr || capacity < 1) return -1;
  const char* suffix = value == QX_PERMISSION_READ ? "_ro" : value == QX_PERMISSION_READ_WRITE ? "_rw" : nullptr;
  if (suffix == nullptr) return 0;
  const size_t used = strnlen(text, size_t(capacity));
  // The text is held to 510 characters even when the buffer could take more.
  const size_t limit = std::min<size_t>(510, size_t(capacity) - 1);
  const size_t add = (firstItem ? 0 : 2) + std::strlen(item) + std::strlen(suffix);
  // The first test must come before the subtraction, which would wrap for unsigned sizes. With 500
  // characters used, ", preview_ro" needs 12 and only 10 are left, so the item is refused whole
  // instead of being cut.
  if (used > limit || add > limit - used) return -1;
  std::snprintf(text + used, size_t(capacity) - used, "%s%s%s", firstItem ? "" : ", ", item, suffix);
  return 1;
}

// Applies the subModule children in document order, so a later one overrides an earlier one for
// the same item. A failure leaves the changes already made in the record.
int get_sub_module_from_xmlnode(ABILITY_INFO_PARAM* record, int module, const TiXmlElement* element) {
  if (record == nullptr || element == nullptr || module < 0 || module >= ABILITY_MODULE_COUNT) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "subModule")) continue;
    if (applySubModule(record, kModules[module], c) != 0) return -1;
  }
  return 0;
}

// Each child goes to the first module whose name matches, and children that match none are
// skipped, so unknown modules do not fail the element.
int get_ability_modules_from_xmlnode(ABILITY_INFO_PARAM* record, const TiXmlElement* element) {
  if (record == nullptr || element == nullptr) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    for (int m = 0; m < ABILITY_MODULE_COUNT; ++m) {
      if (!qx_name_is_prefix(c->Value(), kModules[m].element)) continue;
      if (get_sub_module_from_xmlnode(record, m, c) != 0) return -1;
      break;
    }
  }
  return 0;
}

int cgi_ability_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) {
    BODY_LOG_FAIL("cgi_ability_info_x2s");
    return -1;
  }
  // Large enough to keep off the receive thread's stack.
  auto r = std::make_unique<ABILITY_INFO_PARAM>();
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_ABILITY_INFO, r.get(), sizeof *r);
  // The append runs after a successful parse, so a bad element adds no record to the buffer.
  if (get_ability_modules_from_xmlnode(r.get(), element) != 0 ||
      param_buf_append(buffer, PARAM_TYPE_ABILITY_INFO, r.get(), sizeof *r, out) != 0) {
    BODY_LOG_FAIL("cgi_ability_info_x2s");
    return -1;
  }
  return 0;
}

int cgi_ability_info_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  auto r = std::make_unique<ABILITY_INFO_PARAM>();
  if (parent == nullptr || body_record_from_desc(desc, r.get(), sizeof *r) != 0) return -1;
  auto root = body_new_root("AbilityInfo");
  if (body_write_fixed_text(root.get(), "userName", r->header.userName, sizeof r->header.userName) != 0) return -1;
  char text[512];
  for (int m = 0; m < ABILITY_MODULE_COUNT; ++m) {
    // The header flag decides whether a module is written; its item values are not looked at
    // unless the flag is exactly 1.
    if (r->header.module[m] != 1) continue;
    const Module& mod = kModules[m];
    TiXmlElement module(mod.element);
    if (mod.device.count > 0) {
      if (writeItems(text, items(r.get(), mod.device, 0), mod.device) != 0) return -1;
      if (text[0] != '\0' && addSubModule(&module, -1, text) != 0) return -1;
    }
    if (mod.channel.count > 0) {
      // Each channel with at least one readable item gets its own subModule; the others are left
      // out.
      for (int ch = 0; ch < ABILITY_CHANNELS; ++ch) {
        if (writeItems(text, items(r.get(), mod.channel, ch), mod.channel) != 0) return -1;
        if (text[0] != '\0' && addSubModule(&module, ch, text) != 0) return -1;
      }
    }
    // A module that ended up without a subModule is dropped instead of being written as an empty
    // element.
    if (module.FirstChild() != nullptr && root->InsertEndChild(module) == nullptr) return -1;
  }
  // The tree is attached to parent as the last step, so the earlier error returns leave parent
  // unchanged.
  return body_link_root(parent, std::move(root));
}

int get_ability_support_from_xmlnode(ABILITY_SUPPORT_PARAM* record, const TiXmlElement* element) {
  if (body_read_fields(record, kSupport, int(std::size(kSupport)), element) != 0) {
    BODY_LOG_FAIL("get_ability_support_from_xmlnode");
    return -1;
  }
  return 0;
}

int cgi_ability_support_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                            PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) {
    BODY_LOG_FAIL("cgi_ability_support_x2s");
    return -1;
  }
  ABILITY_SUPPORT_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_ABILITY_SUPPORT, &r, sizeof r);
  // Returning here keeps a partly read record out of the buffer.
  if (get_ability_support_from_xmlnode(&r, element) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_ABILITY_SUPPORT, &r, sizeof r, out);
}

int cgi_ability_support_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  ABILITY_SUPPORT_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("AbilitySupport");
  if (body_write_fields(root.get(), &r, kSupport, int(std::size(kSupport))) != 0) return -1;
  return body_link_root(parent, std::move(root));
}
