// The DeviceInfo element (the login needs it) and the resolution child that
// the encode tables and the display output share with it.
#include <climits>
#include <cstring>

#include "Body/BodyValues.h"
#include "Body/KeywordTables.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// In the record a device type is its position plus 1 ("dvr" 1, "nvr" 3), while kPtzModes and
// kNorms are stored as the plain position. New words belong at the end, or the stored numbers
// change meaning.
const char* const kDeviceTypes[] = {"dvr", "ipc", "nvr", "wifi_ipc", "wifi_nvr", "nxp_ipc", "wifi_solo_ipc"};
const char* const kPtzModes[] = {"none", "af", "ptz", "pt"};
const char* const kNorms[] = {"PAL", "NTSC"};
constexpr int kDefaultDeviceType = 2;  // an IP camera

// Reads an enumeration text of DeviceInfo. The login cannot go on without
// DeviceInfo, so a text this version does not know (a newer firmware's word,
// or one longer than any known word) must not fail the element: -1 tells the
// caller to keep its value.
int readKeyword(const TiXmlElement* child, const char* const* words, int count) {
  // The longest known word, "wifi_solo_ipc", has 13 characters and fits the limit of 15.
  char text[16];
  if (body_read_short_text(text, 15, child) != 0) return -1;
  return body_keyword_index(text, words, count);
}

// Decodes into a local and stores it after success, so a word that cannot be read leaves the
// caller's language as it was.
int readLanguage(const TiXmlElement* child, uint32_t* language) {
  char text[16];
  uint32_t code = 0;
  if (body_read_short_text(text, 15, child) != 0 || text_to_language(&code, text) != 0) return -1;
  *language = code;
  return 0;
}

// Works like readLanguage: format is written once the text has been understood and is untouched on
// -1.
int readDateFormat(const TiXmlElement* child, uint32_t* format) {
  char text[16];
  uint32_t code = 0;
  if (body_read_short_text(text, 15, child) != 0 || text_to_date_format(&code, text) != 0) return -1;
  *format = code;
  return 0;
}

}  // namespace

// A null expectedName skips the name check, for callers that have already matched the element. A
// missing width or height keeps its earlier value; 0 or a negative number fails. If height fails
// after width was read, target already holds the new width.
int get_resolution_from_xmlnode(RESOLUTION_PARAM* target, const TiXmlElement* element, const char* expectedName) {
  if (target == nullptr || element == nullptr) return -1;
  if (expectedName != nullptr && !qx_name_is_prefix(element->Value(), expectedName)) return -1;
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "width")) rc = body_read_int_range(&target->width, c, 1, INT_MAX);
    else if (qx_name_is_prefix(n, "height")) rc = body_read_int_range(&target->height, c, 1, INT_MAX);
    if (rc != 0) return -1;
  }
  return 0;
}

// Counts, flags, versions and texts that cannot be read fail the element, whereas unknown words
// for type, language, ptzMode, norm and osdFormat are tolerated. Children that are not listed are
// skipped, and missing ones keep what cgi_codec_start_record put in the record.
int cgi_device_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  DEVICE_INFO_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_DEVICE_INFO, &r, sizeof r);

  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "firmVersion")) {
      rc = body_read_param_text(&r.firmVersion, c);
    } else if (qx_name_is_prefix(n, "IOInputPortNum")) {
      rc = body_read_int_range(&r.IOInputPortNum, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "IOOutputPortNum")) {
      rc = body_read_int_range(&r.IOOutputPortNum, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "diskNum")) {
      rc = body_read_int_range(&r.diskNum, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "type")) {
      const int i = readKeyword(c, kDeviceTypes, 7);
      // Unlike the other words, an unknown type does not keep the earlier value but is set to 2.
      // "wifi_ipc" is at position 3 and is stored as 4.
      r.type = uint32_t(i < 0 ? kDefaultDeviceType : i + 1);
    } else if (qx_name_is_prefix(n, "channelNum")) {
      rc = body_read_int_range(&r.channelNum, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "audioNum")) {
      rc = body_read_int_range(&r.audioNum, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "resolution")) {
      rc = get_resolution_from_xmlnode(&r.resolution, c, nullptr);
    } else if (qx_name_is_prefix(n, "language")) {
      // The failure is logged, but rc stays 0 so that the loop goes on with the remaining
      // children.
      if (readLanguage(c, &r.language) != 0) BODY_LOG_FAIL("cgi_device_info_x2s");
    } else if (qx_name_is_prefix(n, "sdCard")) {
      rc = body_read_flag(&r.sdCard, c);
    } else if (qx_name_is_prefix(n, "ptzMode")) {
      const int i = readKeyword(c, kPtzModes, 4);
      if (i < 0) BODY_LOG_FAIL("cgi_device_info_x2s");
      else r.ptzMode = uint32_t(i);
    } else if (qx_name_is_prefix(n, "typeInfo")) {
      rc = body_read_param_text(&r.typeInfo, c);
    } else if (qx_name_is_prefix(n, "softVer")) {
      rc = get_int_from_xmlnode(&r.softVer, c, nullptr);
    } else if (qx_name_is_prefix(n, "hardVer")) {
      rc = get_int_from_xmlnode(&r.hardVer, c, nullptr);
    } else if (qx_name_is_prefix(n, "panelVer")) {
      rc = get_int_from_xmlnode(&r.panelVer, c, nullptr);
    } else if (qx_name_is_prefix(n, "norm")) {
      const int i = readKeyword(c, kNorms, 2);
      // An unknown norm keeps the record's value and, unlike ptzMode, is not logged.
      if (i >= 0) r.norm = uint32_t(i);
    } else if (qx_name_is_prefix(n, "osdFormat")) {
      if (readDateFormat(c, &r.osdFormat) != 0) BODY_LOG_FAIL("cgi_device_info_x2s");
    } else if (qx_name_is_prefix(n, "B485")) {
      rc = body_read_flag(&r.B485, c);
    }
    // Leaving here means no record is appended, even if earlier children were read.
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_DEVICE_INFO, &r, sizeof r, out);
}

