// Image and display elements.
#include "Body/ImageBodies.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <iterator>

#include "Body/BodyFields.h"
#include "Body/BodyValues.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

// The member's own name becomes the XML name: INT_FIELD(VIDEO_INPUT_PARAM, hue, 0, 255) gives
// {"hue", BODY_FIELD_INT, offsetof(VIDEO_INPUT_PARAM, hue), 0, 255}. Renaming a member therefore
// changes the element that is read or written.
#define INT_FIELD(T, f, lo, hi) {#f, BODY_FIELD_INT, offsetof(T, f), lo, hi}
#define FLAG_FIELD(T, f) {#f, BODY_FIELD_FLAG, offsetof(T, f), 0, 1}

// Reader and writer share this table, so a row added here takes effect in both directions.
const BodyField kVideoInput[] = {
    INT_FIELD(VIDEO_INPUT_PARAM, channelId, 0, 63),  INT_FIELD(VIDEO_INPUT_PARAM, bright, 0, 255),
    INT_FIELD(VIDEO_INPUT_PARAM, contrast, 0, 255),  INT_FIELD(VIDEO_INPUT_PARAM, saturation, 0, 255),
    INT_FIELD(VIDEO_INPUT_PARAM, hue, 0, 255),       INT_FIELD(VIDEO_INPUT_PARAM, sharpen, 0, 255),
};

// The name row is written out because neither macro makes a BODY_FIELD_TEXT row. The corner
// position may be negative, so it gets the full int range.
const BodyField kOsdChannelName[] = {
    INT_FIELD(OSD_CHANNEL_NAME_PARAM, channelId, 0, 63),
    {"name", BODY_FIELD_TEXT, offsetof(OSD_CHANNEL_NAME_PARAM, name), 0, 31},
    FLAG_FIELD(OSD_CHANNEL_NAME_PARAM, enable),
    INT_FIELD(OSD_CHANNEL_NAME_PARAM, topLeftX, INT_MIN, INT_MAX),
    INT_FIELD(OSD_CHANNEL_NAME_PARAM, topLeftY, INT_MIN, INT_MAX),
};

// The index in this table is the number kept in shutterLevel: "1/3" is 0, "1/25" is 7 and
// "1/10000" is 18. Inserting or moving an entry changes the meaning of records already stored.
const char* const kShutterLevels[] = {"1/3",   "1/4",   "1/5",   "1/6",    "1/8",    "1/12",   "1/15",
                                      "1/25",  "1/30",  "1/50",  "1/60",   "1/100",  "1/120",  "1/250",
                                      "1/500", "1/1000", "1/2000", "1/4000", "1/10000"};

// A text child of at most limit - 1 characters.
int readText(char* dst, int limit, const TiXmlElement* e) { return get_string_from_xmlnode(dst, limit, e, nullptr); }

// The bounds are ints, so even a field without a limit of its own takes at most INT_MAX, although
// its type is unsigned.
int readU32(uint32_t* out, const TiXmlElement* e, int lo, int hi) { return body_read_uint_range(out, e, lo, hi); }

// Children min, max, cur of a level (each >= 0).
int readLevel(LEVEL_PARAM* l, const TiXmlElement* element) {
  // Children that are missing keep the value already in l, and unknown names are skipped. Values
  // stored before a bad child stay in l, so the caller must give up the record on -1.
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "min")) rc = readU32(&l->min, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "max")) rc = readU32(&l->max, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "cur")) rc = readU32(&l->cur, c, 0, INT_MAX);
    if (rc != 0) return -1;
  }
  return 0;
}

// Follows the same rules as readLevel, for the four bounds that Gainctl and Shutterctl have in
// common.
int readAreaRange(AREA_RANGE_PARAM* a, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "defMin")) rc = readU32(&a->defMin, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "defMax")) rc = readU32(&a->defMax, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "curMin")) rc = readU32(&a->curMin, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "curMax")) rc = readU32(&a->curMax, c, 0, INT_MAX);
    if (rc != 0) return -1;
  }
  return 0;
}

