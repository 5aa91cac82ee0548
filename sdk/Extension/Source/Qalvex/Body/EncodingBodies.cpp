// Encoding and recording elements.
#include "Body/EncodingBodies.h"

#include <climits>
#include <cstring>
#include <strings.h>
#include <iterator>

#include "Body/BodyFields.h"
#include "Body/BodyValues.h"
#include "Body/TimeBlock.h"
#include "Body/XmlChild.h"

namespace {

constexpr uint32_t kScheduleNone = QX_SCHEDULE_NONE;
// The index is the stored profile code: "baseLine" is 1, "high" 2 and "main" 3. Both conversion
// functions below use this order, so moving a word changes the meaning of stored records.
const char* const kProfiles[] = {"default", "baseLine", "high", "main"};

// "cbr" is the only constant-bit-rate word; the devices write "vbr" otherwise.
int readEncoderType(uint32_t* out, const TiXmlElement* e) {
  // Room for 31 characters and the terminator. A text that cannot be read is an error, while a
  // readable word other than "cbr" counts as 0.
  char text[32];
  if (get_string_from_xmlnode(text, sizeof text, e, nullptr) != 0) return -1;
  *out = strcasecmp(text, "cbr") == 0 ? 1u : 0u;
  return 0;
}

// Writes directly into the caller's stream, so settings that are not sent keep their earlier
// values. A failure can leave the stream half changed; the caller then drops its local record. The
// resolution name is not read from the XML and stays as the defaults had it.
int readStream(STREAM_COMPRESSION_PARAM* s, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "audio")) {
      rc = body_read_flag(&s->audio, c);
    } else if (qx_name_is_prefix(n, "width")) {
      rc = body_read_int_range(&s->width, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "height")) {
      rc = body_read_int_range(&s->height, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "encoderType")) {
      rc = readEncoderType(&s->encoderType, c);
    } else if (qx_name_is_prefix(n, "frame")) {
      // The frame value is limited to 0 to 30; 31 fails the stream and with it the whole element.
      rc = body_read_uint_range(&s->frame, c, 0, 30);
    } else if (qx_name_is_prefix(n, "bitRate")) {
      rc = body_read_int_range(&s->bitRate, c, 0, INT_MAX);
    } else if (qx_name_is_prefix(n, "encoderProfile")) {
      char text[32];
      rc = get_string_from_xmlnode(text, sizeof text, c, nullptr);
      // An unknown profile word is no error: "Main" gives 3 and an unlisted word gives 0, which is
      // written back as "default".
      if (rc == 0) s->encoderProfile = qx_encoder_profile_code(text);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

// The new element is linked first and filled afterwards, so a failed write leaves it incomplete in
// the parent. That suits cgi_compression_s2x, whose parent is a detached root that is thrown away
// on failure.
int writeStream(TiXmlNode* parent, const char* name, const STREAM_COMPRESSION_PARAM& s, bool withName) {
  TiXmlElement* e = parent->LinkEndChild(new TiXmlElement(name))->ToElement();
  // One byte more than the field and zeroed first, so the copy ends in a terminator even when the
  // name fills its whole array.
  char resolution[sizeof s.resolutionName + 1] = {};
  std::memcpy(resolution, s.resolutionName, sizeof s.resolutionName);
  int rc = add_uint_to_xmlnode(e, "audio", s.audio, 0, 0);
  if (withName) rc |= add_text_to_xmlnode(e, "resolutionName", resolution, 0, 0);
  rc |= add_int_to_xmlnode(e, "width", s.width, 0, 0);
  rc |= add_int_to_xmlnode(e, "height", s.height, 0, 0);
  // Mirrors readEncoderType: 1 is "cbr", and a value such as 0 or 2 is written as "vbr", which
  // reads back as 0.
  rc |= add_text_to_xmlnode(e, "encoderType", s.encoderType == 1 ? "cbr" : "vbr", 0, 0);
  rc |= add_uint_to_xmlnode(e, "frame", s.frame, 0, 0);
  rc |= add_int_to_xmlnode(e, "bitRate", s.bitRate, 0, 0);
  rc |= add_text_to_xmlnode(e, "encoderProfile", qx_encoder_profile_text(s.encoderProfile), 0, 0);
  return rc == 0 ? 0 : -1;
}

// The member name doubles as the element name, so renaming a member of the record also changes the
// XML it is read from. The limits are those of int itself and add no narrower range.
#define INT_FIELD(T, f) {#f, BODY_FIELD_INT, offsetof(T, f), INT_MIN, INT_MAX}
const BodyField kRecordCfg[] = {
    INT_FIELD(RECORD_CFG_PARAM, channelId),     INT_FIELD(RECORD_CFG_PARAM, cycle),
    INT_FIELD(RECORD_CFG_PARAM, recordDelayTime), INT_FIELD(RECORD_CFG_PARAM, preRecordTime),
    INT_FIELD(RECORD_CFG_PARAM, packageTime),
};
#undef INT_FIELD

}  // namespace

// Codes outside 1 to 3 must not index the array; 0 and, for example, 7 both give "default".
const char* qx_encoder_profile_text(uint32_t code) { return code >= 1 && code <= 3 ? kProfiles[code] : "default"; }

