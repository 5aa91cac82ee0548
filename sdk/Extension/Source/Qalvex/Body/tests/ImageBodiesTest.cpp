// Image and display elements: the compound image-processing reader and its
// writer, overlays, privacy masks merged by id, camera mode, LED state and
// the monitor output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Body/ImageBodies.h"
#include "Body/tests/BodyTestUtil.h"
#include "Protocol/XmlPrinter.h"

namespace {

using bodytest::convertOne;

// Runs one element through the registry and hands back its record. The conversion result goes to
// rc; when that is 1 but the parameter has another type or size, rc becomes -9, a value that no
// test expects, so a mismatch fails both the tests that want 1 and those that want -1.
template <typename T>
T one(const std::string& xml, uint32_t type, int* rc) {
  auto c = convertOne(xml);
  *rc = c.rc;
  // Starts as zeros, and stays so when nothing is copied, so callers can go on with r after a
  // refused element.
  T r{};
  if (c.rc == 1 && c.params[0].type == type && c.params[0].bytes.size() == sizeof r)
    std::memcpy(&r, c.params[0].bytes.data(), sizeof r);
  else if (c.rc == 1)
    *rc = -9;
  return r;
}

// Wraps the given children in an InputAdvanceCfg element, so that a test case spells out just the
// child it is about.
INPUT_ADVANCE_CFG_PARAM advance(const std::string& children, int* rc) {
  return one<INPUT_ADVANCE_CFG_PARAM>("<InputAdvanceCfg>" + children + "</InputAdvanceCfg>",
                                      PARAM_TYPE_INPUT_ADVANCE_CFG, rc);
}

TEST(VideoInputBody, ValuesWithinTheirRangeAndWriter) {
  int rc = 0;
  auto r = one<VIDEO_INPUT_PARAM>(
      "<VideoInput><channelId>2</channelId><bright>1</bright><contrast>2</contrast><saturation>3</saturation>"
      "<hue>255</hue><sharpen>0</sharpen></VideoInput>",
      PARAM_TYPE_VIDEO_INPUT, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(r.channelId, 2u);
  EXPECT_EQ(r.hue, 255u);
  // One step past either end of the hue range 0 to 255, and the first channel id that is too high.
  for (const char* bad : {"<hue>-1</hue>", "<hue>256</hue>", "<channelId>64</channelId>"}) {
    one<VIDEO_INPUT_PARAM>(std::string("<VideoInput>") + bad + "</VideoInput>", PARAM_TYPE_VIDEO_INPUT, &rc);
    EXPECT_EQ(rc, -1) << bad;
  }
  TiXmlElement body("body");
  // The descriptor points at r itself, not at a copy, so the writer sees the record that was read
  // above, and the text below shows those same values.
  PARAM_DESC d{PARAM_TYPE_VIDEO_INPUT, sizeof r, reinterpret_cast<uint8_t*>(&r)};
  ASSERT_EQ(cgi_video_input_s2x(&body, 0, d), 0);
  EXPECT_EQ(qx::printXml(body),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<VideoInput version=\"1.1\">\n<channelId>2</channelId>\n"
            "<bright>1</bright>\n<contrast>2</contrast>\n<saturation>3</saturation>\n<hue>255</hue>\n"
            "<sharpen>0</sharpen>\n</VideoInput>\n</body>\n");
}

// Each row gives one child of InputAdvanceCfg and names, through a pointer to member, the field
// that must change and the code expected there. The codes are not plain positions or switches: an
// enable of 0 yields 3 for the power line frequency but 0 for the backlight mode, where it also
// makes the unknown mode word "x" harmless. An empty PowerLineFrequency or BLC is refused.
TEST(InputAdvanceCfgBody, CompoundChildren) {
  struct Case {
    const char* name;
    const char* xml;
    int rc;
    uint32_t INPUT_ADVANCE_CFG_PARAM::*field;
    uint32_t value;
  } cases[] = {
      {"power off", "<PowerLineFrequency><enable>0</enable></PowerLineFrequency>", 1,
       &INPUT_ADVANCE_CFG_PARAM::powerLineFrequency, 3},
      {"power 50Hz", "<PowerLineFrequency><mode>50Hz</mode></PowerLineFrequency>", 1,
       &INPUT_ADVANCE_CFG_PARAM::powerLineFrequency, 1},
      {"power empty", "<PowerLineFrequency/>", -1, nullptr, 0},
      {"power other", "<PowerLineFrequency><mode>70hz</mode></PowerLineFrequency>", -1, nullptr, 0},
      {"exposure gain", "<Exposure><mode>gainFist</mode></Exposure>", 1, &INPUT_ADVANCE_CFG_PARAM::exposureMode, 2},
      {"shutter", "<Exposure><shutterLevel>1/10000</shutterLevel></Exposure>", 1,
       &INPUT_ADVANCE_CFG_PARAM::shutterLevel, 18},
      {"shutter bad", "<Exposure><shutterLevel>1/7</shutterLevel></Exposure>", -1, nullptr, 0},
      {"gain level", "<Exposure><gainLevel>101</gainLevel></Exposure>", -1, nullptr, 0},
      {"scene outdoor", "<Scene><mode>outdoor</mode></Scene>", 1, &INPUT_ADVANCE_CFG_PARAM::sceneMode, 2},
      {"day night", "<DayNight><mode>blackAndWhite</mode><Threshold>high</Threshold></DayNight>", 1,
       &INPUT_ADVANCE_CFG_PARAM::threshold, 2},
      {"day night bad", "<DayNight><IrcutMode>night</IrcutMode></DayNight>", -1, nullptr, 0},
      {"blc off", "<BLC><enable>0</enable><mode>x</mode></BLC>", 1, &INPUT_ADVANCE_CFG_PARAM::blcMode, 0},
      {"blc dynamic", "<BLC><mode>dynamicRange</mode></BLC>", 1, &INPUT_ADVANCE_CFG_PARAM::blcMode, 2},
      {"blc none", "<BLC/>", -1, nullptr, 0},
      {"iris capital", "<Iris><state>Calibrating</state></Iris>", 1, &INPUT_ADVANCE_CFG_PARAM::irisState, 1},
      {"iris", "<Iris><state>calibrating</state></Iris>", 1, &INPUT_ADVANCE_CFG_PARAM::irisState, 2},
      {"nr3d upper", "<nr3d><value>HIGH</value></nr3d>", 1, &INPUT_ADVANCE_CFG_PARAM::nr3dLevel, 255},
      {"nr3d low", "<nr3d><value>low</value></nr3d>", 1, &INPUT_ADVANCE_CFG_PARAM::nr3dLevel, 2},
      {"mirror", "<Mirror>1</Mirror>", 1, &INPUT_ADVANCE_CFG_PARAM::mirror, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rc = 0;
    auto r = advance(c.xml, &rc);
    ASSERT_EQ(rc, c.rc);
    // Refused rows have a null member pointer, and applying that to r would be undefined
    // behaviour, hence the test before the access.
    if (c.field) {
      EXPECT_EQ(r.*c.field, c.value);
    }
  }
  int rc = 0;
  auto r = advance("<Scene><modeList>manual,auto</modeList></Scene>", &rc);
  ASSERT_EQ(rc, 1);
  // The words are stored as codes in the order of the text: "manual" is 0 and "auto" is 3. The
  // flag tells a list that was present from one that was absent.
  EXPECT_EQ(r.sceneModeCount, 2u);
  EXPECT_EQ(r.sceneModeList[0], 0u);
  EXPECT_EQ(r.sceneModeList[1], 3u);
  EXPECT_EQ(r.sceneListFlag, 1u);
}

// Fills a record with values that mostly differ from their neighbours, such as 1 to 4 for gain and
// 5 to 8 for shutter, so that two swapped fields would show in the byte comparison. The written
// text is then cut out of its body and read again.
TEST(InputAdvanceCfgBody, WriterReadsBackAsWritten) {
  INPUT_ADVANCE_CFG_PARAM w{};
  w.channelId = 1;
  w.digitalChannel = 1;
  w.powerLineFrequency = 2;
  w.exposureMode = 3;
  w.gain = {1, 2, 3, 4};
  w.shutter = {5, 6, 7, 8};
  w.shutterLevel = 12;
  w.sceneMode = 2;
  w.redGain = {1, 9, 5};
  w.blueGain = {2, 8, 4};
  w.dayNightMode = 1;
  w.ircutMode = 1;
  w.threshold = 0;
  w.blcMode = 1;
  w.backlight = {0, 10, 3};
  w.dynamicRange = {0, 20, 6};
  w.mirror = 1;
  w.gainLevel = 55;
  w.irisState = 2;
  w.irisEnable = 1;
  w.focusAutoiris = -3;
  w.nr3dLevel = 1;
  w.nr3dEnable = 1;
  TiXmlElement body("body");
  PARAM_DESC d{PARAM_TYPE_INPUT_ADVANCE_CFG, sizeof w, reinterpret_cast<uint8_t*>(&w)};
  ASSERT_EQ(cgi_input_advance_cfg_s2x(&body, 0, d), 0);
  const std::string text = qx::printXml(body);
  // The two iris words differ just in their first letter: "Calibrating" reads as 1 and
  // "calibrating" as 2. The state was set to 2, so the lower-case form has to appear or the round
  // trip would change the code.
  EXPECT_NE(text.find("<state>calibrating</state>"), std::string::npos);
  EXPECT_NE(text.find("<shutterLevel>1/120</shutterLevel>"), std::string::npos);
  // Cuts from the start tag up to the closing body tag, because the helper wants the bare element.
  // The search text has no ">" since the writer adds a version attribute to the tag.
  const size_t at = text.find("<InputAdvanceCfg");
  int rc = 0;
  auto r = one<INPUT_ADVANCE_CFG_PARAM>(text.substr(at, text.find("</body>") - at), PARAM_TYPE_INPUT_ADVANCE_CFG,
                                        &rc);
  ASSERT_EQ(rc, 1) << text;
  EXPECT_EQ(r.sceneListFlag, 0u);  // the mode list is not written
  r.sceneListFlag = w.sceneListFlag;
  // Compares the records byte by byte, so a field added to the struct is covered as soon as it has
  // a non-zero value above. This relies on unused bytes being zero on both sides.
  EXPECT_EQ(std::memcmp(&r, &w, sizeof r), 0);

  // Refused records link nothing.
  TiXmlElement none("body");
  // One past 18, the code that 1/10000 has in the table above. Since d points at w, changing w is
  // enough; the descriptor need not be built again.
  w.shutterLevel = 19;
  EXPECT_EQ(cgi_input_advance_cfg_s2x(&none, 0, d), -1);
  // Puts the shutter back to a valid code, so that the next refusal can come from blcMode alone.
  w.shutterLevel = 0;
  w.blcMode = 3;
  EXPECT_EQ(cgi_input_advance_cfg_s2x(&none, 0, d), -1);
  EXPECT_EQ(none.FirstChild(), nullptr);
  // Without advanced settings only the first two children go out.
  w.digitalChannel = 0;
  // blcMode still holds the refused value 3, yet the write succeeds: with digitalChannel 0 the
  // advanced values are neither written nor checked.
  ASSERT_EQ(cgi_input_advance_cfg_s2x(&none, 0, d), 0);
  EXPECT_EQ(qx::printXml(none).find("PowerLineFrequency"), std::string::npos);
}

TEST(OverlayBodies, ChannelNameAndDate) {
  int rc = 0;
  auto n = one<OSD_CHANNEL_NAME_PARAM>(
      "<OsdChannelName><channelId>1</channelId><name>Gate</name><enable>1</enable><topLeftX>10</topLeftX>"
      "<topLeftY>-2</topLeftY></OsdChannelName>",
      PARAM_TYPE_OSD_CHANNEL_NAME, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_STREQ(n.name, "Gate");
  EXPECT_EQ(n.topLeftY, -2);
  // A name of 32 characters is refused, not cut to fit.
  one<OSD_CHANNEL_NAME_PARAM>("<OsdChannelName><name>" + std::string(32, 'x') + "</name></OsdChannelName>",
                              PARAM_TYPE_OSD_CHANNEL_NAME, &rc);
  EXPECT_EQ(rc, -1);
  // "French" is neither of the two known words but is still accepted, with the same code 1 as
  // "english".
  for (auto [word, value] : {std::pair{"english", 1u}, {"chinese", 0u}, {"French", 1u}}) {
    auto d = one<OSD_DATETIME_PARAM>(std::string("<OsdDatetime><language>") + word + "</language></OsdDatetime>",
                                     PARAM_TYPE_OSD_DATETIME, &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(d.language, value) << word;
  }
}

// Areas in the list are keyed by their id, not by their position. A repeated id updates the area
// it already has, a new id takes the next free slot, and there are four slots.
TEST(ShelterBody, AreasMergeByIdAndAFifthFails) {
  // Builds one list entry; more holds further children that follow the id.
  auto item = [](int id, const char* more = "") {
    return "<Shelter><id>" + std::to_string(id) + "</id>" + more + "</Shelter>";
  };
  int rc = 0;
  // The two entries with id 5 share slot 0, one giving the width and the other the height, and id
  // 6 opens slot 1. Three entries therefore give a count of 2.
  auto r = one<SHELTER_PARAM>("<Shelter><enable>1</enable><shelterList>" + item(5, "<width>10</width>") +
                                  item(5, "<height>20</height>") + item(6) + "</shelterList></Shelter>",
                              PARAM_TYPE_SHELTER, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.area[0].id, 5u);
  EXPECT_EQ(r.area[0].width, 10);
  EXPECT_EQ(r.area[0].height, 20);
  EXPECT_EQ(r.area[1].id, 6u);
  // Five different ids need five slots, so the whole element is refused instead of the last area
  // being dropped.
  one<SHELTER_PARAM>("<Shelter><shelterList>" + item(0) + item(1) + item(2) + item(3) + item(4) +
                         "</shelterList></Shelter>",
                     PARAM_TYPE_SHELTER, &rc);
  EXPECT_EQ(rc, -1);
  // With enable 0 the id is kept, but the width of 50 does not reach the record and stays 0.
  auto off = one<SHELTER_PARAM>("<Shelter><shelterList>" + item(3, "<enable>0</enable><width>50</width>") +
                                    "</shelterList></Shelter>",
                                PARAM_TYPE_SHELTER, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(off.area[0].id, 3u);
  EXPECT_EQ(off.area[0].width, 0);
  one<SHELTER_PARAM>("<Shelter><shelterList><Shelter><width>1</width></Shelter></shelterList></Shelter>",
                     PARAM_TYPE_SHELTER, &rc);
  EXPECT_EQ(rc, -1);  // an area without id
}

TEST(ModeBodies, CameraModeAndLedState) {
  int rc = 0;
  // The words match without regard to case, as the lower-case "ahd" shows, and their codes do not
  // follow the order of this list.
  for (auto [word, value] : {std::pair{"ahd", 2u}, {"TVI", 1u}, {"CVI", 0u}}) {
    auto c = one<CAMERA_CFG_PARAM>(std::string("<CameraCfg><cameraMode>") + word + "</cameraMode></CameraCfg>",
                                   PARAM_TYPE_CAMERA_CFG, &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(c.cameraMode, value) << word;
  }
  // Neither number is a code that the reader above gives for its three words, so this shows what
  // the writer falls back to: it still succeeds and writes TVI.
  CAMERA_CFG_PARAM w{3, 7};
  TiXmlElement body("body");
  ASSERT_EQ(cgi_camera_cfg_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_CAMERA_CFG, sizeof w, reinterpret_cast<uint8_t*>(&w)}),
            0);
  EXPECT_NE(qx::printXml(body).find("<cameraMode>TVI</cameraMode>"), std::string::npos);
  // LedState has no registry row: the element is unknown to a body.
  EXPECT_EQ(convertOne("<LedState><state>open</state></LedState>").rc, 0);
}

// Reads the nested tables of a display in one go. The current resolution stands apart from the
// list and is not counted in it, so one list entry gives a count of 1. In transparency the
// children come as max, min, current, and the values still land in their own fields.
TEST(DisplayOutputBody, ResolutionsRangesDwellAndMute) {
  int rc = 0;
  auto r = one<DISPLAY_OUTPUT_PARAM>(
      "<DisplayOutput><resolutionTable><currentResolution><width>1920</width><height>1080</height>"
      "</currentResolution><resolutionList><resolution><width>1280</width><height>720</height></resolution>"
      "</resolutionList></resolutionTable><transparency><max>128</max><min>0</min><current>64</current>"
      "</transparency><dwellTable><current>2</current><dwellList><dwell>5</dwell><dwell>10</dwell></dwellList>"
      "</dwellTable><mute>1</mute></DisplayOutput>",
      PARAM_TYPE_DISPLAY_OUTPUT, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(r.resolutions.current.width, 1920);
  EXPECT_EQ(r.resolutions.count, 1u);
  EXPECT_EQ(r.transparency.current, 64);
  EXPECT_EQ(r.dwell.count, 2u);
  EXPECT_EQ(r.dwell.dwell[1], 10);
  EXPECT_EQ(r.mute, 1u);
}

}  // namespace

namespace {

// Every element of the image, display, encoding and recording bodies has its
// codec in the registry: none is refused as unknown any more.
TEST(SettingsRegistryRows, EachElementBecomesItsParameter) {
  // Types and sizes are spelled out as numbers, not taken from the constants and sizeof, so a
  // renumbered type or a struct whose layout grows or shrinks fails here. Each element is empty,
  // which also shows that these readers accept an element without children.
  struct Row {
    const char* element;
    uint32_t type;
    size_t size;
  } rows[] = {
      {"<VideoInput/>", 201, 24},       {"<InputAdvanceCfg/>", 202, 216}, {"<OsdChannelName/>", 1901, 48},
      {"<OsdDatetime/>", 1902, 28},     {"<Shelter/>", 1906, 236},        {"<CameraCfg/>", 1907, 8},
      {"<DisplayOutput/>", 3101, 4592}, {"<Compression/>", 4701, 504},    {"<RecordCfg/>", 1201, 20},
      {"<Record/>", 1101, 684},         {"<ManualRec/>", 2301, 4},
  };
  for (const Row& r : rows) {
    auto c = bodytest::convertOne(r.element);
    // Stops the test here on failure, because the lines below read params[0], which a conversion
    // without a result need not have.
    ASSERT_EQ(c.rc, 1) << r.element;
    EXPECT_EQ(c.params[0].type, r.type) << r.element;
    EXPECT_EQ(c.params[0].bytes.size(), r.size) << r.element;
  }
}

}  // namespace