// The index of the word the whole text equals (case-insensitive), or -1.
template <size_t N>
int wordIndex(const char* text, const char* const (&words)[N]) {
  // N is taken from the table itself, so adding a word needs no change to a count.
  return body_keyword_index(text, words, int(N));
}

// Folds the mode and enable children into one number: 0 "outdoor", 1 "50hz", 2 "60hz" and 3 for
// switched off. For example, "60hz" with enable 1 gives 2, while "60hz" with enable 0 gives 3.
int readPowerLine(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  if (element->FirstChildElement() == nullptr) return -1;
  // A missing enable child counts as switched on, so a mode is then required.
  uint32_t enable = 1;
  char mode[16] = "";
  bool haveMode = false;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "mode")) {
      rc = readText(mode, sizeof mode, c);
      haveMode = true;
    } else if (qx_name_is_prefix(n, "enable")) {
      rc = body_read_flag(&enable, c);
    }
    if (rc != 0) return -1;
  }
  // Decided after the loop because mode and enable may come in either order. When switched off,
  // the mode word is not looked up, so an unknown or missing one does no harm.
  if (enable == 0) {
    r->powerLineFrequency = 3;
    return 0;
  }
  static const char* const kModes[] = {"outdoor", "50hz", "60hz"};
  const int i = haveMode ? wordIndex(mode, kModes) : -1;
  if (i < 0) return -1;
  r->powerLineFrequency = uint32_t(i);
  return 0;
}

// Missing children keep the values r already has. The two word children are strict: an unknown
// mode or shutter level fails the whole element.
int readExposure(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "mode")) {
      // The index is the stored exposureMode, 0 to 3. The spelling "gainFist" is the one
      // cgi_input_advance_cfg_s2x writes, so changing it in one place alone would break reading
      // back.
      static const char* const kModes[] = {"auto", "shutterFirst", "gainFist", "manual"};
      char text[32];
      rc = readText(text, sizeof text, c);
      const int i = rc == 0 ? wordIndex(text, kModes) : -1;
      if (i < 0) return -1;
      r->exposureMode = uint32_t(i);
    } else if (qx_name_is_prefix(n, "Gainctl")) {
      rc = readAreaRange(&r->gain, c);
    } else if (qx_name_is_prefix(n, "Shutterctl")) {
      rc = readAreaRange(&r->shutter, c);
    } else if (qx_name_is_prefix(n, "shutterLevel")) {
      char text[16];
      rc = readText(text, sizeof text, c);
      // The text has to match a table entry whole: "1/50" gives 9, and a shutter time that is not
      // listed fails.
      const int i = rc == 0 ? wordIndex(text, kShutterLevels) : -1;
      if (i < 0) return -1;
      r->shutterLevel = uint32_t(i);
    } else if (qx_name_is_prefix(n, "gainLevel")) {
      rc = readU32(&r->gainLevel, c, 0, 100);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

int readScene(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    // "mode" must be tested before "modeList", because the shorter name is a prefix of the longer
    // key and would be taken for the list.
    if (qx_name_is_prefix(n, "mode")) {
      static const char* const kModes[] = {"auto", "indoor", "outdoor", "manual"};
      char text[16];
      rc = readText(text, sizeof text, c);
      const int i = rc == 0 ? wordIndex(text, kModes) : -1;
      if (i < 0) return -1;
      r->sceneMode = uint32_t(i);
    } else if (qx_name_is_prefix(n, "modeList")) {
      char text[128];
      rc = readText(text, sizeof text, c);
      if (rc != 0) return -1;
      static const char* const kModes[] = {"auto", "indoor", "outdoor", "manual"};
      // Starting again at 0 makes a received list replace the one from the defaults. Without it,
      // r.sceneModeCount could also run past the four modes.
      r->sceneModeCount = 0;
      // The list comes out in table order and not in the order of the text: "manual,auto" gives a
      // count of 2 with the entries 0 and 3. Words not in the table are passed over.
      for (uint32_t m = 0; m < 4; ++m)
        if (strcasestr(text, kModes[m]) != nullptr) r->sceneModeList[r->sceneModeCount++] = m;
      // Set even when no known word was found, so an empty list can be told from one that was not
      // sent.
      r->sceneListFlag = 1;
    } else if (qx_name_is_prefix(n, "Redgain")) {
      rc = readLevel(&r->redGain, c);
    } else if (qx_name_is_prefix(n, "Bluegain")) {
      rc = readLevel(&r->blueGain, c);
    }
    if (rc != 0) return -1;
  }
  return 0;
}

