/*
 * Reads the device's capability element into one zeroed SUPPORT_INFO and appends it to the buffer.
 * Integer children are matched through a table of names and offsets, while ptzMode is a word and
 * handled apart. Missing children stay 0.
 */
#include "Body/SupportBody.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "Body/BodyValues.h"
#include "Body/XmlChild.h"

namespace {

struct IntChild {
  const char* name;
  size_t offset;
  bool counted;  // a count: not negative
};

// Takes the child's name and the offset from the same member, so renaming a member also changes
// the XML name it matches.
#define SUPPORT_INT(f, counted) {#f, offsetof(SUPPORT_INFO, f), counted}
const IntChild kInts[] = {
    SUPPORT_INT(IOInputPortNum, true), SUPPORT_INT(IOOutputPortNum, true), SUPPORT_INT(diskNum, true),
    SUPPORT_INT(channelNum, true),     SUPPORT_INT(audioNum, true),        SUPPORT_INT(ptzCfg, false),
    SUPPORT_INT(B485, false),          SUPPORT_INT(autoUpdate, false),     SUPPORT_INT(pushAlarm, false),
    SUPPORT_INT(ftp, false),           SUPPORT_INT(ftpTest, false),        SUPPORT_INT(email, false),
    SUPPORT_INT(wifi, false),          SUPPORT_INT(record, false),         SUPPORT_INT(wifiTest, false),
    SUPPORT_INT(rtsp, false),          SUPPORT_INT(onvif, false),
};
#undef SUPPORT_INT

// The position is the stored value, so "ptz" gives 2; reordering the words changes the result.
const char* const kPtzModes[] = {"none", "af", "ptz", "pt"};

}  // namespace

int cgi_support_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  SUPPORT_INFO r{};
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    if (qx_name_is_prefix(n, "ptzMode")) {
      char text[16];
      if (body_read_short_text(text, 15, c) != 0) continue;  // an unknown mode leaves 0
      for (int i = 0; i < 4; ++i)
        if (strncasecmp(text, kPtzModes[i], 15) == 0) r.ptzMode = i;
      continue;
    }
    for (const IntChild& f : kInts) {
      if (!qx_name_is_prefix(n, f.name)) continue;
      int v = 0;
      // A count of -1 fails the whole element, while the other integers accept any int.
      if (body_read_int_range(&v, c, f.counted ? 0 : INT_MIN, INT_MAX) != 0) return -1;
      std::memcpy(reinterpret_cast<uint8_t*>(&r) + f.offset, &v, sizeof v);
      break;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_SUPPORT, &r, sizeof r, out);
}
