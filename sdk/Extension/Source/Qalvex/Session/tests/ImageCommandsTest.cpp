// Image and display commands: the record conversions that their edge cases
// turn on, and the golden text of the privacy-mask writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXConfigRecords.h"
#include "Session/ImageCommands.h"
#include "util/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the converters between the device's two formats and the API's records by calling them
// directly, without a session. Decoders get a zeroed legacy record with a few bytes set at fixed
// offsets, or filled XML parameter structures. Encoders take the API record as raw bytes and
// either change a legacy device record in place or write XML text. The legacy offsets are written
// out as numbers, so a change to a record's layout has to be followed here by hand.
TEST(ImageCommands, LegacyOverlaySizeAndLanguage) {
  Bytes d(qx::kChannelRecordBytesV10, 0);
  struct Case {
    uint8_t second;
    // The 24 lies between the small 16 and the large 32 and has to count as large.
    int size;
  } cases[] = {{32, 1}, {16, 0}, {24, 1}};
  for (const Case& c : cases) {
    d[8729] = c.second;
    // The language byte is read as signed, so 0xFF becomes -1 and not 255.
    d[8730] = 0xFF;
    tagQX_OSD_CFG r;
    qx::osdFromV10(d.data(), &r);
    EXPECT_EQ(r.eSize, c.size) << int(c.second);
    EXPECT_EQ(r.elanguage, -1);
    EXPECT_FALSE(r.isCopyTo);
  }
  // Written back: small is 8 and 16, large 16 and 32; a copy leaves the name.
  tagQX_OSD_CFG w{};
  std::strcpy(w.byChannelName, "New");
  w.isCopyTo = true;
  w.eSize = 1;
  Bytes device(qx::kChannelRecordBytesV10, 0);
  // The legacy set edits a record that already has contents, and this name lets the test see
  // whether it was touched.
  std::memcpy(device.data() + 4, "Old name", 8);
  ASSERT_EQ(qx::encodeOsdV10(reinterpret_cast<const uint8_t*>(&w), 6, device.data(), device.size()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(device.data() + 4)), "Old name");
  EXPECT_EQ(device[8728], 16);
  EXPECT_EQ(device[8729], 32);
  // The channel number passed in is stored in the record's first word.
  EXPECT_EQ(qx::getLE32(device.data()), 6u);
  w.isCopyTo = false;
  ASSERT_EQ(qx::encodeOsdV10(reinterpret_cast<const uint8_t*>(&w), 6, device.data(), device.size()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(device.data() + 4)), "New");
  // Byte 5 held the "a" of "Old name". Writing "New" and its NUL covers bytes 0 to 3 only, so this
  // is zero only if the rest of the field is cleared too.
  EXPECT_EQ(device[4 + 5], 0);  // the rest of the old name is cleared
}

// A mask counts as enabled only if its rectangle has an area. The third one, 100 wide and 0 high,
// is sent like the two untouched ones, with enable 0 and no coordinates, while the overall enable
// stays 1.
TEST(ImageCommands, MaskOfZeroHeightIsSentDisabledAsGolden) {
  tagQX_COVER_CFG r{};
  r.bEnable = true;
  r.area[0] = {1, 2, 30, 40};
  r.area[2] = {5, 6, 100, 0};
  std::string text;
  ASSERT_EQ(qx::encodeCoverV20(reinterpret_cast<const uint8_t*>(&r), 4, &text), 0);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Shelter version=\"1.1\">\n<channelId>4</channelId>\n"
            "<enable>1</enable>\n<ShelterList>\n<Shelter>\n<id>0</id>\n<enable>1</enable>\n<topLeftX>1</topLeftX>\n"
            "<topLeftY>2</topLeftY>\n<width>30</width>\n<height>40</height>\n</Shelter>\n<Shelter>\n<id>1</id>\n"
            "<enable>0</enable>\n</Shelter>\n<Shelter>\n<id>2</id>\n<enable>0</enable>\n</Shelter>\n<Shelter>\n"
            "<id>3</id>\n<enable>0</enable>\n</Shelter>\n</ShelterList>\n</Shelter>\n</body>\n");
  // The legacy set copies the rectangle as it is.
  Bytes device(qx::kChannelRecordBytesV10, 0);
  ASSERT_EQ(qx::encodeCoverV10(reinterpret_cast<const uint8_t*>(&r), 4, device.data(), device.size()), 0);
  // Each rectangle takes 16 bytes from 8648 on, so 32 leads to the third and 8 more to its width,
  // the 100 set above.
  EXPECT_EQ(qx::getLE32(device.data() + 8648 + 32 + 8), 100u);
  EXPECT_EQ(qx::getLE32(device.data() + 8644), 1u);
}