int readDayNight(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    char text[32];
    // i doubles as the status: it stays 0 for an unknown child, holds the word's index on success
    // and is -1 for a failed read or an unknown word. A field is written only from an index that
    // is not negative.
    int i = 0;
    if (qx_name_is_prefix(n, "mode")) {
      static const char* const kModes[] = {"auto", "color", "blackAndWhite"};
      i = readText(text, sizeof text, c) == 0 ? wordIndex(text, kModes) : -1;
      if (i >= 0) r->dayNightMode = uint32_t(i);
    } else if (qx_name_is_prefix(n, "IrcutMode")) {
      static const char* const kModes[] = {"auto", "ir"};
      i = readText(text, sizeof text, c) == 0 ? wordIndex(text, kModes) : -1;
      if (i >= 0) r->ircutMode = uint32_t(i);
    } else if (qx_name_is_prefix(n, "Threshold")) {
      // The order fixes the stored numbers: 0 low, 1 medium, 2 high. The writer uses the same
      // ones.
      static const char* const kLevels[] = {"low", "medium", "high"};
      i = readText(text, sizeof text, c) == 0 ? wordIndex(text, kLevels) : -1;
      if (i >= 0) r->threshold = uint32_t(i);
    }
    if (i < 0) return -1;
  }
  return 0;
}

// Combines enable and mode into blcMode: 0 off, 1 backlight, 2 dynamic range. The two levels are
// stored whichever mode is chosen, also when it is off.
int readBlc(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  uint32_t enable = 1;
  char mode[32] = "";
  bool haveMode = false;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "enable")) {
      rc = body_read_flag(&enable, c);
    } else if (qx_name_is_prefix(n, "mode")) {
      rc = readText(mode, sizeof mode, c);
      haveMode = true;
    } else if (qx_name_is_prefix(n, "backlight")) {
      rc = readLevel(&r->backlight, c);
    } else if (qx_name_is_prefix(n, "dynamicrange")) {
      rc = readLevel(&r->dynamicRange, c);
    }
    if (rc != 0) return -1;
  }
  // Looked at after the loop since enable may follow mode. Off wins over any mode word, which is
  // then not checked.
  if (enable == 0) {
    r->blcMode = 0;
    return 0;
  }
  // enable starts at 1, so an element with neither child ends here as a failure.
  if (!haveMode) return -1;
  if (strcasecmp(mode, "backLight") == 0) r->blcMode = 1;
  else if (strcasecmp(mode, "dynamicRange") == 0) r->blcMode = 2;
  else return -1;
  return 0;
}

int readIris(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  // irisState is set from this text on every call, so a missing state child gives 1 and not the
  // value from the defaults. "success" gives 0, "calibrating" 2 and anything else 1.
  char state[32] = "";
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "enable")) rc = body_read_flag(&r->irisEnable, c);
    else if (qx_name_is_prefix(n, "state")) rc = readText(state, sizeof state, c);
    else if (qx_name_is_prefix(n, "focusAutoiris")) rc = get_int_from_xmlnode(&r->focusAutoiris, c, nullptr);
    if (rc != 0) return -1;
  }
  // Compared case-sensitively, as the devices write them.
  r->irisState = std::strcmp(state, "success") == 0 ? 0u : std::strcmp(state, "calibrating") == 0 ? 2u : 1u;
  return 0;
}

