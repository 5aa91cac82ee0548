// Stream information: what each stream of a group of channels can be set to.
// The StreamInfoList element reads its items with these.
#include <strings.h>

#include <climits>

#include "Body/BodyValues.h"
#include "Body/IntListText.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// The unknown value lies outside the real codes, so a table without a type is not taken for the
// main stream, whose code is 0.
enum { kMainStream = 0, kSubStream = 1, kUnknownStream = -1 };

// A word that is not in the list is no error: the type becomes kUnknownStream and the call still
// returns 0. Only a text that cannot be read fails.
int streamType(const TiXmlElement* child, int* type) {
  static const struct {
    const char* word;
    int type;
  } kTypes[] = {{"mainStream", 0}, {"subStream", 1}, {"mobileStream", 2}, {"externStream", 4}};
  char text[32];
  if (body_read_short_text(text, 31, child) != 0) return -1;
  *type = kUnknownStream;
  for (const auto& t : kTypes)
    if (strcasecmp(text, t.word) == 0) *type = t.type;
  return 0;
}

// Reduces the list parser's result to 0 or -1, so the number of values found is not passed on.
// count limits how many go into table.
int readRateTable(const TiXmlElement* child, int32_t* table, int count) {
  char text[128];
  if (body_read_short_text(text, 127, child) != 0) return -1;
  return text_to_int_list(text, table, count, 0) < 0 ? -1 : 0;
}

bool nameOk(const TiXmlElement* element, const char* expectedName) {
  return expectedName == nullptr || qx_name_is_prefix(element->Value(), expectedName);
}

}  // namespace

// Collects everything in a local record, because the type may come after the values it belongs to.
// The target changes only at the end, as a whole: members without a child become 0, and a second
// table for the same stream replaces the first. Tables for other streams are dropped, yet a bad
// value in them still fails the element.
int get_encode_table_from_xmlnode(STREAM_INFO* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  ENCODE_TABLE_PARAM p{};
  int type = kUnknownStream;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "type")) rc = streamType(c, &type);
    else if (qx_name_is_prefix(n, "resolution")) rc = get_resolution_from_xmlnode(&p.resolution, c, nullptr);
    else if (qx_name_is_prefix(n, "defaultFramerate")) rc = body_read_int_range(&p.defaultFramerate, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "defaultBitrate")) rc = body_read_int_range(&p.defaultBitrate, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "framerateTable")) rc = readRateTable(c, p.framerateTable, 25);
    else if (qx_name_is_prefix(n, "bitrateTable")) rc = readRateTable(c, p.bitrateTable, 16);
    if (rc != 0) return -1;
  }
  // Only the main and the sub stream have a place in the record.
  if (type == kMainStream) target->mainStream = p;
  else if (type == kSubStream) target->subStream = p;
  return 0;
}

// Writes into target directly, so the channel bits or a stream already read stay there when a
// later child fails. Streams without a table keep their previous content.
int get_stream_info_from_xmlnode(STREAM_INFO* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr || !nameOk(element, expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelBits")) rc = get_int_from_xmlnode(&target->channelBits, c, nullptr);
    else if (qx_name_is_prefix(n, "encodeTable")) rc = get_encode_table_from_xmlnode(target, c, nullptr);
    if (rc != 0) return -1;
  }
  return 0;
}