// The marker word at byte 20 decides how much of the legacy record is believed. One marker brings
// the advanced settings with their switches, another the advanced settings alone, and zero
// neither.
TEST(ImageCommands, LegacyImageMarkers) {
  struct Case {
    uint32_t marker;
    bool advanced;
    int64_t switches;
  } cases[] = {{qx::kIspAdvancedSwitchesMarker, true, 1}, {qx::kIspAdvancedMarker, true, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    Bytes d(qx::kIspRecordV10, 0);
    qx::putLE32(d.data() + 20, c.marker);
    // Both switch words are set in every case, so a zero in the result comes from the marker and
    // not from the data.
    qx::putLE32(d.data() + 184, 1);
    qx::putLE32(d.data() + 192, 1);
    qx::putLE32(d.data() + 100, 2);
    auto r = std::make_unique<tagQX_ISP_CFG>();
    qx::ispFromV10(d.data(), r.get());
    EXPECT_EQ(r->bSupportAdvanced, c.advanced) << c.marker;
    EXPECT_EQ(r->lSupportAutoiris, c.switches) << c.marker;
    EXPECT_EQ(r->lSupportNR3D, c.switches) << c.marker;
    EXPECT_EQ(r->eDayNightMode, 2);  // the words are read whatever the marker says
    // The record holds no scene list here, yet four modes are expected, with 3 as the last.
    EXPECT_EQ(r->lSizeOfScencModes, 4);
    EXPECT_EQ(r->scencModeList[3], 3);
  }
}

TEST(ImageCommands, XmlImageWithoutAdvancedSettings) {
  VIDEO_INPUT_PARAM basic{2, 1, 2, 3, 4, 5};
  INPUT_ADVANCE_CFG_PARAM adv{};
  // With a zero here the advanced block is ignored: the day and night mode 2 set below does not
  // reach the result, which keeps 0. The second conversion sets it to 1 and the block is taken
  // over.
  adv.digitalChannel = 0;
  adv.dayNightMode = 2;
  auto r = std::make_unique<tagQX_ISP_CFG>();
  qx::ispFromV20(basic, &adv, r.get());
  EXPECT_FALSE(r->bSupportAdvanced);
  EXPECT_EQ(r->lSharpen, 5);
  EXPECT_EQ(r->eDayNightMode, 0);
  adv.digitalChannel = 1;
  adv.sceneModeCount = 2;
  adv.sceneModeList[1] = 3;
  adv.sceneListFlag = 1;
  qx::ispFromV20(basic, &adv, r.get());
  EXPECT_TRUE(r->bSupportAdvanced);
  EXPECT_EQ(r->lSizeOfScencModes, 2);
  EXPECT_EQ(r->scencModeList[1], 3);
  EXPECT_EQ(r->lIspVersion, 1);
  // Without advanced settings the set sends the basic values alone.
  r->bSupportAdvanced = false;
  std::string text;
  ASSERT_EQ(qx::encodeIspV20(reinterpret_cast<const uint8_t*>(r.get()), 2, &text), 0);
  EXPECT_NE(text.find("<sharpen>5</sharpen>"), std::string::npos);
  EXPECT_EQ(text.find("InputAdvanceCfg"), std::string::npos);
}

TEST(ImageCommands, OutputListsAreBounded) {
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  std::memset(r.get(), 0, sizeof *r);
  // The count claims 40 entries where the list has 32, so an encoder that trusted it would read
  // past the end.
  r->reso.lValidNum = 40;
  for (int i = 0; i < 32; ++i) r->reso.list[i] = {i, "", 640 + i, 480};
  std::string text;
  ASSERT_EQ(qx::encodeOutputV20(reinterpret_cast<const uint8_t*>(r.get()), 0, &text), 0);
  size_t n = 0;
  // The closing bracket in the search text keeps the resolutionList element out of the count.
  for (size_t at = text.find("<resolution>"); at != std::string::npos; at = text.find("<resolution>", at + 1)) ++n;
  EXPECT_EQ(n, 32u);
  Bytes device(qx::kOutputRecordV10, 0);
  ASSERT_EQ(qx::encodeOutputV10(reinterpret_cast<const uint8_t*>(r.get()), 0, device.data(), device.size()), 0);
  // Entries of 36 bytes follow an 8-byte start, so the last one, index 31, begins at byte 1124
  // with its own index as the first word.
  EXPECT_EQ(qx::getLE32(device.data() + 8 + 36 * 31), 31u);
  // The device word says muted while the record says audio, so the value is inverted in both
  // directions: the zeroed legacy record below reads back as audio on.
  EXPECT_EQ(qx::getLE32(device.data() + 1256), 1u);  // no sound: muted
  r->reso.lValidNum = 0;
  ASSERT_EQ(qx::encodeOutputV20(reinterpret_cast<const uint8_t*>(r.get()), 0, &text), 0);
  EXPECT_NE(text.find("<resolutionList />"), std::string::npos) << text;

  // A device count beyond the lists reads as the lists' size.
  Bytes legacy(qx::kOutputRecordV10, 0);
  qx::putLE32(legacy.data(), 1000);
  // The second count belongs to the dwell list, which holds 16 entries.
  qx::putLE32(legacy.data() + 1184, 1000);
  qx::outputFromV10(legacy.data(), r.get());
  EXPECT_EQ(r->reso.lValidNum, 32);
  EXPECT_EQ(r->dwell.lValidNum, 16);
  EXPECT_TRUE(r->bAudio);
}

TEST(ImageCommands, CameraModeWords) {
  // Modes 1 and 7 both give TVI. The first pair is spelt out because it fixes the element type for
  // the others, which are plain braces.
  for (auto [mode, word] : {std::pair{7, "TVI"}, {0, "auto"}, {2, "AHD"}, {1, "TVI"}}) {
    tagQX_CAMERA_CFG r{mode};
    std::string text;
    ASSERT_EQ(qx::encodeCameraV20(reinterpret_cast<const uint8_t*>(&r), 1, &text), 0);
    EXPECT_NE(text.find(std::string("<cameraMode>") + word + "</cameraMode>"), std::string::npos) << mode;
  }
}

}  // namespace