int readNr3d(INPUT_ADVANCE_CFG_PARAM* r, const TiXmlElement* element) {
  char value[32] = "";
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "enable")) rc = body_read_flag(&r->nr3dEnable, c);
    else if (qx_name_is_prefix(n, "value")) rc = readText(value, sizeof value, c);
    if (rc != 0) return -1;
  }
  static const char* const kLevels[] = {"high", "medium", "low", "off"};
  // 255 stands for a missing or unknown word and differs from "off", which is 3. Like irisState,
  // the level is always set anew and does not keep a default.
  r->nr3dLevel = 255;
  for (uint32_t i = 0; i < 4; ++i)
    if (std::strcmp(value, kLevels[i]) == 0) r->nr3dLevel = i;
  return 0;
}

// The parent takes ownership of the new element, so the returned pointer is only borrowed and must
// not be deleted.
TiXmlElement* child(TiXmlElement* parent, const char* name) {
  return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

int writeLevel(TiXmlElement* parent, const char* name, const LEVEL_PARAM& l) {
  TiXmlElement* e = child(parent, name);
  // Joined with | and not ||, so all three children are attempted and the result is 0 only if each
  // call returned 0.
  return add_uint_to_xmlnode(e, "min", l.min, 0, 0) | add_uint_to_xmlnode(e, "max", l.max, 0, 0) |
         add_uint_to_xmlnode(e, "cur", l.cur, 0, 0);
}

// The counterpart of readAreaRange, with the results joined as in writeLevel.
int writeAreaRange(TiXmlElement* parent, const char* name, const AREA_RANGE_PARAM& a) {
  TiXmlElement* e = child(parent, name);
  return add_uint_to_xmlnode(e, "defMin", a.defMin, 0, 0) | add_uint_to_xmlnode(e, "defMax", a.defMax, 0, 0) |
         add_uint_to_xmlnode(e, "curMin", a.curMin, 0, 0) | add_uint_to_xmlnode(e, "curMax", a.curMax, 0, 0);
}

// A record with only a channel and a mode word, the word written from a table.
template <typename T>
int readModeElement(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer, uint32_t typeId, const char* word, const char* const* texts, int count,
                    uint32_t* (*field)(T*)) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  T r;
  // The record starts from zero and takes nothing from the defaults, which are only checked above.
  // A missing channel or mode therefore reads as 0.
  std::memset(&r, 0, sizeof r);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    if (qx_name_is_prefix(n, "channelId")) {
      if (readU32(&r.channelId, c, 0, 63) != 0) return -1;
    } else if (qx_name_is_prefix(n, word)) {
      char text[16];
      if (readText(text, sizeof text, c) != 0) return -1;
      // An unknown word does not fail but becomes 0, which is "auto" in both tables used with this
      // template. The field function gives the address to store to, because the member has a
      // different name in each record.
      const int i = body_keyword_index(text, texts, count);
      *field(&r) = i < 0 ? 0u : uint32_t(i);
    }
  }
  return param_buf_append(buffer, typeId, &r, sizeof r, out);
}

// The index is the stored cameraMode: 0 auto, 1 TVI, 2 AHD. cgi_camera_cfg_s2x repeats these words
// and must be kept in step.
const char* const kCameraModes[] = {"auto", "TVI", "AHD"};
// The index is the stored state, with 1 for "close" and 2 for "open", as in cgi_led_state_s2x.
const char* const kLedStates[] = {"auto", "close", "open"};

}  // namespace

const char* qx_shutter_level_text(uint32_t level) {
  // Level 18 gives "1/10000", and from 19 on the result is null, which the caller has to test
  // before using it as text.
  return level < std::size(kShutterLevels) ? kShutterLevels[level] : nullptr;
}

int cgi_video_input_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  VIDEO_INPUT_PARAM r;
  // r has no values before this call, so it must come before the fields are read. Children that
  // are missing keep what it puts there.
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_VIDEO_INPUT, &r, sizeof r);
  if (body_read_fields(&r, kVideoInput, int(std::size(kVideoInput)), element) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_VIDEO_INPUT, &r, sizeof r, out);
}

int cgi_video_input_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  VIDEO_INPUT_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  // The element is built on its own and linked to parent as the last step. A failure on the way
  // leaves parent unchanged, and root frees the element.
  auto root = body_new_root("VideoInput");
  if (body_write_fields(root.get(), &r, kVideoInput, int(std::size(kVideoInput))) != 0) return -1;
  return body_link_root(parent, std::move(root));
}