uint32_t qx_encoder_profile_code(const char* text) {
  const int i = body_keyword_index(text, kProfiles, int(std::size(kProfiles)));
  return i < 0 ? 0u : uint32_t(i);
}

// Starts from a matching default record, or from zeros with two flags set, and lays the sent
// children over it. The record is local and goes to the buffer after the last child has been read,
// so a bad child appends nothing.
int cgi_compression_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  COMPRESSION_PARAM r;
  std::memset(&r, 0, sizeof r);
  // These two flags start as 1 when no default record is found; a default record found below
  // replaces them along with the rest.
  r.isNoTranslateFrame = 1;
  r.restartWhenResolutionChanged = 1;
  for (uint32_t i = 0; defaults != nullptr && i < defaultCount; ++i) {
    // The length must equal the record size exactly. A descriptor of the right type but another
    // size is passed over and the search goes on.
    if (defaults[i].typeId == PARAM_TYPE_COMPRESSION && defaults[i].length == sizeof r && defaults[i].data) {
      std::memcpy(&r, defaults[i].data, sizeof r);
      break;
    }
  }
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = body_read_uint_range(&r.channelId, c, 0, 63);
    else if (qx_name_is_prefix(n, "isNoTranslateFrame")) rc = body_read_flag(&r.isNoTranslateFrame, c);
    else if (qx_name_is_prefix(n, "restartWhenResolutionChanged"))
      rc = body_read_flag(&r.restartWhenResolutionChanged, c);
    else if (qx_name_is_prefix(n, "mainStream")) rc = readStream(&r.mainStream, c);
    else if (qx_name_is_prefix(n, "subStream")) rc = readStream(&r.subStream, c);
    else if (qx_name_is_prefix(n, "thirdStream")) rc = readStream(&r.thirdStream, c);
    if (rc != 0) {
      BODY_LOG_FAIL(__func__);
      return -1;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_COMPRESSION, &r, sizeof r, out);
}

int cgi_compression_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  COMPRESSION_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("Compression");
  // A flag of 1 leaves resolutionName out of the three streams; other values include it.
  const bool withName = flag != 1;
  int rc = add_uint_to_xmlnode(root.get(), "channelId", r.channelId, 0, 0);
  rc |= add_uint_to_xmlnode(root.get(), "isNoTranslateFrame", r.isNoTranslateFrame, 0, 0);
  rc |= writeStream(root.get(), "mainStream", r.mainStream, withName);
  rc |= writeStream(root.get(), "subStream", r.subStream, withName);
  rc |= writeStream(root.get(), "thirdStream", r.thirdStream, withName);
  // The root is still owned here, so returning frees it with the streams already linked to it, and
  // the parent is not touched.
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_record_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  RECORD_CFG_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_RECORD_CFG, &r, sizeof r);
  // The table supplies the names, offsets and limits, so another integer setting of this record
  // needs a new row there and no code here.
  if (body_read_fields(&r, kRecordCfg, int(std::size(kRecordCfg)), element) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_RECORD_CFG, &r, sizeof r, out);
}

// Merges the sent values into the default schedule, or into an empty one if there is none. The
// hours pass through a separate int table between the record and the schedule reader.
int cgi_record_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                   PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  RECORD_PARAM r;
  std::memset(&r, 0, sizeof r);
  bool fromDefaults = false;
  for (uint32_t i = 0; defaults != nullptr && i < defaultCount && !fromDefaults; ++i) {
    if (defaults[i].typeId == PARAM_TYPE_RECORD && defaults[i].length == sizeof r && defaults[i].data) {
      std::memcpy(&r, defaults[i].data, sizeof r);
      fromDefaults = true;
    }
  }
  // Without defaults, the 7 x 24 = 168 hours are marked kScheduleNone instead of keeping the zeros
  // from the memset.
  if (!fromDefaults)
    for (auto& day : r.timeTable)
      for (uint32_t& hour : day) hour = kScheduleNone;
  // Set after the defaults are copied, so a value that came with them is replaced.
  r.invalid = kScheduleNone;
  // The schedule reader works on int while the record holds uint32_t, so the hours are copied here
  // and back after the loop. Filling the table first keeps the default hours when no ScheduleList
  // is sent.
  int table[7][24];
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) table[d][h] = int(r.timeTable[d][h]);
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = body_read_uint_range(&r.channelId, c, 0, 63);
    else if (qx_name_is_prefix(n, "enable")) rc = body_read_flag(&r.enable, c);
    else if (qx_name_is_prefix(n, "ScheduleList")) rc = qx_read_schedule_list(table, c, nullptr);
    if (rc != 0) {
      BODY_LOG_FAIL(__func__);
      return -1;
    }
  }
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) r.timeTable[d][h] = uint32_t(table[d][h]);
  return param_buf_append(buffer, PARAM_TYPE_RECORD, &r, sizeof r, out);
}

int cgi_manual_rec_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  // The defaults are not merged here: an element without a channelId gives channel 0.
  MANUAL_REC_PARAM r{0};
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    if (qx_name_is_prefix(c->Value(), "channelId") && body_read_uint_range(&r.channelId, c, 0, 63) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_MANUAL_REC, &r, sizeof r, out);
}