// The counterpart of the reader. When flag is 1 the resolution name is left out; flag is also
// passed on with ipChannel and the hdChannel values.
int cgi_device_info_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  DEVICE_INFO_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  char language[16], osdFormat[16];
  // The writer is stricter than the reader: a language or date format code without a text fails
  // the whole element, before any XML is built.
  if (language_to_text(int(r.language), language, sizeof language) != 0) return -1;
  if (date_format_to_text(int(r.osdFormat), osdFormat, sizeof osdFormat) != 0) return -1;
  const char* type = "ipc";
  // Undoes the reader's plus 1, so type 7 gives kDeviceTypes[6], "wifi_solo_ipc". The range check
  // protects the index, and 0 or anything above 7 is written as "ipc".
  if (r.type >= 1 && r.type <= 7 && r.type != 2) type = kDeviceTypes[r.type - 1];
  // Modes past the end of the table become "none" instead of indexing outside it.
  const char* ptzMode = r.ptzMode <= 3 ? kPtzModes[r.ptzMode] : "none";

  auto root = body_new_root("DeviceInfo");
  TiXmlElement* e = root.get();
  // Results are OR-ed into rc, so one failure stays visible however many later calls succeed, and
  // a single test at the end is enough.
  int rc = body_write_param_text(e, "firmVersion", r.firmVersion);
  rc |= add_int_to_xmlnode(e, "IOInputPortNum", r.IOInputPortNum, 0, 0);
  rc |= add_int_to_xmlnode(e, "IOOutputPortNum", r.IOOutputPortNum, 0, 0);
  rc |= add_int_to_xmlnode(e, "diskNum", r.diskNum, 0, 0);
  rc |= add_text_to_xmlnode(e, "type", type, 0, 0);
  rc |= add_int_to_xmlnode(e, "channelNum", r.channelNum, 0, 0);
  rc |= add_int_to_xmlnode(e, "audioNum", r.audioNum, 0, 0);
  rc |= add_int_to_xmlnode(e, "ipChannel", r.ipChannel, 1, flag);

  TiXmlElement resolution("resolution");
  if (flag != 1) rc |= body_write_fixed_text(&resolution, "resolutionName", r.resolution.name, sizeof r.resolution.name);
  rc |= add_int_to_xmlnode(&resolution, "width", r.resolution.width, 0, 0);
  rc |= add_int_to_xmlnode(&resolution, "height", r.resolution.height, 0, 0);
  // The element is cloned on insertion, so its children have to be added before this point.
  if (e->InsertEndChild(resolution) == nullptr) rc = -1;

  rc |= add_text_to_xmlnode(e, "language", language, 0, 0);
  rc |= add_uint_to_xmlnode(e, "sdCard", r.sdCard, 0, 0);
  rc |= add_text_to_xmlnode(e, "ptzMode", ptzMode, 0, 0);
  rc |= body_write_param_text(e, "typeInfo", r.typeInfo);
  rc |= add_int_to_xmlnode(e, "softVer", r.softVer, 0, 0);
  rc |= add_int_to_xmlnode(e, "hardVer", r.hardVer, 0, 0);
  rc |= add_int_to_xmlnode(e, "panelVer", r.panelVer, 0, 0);
  static const char* const kHd[] = {"hdChannel1", "hdChannel2", "hdChannel3", "hdChannel4"};
  for (int i = 0; i < 4; ++i) rc |= add_int_to_xmlnode(e, kHd[i], r.hdChannel[i], 1, flag);
  // Norm values other than 1 are written as "PAL".
  rc |= add_text_to_xmlnode(e, "norm", r.norm == 1 ? "NTSC" : "PAL", 0, 0);
  rc |= add_text_to_xmlnode(e, "osdFormat", osdFormat, 0, 0);
  rc |= add_uint_to_xmlnode(e, "B485", r.B485, 0, 0);
  // Testing before the link means a failed child leaves parent without a partial DeviceInfo.
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}