// Hands each group element to its own reader, all of them working on the same record r. A group
// that is missing leaves its fields as cgi_codec_start_record set them.
int cgi_input_advance_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                              PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  INPUT_ADVANCE_CFG_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_INPUT_ADVANCE_CFG, &r, sizeof r);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = readU32(&r.channelId, c, 0, 63);
    else if (qx_name_is_prefix(n, "digitalChannel")) rc = readU32(&r.digitalChannel, c, 0, 1);
    else if (qx_name_is_prefix(n, "PowerLineFrequency")) rc = readPowerLine(&r, c);
    else if (qx_name_is_prefix(n, "Exposure")) rc = readExposure(&r, c);
    else if (qx_name_is_prefix(n, "Scene")) rc = readScene(&r, c);
    else if (qx_name_is_prefix(n, "DayNight")) rc = readDayNight(&r, c);
    else if (qx_name_is_prefix(n, "BLC")) rc = readBlc(&r, c);
    else if (qx_name_is_prefix(n, "Mirror")) rc = body_read_flag(&r.mirror, c);
    else if (qx_name_is_prefix(n, "Flip")) rc = body_read_flag(&r.flip, c);
    else if (qx_name_is_prefix(n, "Iris")) rc = readIris(&r, c);
    else if (qx_name_is_prefix(n, "nr3d")) rc = readNr3d(&r, c);
    // One bad value anywhere in the groups rejects the whole element, and nothing is appended to
    // the buffer.
    if (rc != 0) {
      BODY_LOG_FAIL(__func__);
      return -1;
    }
  }
  return param_buf_append(buffer, PARAM_TYPE_INPUT_ADVANCE_CFG, &r, sizeof r, out);
}

