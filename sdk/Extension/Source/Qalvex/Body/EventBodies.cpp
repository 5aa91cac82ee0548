/*
 * Turns the device's XML reports into fixed-layout records and hands them to param_buf_append
 * under their type number. Each cgi_ reader checks its arguments, starts from a cleared record,
 * walks the child elements once and appends only after the whole walk succeeded. The defaults take
 * part in the argument check alone and never fill a field. A child counts when its name is a
 * prefix of the key, so the order of the tests matters where one key begins another.
 */
#include "Body/EventBodies.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "Body/BodyValues.h"
#include "Body/XmlChild.h"

namespace {

// The text of a child within maxChars, or "" when it has none or is longer.
void shortText(char* dst, int maxChars, const TiXmlElement* c) {
  // dst needs room for maxChars characters and a NUL, as in the calls with 33 and 32 or 65 and 64.
  // A failed read becomes an empty text, so it does not fail the caller.
  if (body_read_short_text(dst, maxChars, c) != 0) dst[0] = 0;
}

// Tries word at every position of text, ignoring case. strncasecmp stops at the NUL of text, so a
// start near the end reads no further.
bool containsNoCase(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p != 0; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

}  // namespace

int cgi_heart_beat_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  if (element->FirstChildElement() == nullptr) return -1;
  HEART_BEAT_INFO r{};
  // sec and usec must both be present, while size may be missing and then stays 0. The flags tell
  // a missing child from one that holds 0.
  bool sec = false, usec = false;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int v = 0;
    if (qx_name_is_prefix(n, "size")) {
      if (body_read_int_range(&v, c, 0, INT_MAX) != 0) return -1;
      r.size = v;
    } else if (qx_name_is_prefix(n, "sec")) {
      if (body_read_int_range(&v, c, 0, INT_MAX) != 0) return -1;
      r.sec = v;
      sec = true;
    } else if (qx_name_is_prefix(n, "usec")) {
      if (get_int_from_xmlnode(&v, c, nullptr) != 0) return -1;
      // Going through uint32_t keeps the upper half zero: a value read as -1 is stored as
      // 4294967295.
      r.usec = int64_t(uint32_t(v));
      usec = true;
    }
  }
  if (!sec || !usec) return -1;
  return param_buf_append(buffer, PARAM_TYPE_HEART_BEAT, &r, sizeof r, out);
}

int get_channel_info_from_xmlnode(CHANNEL_INFO_ENTRY* entry, const TiXmlElement* element, const char* expectedName) {
  if (entry == nullptr || element == nullptr) return -1;
  if (expectedName != nullptr && !qx_element_named(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    if (qx_name_is_prefix(n, "channelId")) {
      if (get_int_from_xmlnode(&entry->channelId, c, nullptr) != 0) return -1;
    } else if (qx_name_is_prefix(n, "state")) {
      char text[33];
      // A shortened word such as "conn" counts as "connect". An empty, too long or unknown text
      // leaves state as it was and does not fail the entry.
      shortText(text, 32, c);
      // Over the text's own length: "disconnect" is tried first, since "dis" would not match "connect".
      if (text[0] != 0 && strncasecmp(text, "disconnect", std::strlen(text)) == 0) entry->state = 0;
      else if (text[0] != 0 && strncasecmp(text, "connect", std::strlen(text)) == 0) entry->state = 1;
    } else if (qx_name_is_prefix(n, "changed")) {
      if (get_int_from_xmlnode(&entry->changed, c, nullptr) != 0) return -1;
    } else if (qx_name_is_prefix(n, "streamSupport")) {
      char text[65];
      shortText(text, 64, c);
      // The words are looked for anywhere in the text, so "mainStream,subStream" sets two flags.
      // Flags are only set here, never cleared, which is why the entry must come in zeroed.
      if (containsNoCase(text, "mainStream")) entry->mainStream = 1;
      if (containsNoCase(text, "subStream")) entry->subStream = 1;
      if (containsNoCase(text, "externStream")) entry->externStream = 1;
    }
  }
  return 0;
}

int cgi_channel_info_list_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                              PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  CHANNEL_INFO_LIST list;
  std::memset(&list, 0, sizeof list);
  // 0 is a real channel number, so unused entries are marked with -1 before the items are read.
  for (CHANNEL_INFO_ENTRY& e : list.entries) e.channelId = -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "ChannelInfo")) continue;
    CHANNEL_INFO_ENTRY e{};
    // One item with a bad number fails the whole list, and nothing is appended.
    if (get_channel_info_from_xmlnode(&e, c, nullptr) != 0) return -1;
    // The channel number is the index. An item outside 0 to 63 is dropped without an error, and a
    // second item for the same channel replaces the first.
    if (e.channelId >= 0 && e.channelId < CHANNEL_INFO_ENTRIES) list.entries[e.channelId] = e;
  }
  return param_buf_append(buffer, PARAM_TYPE_CHANNEL_INFO_LIST, &list, sizeof list, out);
}

int cgi_push_rsp_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                          PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PUSH_RSP_INFO r;
  std::memset(&r, 0, sizeof r);
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    // "uid" has to be tested before "uidKey": the name "uid" is also a prefix of "uidKey" and
    // would otherwise land in the key field.
    if (qx_name_is_prefix(n, "registerHandle")) rc = get_int_from_xmlnode(&r.registerHandle, c, nullptr);
    else if (qx_name_is_prefix(n, "uid")) rc = get_string_from_xmlnode(r.uid, sizeof r.uid, c, nullptr);
    else if (qx_name_is_prefix(n, "uidKey")) rc = get_string_from_xmlnode(r.uidKey, sizeof r.uidKey, c, nullptr);
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_PUSH_RSP_INFO, &r, sizeof r, out);
}

int cgi_push_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  PUSH_INFO_RECORD r;
  // Both texts are optional, and a missing one stays empty.
  std::memset(&r, 0, sizeof r);
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "token")) rc = get_string_from_xmlnode(r.token, sizeof r.token, c, nullptr);
    else if (qx_name_is_prefix(n, "phoneType")) rc = get_string_from_xmlnode(r.phoneType, sizeof r.phoneType, c, nullptr);
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_PUSH_INFO, &r, sizeof r, out);
}