int cgi_input_advance_cfg_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  INPUT_ADVANCE_CFG_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  const char* shutter = qx_shutter_level_text(r.shutterLevel);
  // These two values have no fallback word, so a shutterLevel from 19 up or a blcMode over 2 is
  // refused before anything is built. They are not checked when digitalChannel is 0, since they
  // are not written then.
  if (r.digitalChannel != 0 && (shutter == nullptr || r.blcMode > 2)) return -1;
  auto root = body_new_root("InputAdvanceCfg");
  TiXmlElement* e = root.get();
  // Results are collected with |= and tested once at the end, so a failed child does not stop the
  // others from being tried.
  int rc = add_uint_to_xmlnode(e, "channelId", r.channelId, 0, 0);
  rc |= add_uint_to_xmlnode(e, "digitalChannel", r.digitalChannel, 0, 0);
  // For digitalChannel 0 the element holds nothing but the two children above.
  if (r.digitalChannel != 0) {
    TiXmlElement* p = child(e, "PowerLineFrequency");
    // The switched-off value 3 has no word of its own and goes out as "50hz" with enable 0.
    // readPowerLine turns that back into 3.
    const char* line = r.powerLineFrequency == 0 ? "outdoor" : r.powerLineFrequency == 2 ? "60hz" : "50hz";
    rc |= add_text_to_xmlnode(p, "mode", line, 0, 0);
    rc |= add_int_to_xmlnode(p, "enable", r.powerLineFrequency == 3 ? 0 : 1, 0, 0);

    TiXmlElement* x = child(e, "Exposure");
    const char* exposure =
        r.exposureMode == 1 ? "shutterFirst" : r.exposureMode == 2 ? "gainFist" : r.exposureMode == 3 ? "manual" : "auto";
    rc |= add_text_to_xmlnode(x, "mode", exposure, 0, 0);
    rc |= writeAreaRange(x, "Gainctl", r.gain);
    rc |= writeAreaRange(x, "Shutterctl", r.shutter);
    rc |= add_text_to_xmlnode(x, "shutterLevel", shutter, 0, 0);
    rc |= add_uint_to_xmlnode(x, "gainLevel", r.gainLevel, 0, 0);

    TiXmlElement* s = child(e, "Scene");
    // Here "indoor" covers 1 and any value out of range, whereas the exposure and day/night modes
    // fall back to "auto".
    const char* scene = r.sceneMode == 0 ? "auto" : r.sceneMode == 2 ? "outdoor" : r.sceneMode == 3 ? "manual" : "indoor";
    rc |= add_text_to_xmlnode(s, "mode", scene, 0, 0);
    rc |= writeLevel(s, "Redgain", r.redGain);
    rc |= writeLevel(s, "Bluegain", r.blueGain);

    TiXmlElement* d = child(e, "DayNight");
    rc |= add_text_to_xmlnode(d, "mode", r.dayNightMode == 1 ? "color" : r.dayNightMode == 2 ? "blackAndWhite" : "auto",
                              0, 0);
    rc |= add_text_to_xmlnode(d, "IrcutMode", r.ircutMode == 1 ? "ir" : "auto", 0, 0);
    // A value other than 0 or 2 goes out as "medium".
    rc |= add_text_to_xmlnode(d, "Threshold", r.threshold == 0 ? "low" : r.threshold == 2 ? "high" : "medium", 0, 0);

    TiXmlElement* b = child(e, "BLC");
    // Mode 0 is written as enable 0 together with the word "backLight", which readBlc reads back
    // as 0 because enable decides first.
    rc |= add_int_to_xmlnode(b, "enable", r.blcMode == 0 ? 0 : 1, 0, 0);
    rc |= add_text_to_xmlnode(b, "mode", r.blcMode == 2 ? "dynamicRange" : "backLight", 0, 0);
    rc |= writeLevel(b, "backlight", r.backlight);
    rc |= writeLevel(b, "dynamicrange", r.dynamicRange);

    // Written in lower case although the reader looks for "Mirror" and "Flip"; names are compared
    // without regard to case.
    rc |= add_uint_to_xmlnode(e, "mirror", r.mirror, 0, 0);
    rc |= add_uint_to_xmlnode(e, "flip", r.flip, 0, 0);

    TiXmlElement* i = child(e, "Iris");
    rc |= add_uint_to_xmlnode(i, "enable", r.irisEnable, 0, 0);
    // 2 is what the reader gives for "calibrating"; 3 is kept for callers that wrote it.
    const char* iris = r.irisState == 0 ? "success" : r.irisState == 1 ? "failed"
                       : (r.irisState == 2 || r.irisState == 3) ? "calibrating" : "";
    // A state over 3 is written as an empty text, which readIris reads back as 1.
    rc |= add_text_to_xmlnode(i, "state", iris, 0, 0);
    rc |= add_int_to_xmlnode(i, "focusAutoiris", r.focusAutoiris, 0, 0);

    TiXmlElement* nr = child(e, "nr3d");
    static const char* const kLevels[] = {"high", "medium", "low"};
    // Level 3 and the unknown value 255 both go out as "off", so a 255 comes back as 3 after a
    // round trip.
    rc |= add_text_to_xmlnode(nr, "value", r.nr3dLevel < 3 ? kLevels[r.nr3dLevel] : "off", 0, 0);
    rc |= add_uint_to_xmlnode(nr, "enable", r.nr3dEnable, 0, 0);
  }
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_osd_channel_name_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  OSD_CHANNEL_NAME_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_OSD_CHANNEL_NAME, &r, sizeof r);
  // The table sets the limits of each child, and one bad child rejects the element before anything
  // is appended.
  if (body_read_fields(&r, kOsdChannelName, int(std::size(kOsdChannelName)), element) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_OSD_CHANNEL_NAME, &r, sizeof r, out);
}

int cgi_osd_datetime_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  OSD_DATETIME_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_OSD_DATETIME, &r, sizeof r);
  // Read child by child and not through a table because language is a word that has to become a
  // number.
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) rc = readU32(&r.channelId, c, 0, 63);
    else if (qx_name_is_prefix(n, "enable")) rc = body_read_flag(&r.enable, c);
    else if (qx_name_is_prefix(n, "topLeftX")) rc = body_read_int_range(&r.topLeftX, c, INT_MIN, INT_MAX);
    else if (qx_name_is_prefix(n, "topLeftY")) rc = body_read_int_range(&r.topLeftY, c, INT_MIN, INT_MAX);
    else if (qx_name_is_prefix(n, "width")) rc = body_read_int_range(&r.width, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "height")) rc = body_read_int_range(&r.height, c, 0, INT_MAX);
    else if (qx_name_is_prefix(n, "language")) {
      char text[32];
      rc = readText(text, sizeof text, c);
      // "Chinese" in any case is 0, and every other word is 1, so an unknown language does not
      // fail.
      r.language = strcasecmp(text, "Chinese") == 0 ? 0u : 1u;
    }
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_OSD_DATETIME, &r, sizeof r, out);
}

// Merges the received areas into those of the start record, matched by id. Areas that the document
// does not mention stay as they were, and an item changes just the fields it carries.
int cgi_shelter_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  SHELTER_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_SHELTER, &r, sizeof r);
  // The count can come from the defaults. Limiting it here keeps the search below and the appended
  // slot within the areas that may be filled.
  if (r.count > SHELTER_AREAS_FILLED) r.count = SHELTER_AREAS_FILLED;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    if (qx_name_is_prefix(n, "channelId")) {
      rc = readU32(&r.channelId, c, 0, 63);
    } else if (qx_name_is_prefix(n, "enable")) {
      rc = body_read_flag(&r.enable, c);
    } else if (qx_name_is_prefix(n, "shelterList")) {
      for (const TiXmlElement* item = c->FirstChildElement(); item && rc == 0; item = item->NextSiblingElement()) {
        // The item name has to match whole here, not just as a prefix; other elements in the list
        // are skipped.
        if (!qx_name_equals(item->Value(), "Shelter")) continue;
        // The item is read into a scratch area first, because its id may come after the other
        // children and the target slot is unknown until then. have[] notes which children were
        // present, from layer at 0 to height at 5.
        SHELTER_AREA_PARAM a{};
        uint32_t enable = 1;
        bool haveId = false, have[7] = {};
        if (item->FirstChildElement() == nullptr) return -1;
        for (const TiXmlElement* f = item->FirstChildElement(); f && rc == 0; f = f->NextSiblingElement()) {
          const char* fn = f->Value();
          if (qx_name_is_prefix(fn, "id")) { rc = readU32(&a.id, f, 0, 7); haveId = true; }
          else if (qx_name_is_prefix(fn, "enable")) rc = body_read_flag(&enable, f);
          else if (qx_name_is_prefix(fn, "layer")) { rc = readU32(&a.layer, f, 0, INT_MAX); have[0] = true; }
          else if (qx_name_is_prefix(fn, "color")) { rc = readU32(&a.color, f, 0, INT_MAX); have[1] = true; }
          else if (qx_name_is_prefix(fn, "topLeftX")) { rc = body_read_int_range(&a.topLeftX, f, INT_MIN, INT_MAX); have[2] = true; }
          else if (qx_name_is_prefix(fn, "topLeftY")) { rc = body_read_int_range(&a.topLeftY, f, INT_MIN, INT_MAX); have[3] = true; }
          else if (qx_name_is_prefix(fn, "width")) { rc = body_read_int_range(&a.width, f, 0, INT_MAX); have[4] = true; }
          else if (qx_name_is_prefix(fn, "height")) { rc = body_read_int_range(&a.height, f, 0, INT_MAX); have[5] = true; }
        }
        // Without an id there is no way to tell which area is meant, so the whole element fails.
        if (rc != 0 || !haveId) return -1;
        // Finds the area by id, not by position. With ids 0 and 2 stored, an item with id 2 stops
        // at slot 1 and updates it, while one with id 5 runs to slot 2, which is then added and
        // makes the count 3.
        uint32_t at = 0;
        while (at < r.count && r.area[at].id != a.id) ++at;
        if (at == r.count) {
          // A new id when all usable slots are taken fails the element; no area is pushed out.
          if (at >= SHELTER_AREAS_FILLED) return -1;
          // Clears what the slot held before, so children missing from a new area read as 0.
          std::memset(&r.area[at], 0, sizeof r.area[at]);
          ++r.count;
        }
        SHELTER_AREA_PARAM& dst = r.area[at];
        dst.id = a.id;
        // Copying just the children that were present lets an item with only an id and a width
        // leave the rest of a stored area alone.
        if (have[0]) dst.layer = a.layer;
        if (have[1]) dst.color = a.color;
        if (have[2]) dst.topLeftX = a.topLeftX;
        if (have[3]) dst.topLeftY = a.topLeftY;
        if (have[4]) dst.width = a.width;
        if (have[5]) dst.height = a.height;
        // Comes after the merge so that enable 0 wins over values in the same item. The area keeps
        // its slot and id and the count stays the same, but its other fields become 0. This relies
        // on id being the first of the seven fields.
        if (enable == 0) dst = SHELTER_AREA_PARAM{a.id, 0, 0, 0, 0, 0, 0};
      }
    }
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_SHELTER, &r, sizeof r, out);
}

int cgi_camera_cfg_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                       PARAM_BUF* buffer) {
  // The table is passed as a pointer and loses its size, so the 3 has to be raised by hand when a
  // word is added. The lambda captures nothing and can therefore serve as the plain function
  // pointer the template asks for.
  return readModeElement<CAMERA_CFG_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_CAMERA_CFG,
                                           "cameraMode", kCameraModes, 3,
                                           [](CAMERA_CFG_PARAM* r) { return &r->cameraMode; });
}

int cgi_camera_cfg_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  CAMERA_CFG_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("CameraCfg");
  int rc = add_uint_to_xmlnode(root.get(), "channelId", r.channelId, 0, 0);
  // A value outside the table goes out as "TVI", although the reader maps an unknown word to
  // "auto".
  rc |= add_text_to_xmlnode(root.get(), "cameraMode", r.cameraMode == 0 ? "auto" : r.cameraMode == 2 ? "AHD" : "TVI",
                            0, 0);
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_led_state_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                      PARAM_BUF* buffer) {
  // Shares its steps with cgi_camera_cfg_x2s; the type number, the child name, the words and the
  // member are what differ.
  return readModeElement<LED_STATE_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_LED_STATE, "state",
                                          kLedStates, 3, [](LED_STATE_PARAM* r) { return &r->state; });
}

int cgi_led_state_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  LED_STATE_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("LedState");
  int rc = add_uint_to_xmlnode(root.get(), "channelId", r.channelId, 0, 0);
  // Here any value other than 1 or 2 goes out as "auto", in line with the reader.
  rc |= add_text_to_xmlnode(root.get(), "state", r.state == 2 ? "open" : r.state == 1 ? "close" : "auto", 0, 0);
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_display_output_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  DISPLAY_OUTPUT_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_DISPLAY_OUTPUT, &r, sizeof r);
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement()) {
    const char* n = c->Value();
    int rc = 0;
    // The nested readers get no expected name, since the child's name has just been matched here.
    if (qx_name_is_prefix(n, "resolutionTable")) rc = get_output_resolution_from_xmlnode(&r.resolutions, c, nullptr);
    else if (qx_name_is_prefix(n, "transparency")) rc = get_range_from_xmlnode(&r.transparency, c, nullptr);
    else if (qx_name_is_prefix(n, "mousesense")) rc = get_range_from_xmlnode(&r.mouseSense, c, nullptr);
    else if (qx_name_is_prefix(n, "dwellTable")) rc = get_dwell_from_xmlnode(&r.dwell, c, nullptr);
    else if (qx_name_is_prefix(n, "mute")) rc = body_read_flag(&r.mute, c);
    // As in the other readers, the first bad child ends the call before the append, so no
    // half-read record reaches the buffer.
    if (rc != 0) return -1;
  }
  return param_buf_append(buffer, PARAM_TYPE_DISPLAY_OUTPUT, &r, sizeof r, out);
}
