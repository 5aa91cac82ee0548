/*
 * Builds the initial picture, on-screen text, shelter, video output and camera values, as byte
 * records for generation 1 and XML documents for generation 2. The small helpers nest inside each
 * other: tag makes a leaf, group wraps leaves, and document adds the declaration and body around
 * the result. imageSettings() joins the builders with their message ids; settings that exist in
 * generation 2 alone get ids of 0 and no record builder.
 */
#include "simulator/ImageDeviceSide.h"

#include <cstring>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

using text::kDeclaration;

std::string tag(const std::string& name, const std::string& value) { return "<" + name + ">" + value + "</" + name + ">\n"; }
std::string tag(const std::string& name, long long value) { return tag(name, std::to_string(value)); }
// The inner text must bring its own line ends, as tag and group output does, since none is added
// before the closing tag.
std::string group(const std::string& name, const std::string& inner) { return "<" + name + ">\n" + inner + "</" + name + ">\n"; }
std::string level(const char* name, int min, int max, int cur) {
  return group(name, tag("min", min) + tag("max", max) + tag("cur", cur));
}
std::string document(const std::string& body) { return std::string(kDeclaration) + "<body>\n" + body + "</body>\n"; }

// Shared by both generation 1 records, as single bytes in the channel record and as four words in
// the ISP record. simIspDocumentV20 spells out the same numbers as bright, contrast, saturation
// and hue, so a change here belongs there too.
constexpr uint8_t kPicture[4] = {128, 120, 110, 100};

}  // namespace

Bytes simChannelRecordV10(uint32_t channel) {
  Bytes b(8732, 0);
  // Bytes no image setting names (alarm settings and the rest) must come back untouched.
  for (size_t i = 56; i < 8644; ++i) b[i] = uint8_t(0x5A ^ (i & 0x0F));
  // The named fields lie on both sides of the filler, in bytes 0 to 55 and from 8644 on, so none
  // of these writes disturbs it. At offset 56 the filler is 0x5A ^ 8, which is 0x52.
  putLe32(b, 0, channel);
  const std::string name = "CH" + std::to_string(channel);
  // The longest possible name, CH and ten digits, takes 12 of the 36 bytes before offset 40, so
  // the zero fill always terminates it.
  std::memcpy(b.data() + 4, name.data(), name.size());
  std::memcpy(b.data() + 40, kPicture, 4);
  putLe32(b, 44, 1);
  putLe32(b, 48, 16);
  putLe32(b, 52, 32);
  putLe32(b, 8644, 1);
  const uint32_t rect[4] = {10, 20, 100, 80};
  // The same rectangle as shelter 0 in simShelterDocumentV20: left 10, top 20, width 100, height
  // 80. Bytes 8664 to 8711 after it stay zero.
  for (int i = 0; i < 4; ++i) putLe32(b, 8648 + 4 * size_t(i), rect[i]);
  putLe32(b, 8712, 1);
  putLe32(b, 8716, 400);
  putLe32(b, 8720, 16);
  putLe32(b, 8724, 2);
  // From here on the fields are single bytes; a four-byte write at 8728 would overwrite its
  // neighbours up to the end of the record.
  b[8728] = 8;
  b[8729] = 16;
  b[8730] = 1;
  return b;
}

Bytes simIspRecordV10(uint32_t channel) {
  Bytes b(308, 0);
  putLe32(b, 0, channel);
  for (int i = 0; i < 4; ++i) putLe32(b, 4 + 4 * size_t(i), kPicture[i]);
  // Its four bytes all differ, 78 56 34 12 in storage order, so a client that swaps or shifts
  // bytes does not get the same value back.
  putLe32(b, 20, 305419896);
  putLe32(b, 24, 90);
  // Advanced words 28-180 hold small distinct values; the switches at 184 and 192 stay 0.
  for (size_t at = 28; at <= 180; at += 4) putLe32(b, at, uint32_t(at % 7));
  // These writes must follow the loop, which has already filled the same words: it left 5 at 152
  // and 2 at 156, and they become 0 and 7 here.
  putLe32(b, 148, 1);
  putLe32(b, 152, 0);
  putLe32(b, 156, 7);
  return b;
}

Bytes simOutputRecordV10() {
  Bytes b(1260, 0);
  // Two resolutions follow, each a code and its text in 36 bytes: 15 with 1080P from offset 8 and
  // 6 with 720P from offset 44. The word at 4 repeats code 15, matching the document's current
  // resolution of 1920 by 1080.
  putLe32(b, 0, 2);
  putLe32(b, 4, 15);
  putLe32(b, 8, 15);
  std::memcpy(b.data() + 12, "1080P", 5);
  putLe32(b, 44, 6);
  std::memcpy(b.data() + 48, "720P", 4);
  // Pairs of offset and value. The first three are the document's transparency as max, min and
  // current (128, 0, 64), the next three its mousesense in the same order (10, 1, 5).
  const uint32_t words[][2] = {{1160, 128}, {1164, 0}, {1168, 64}, {1172, 10}, {1176, 1}, {1180, 5},
                               {1184, 3},   {1188, 1}, {1192, 5},  {1196, 10}, {1200, 15}};
  for (const auto& w : words) putLe32(b, w[0], w[1]);
  return b;
}

std::string simOsdDocumentV20(uint32_t channel) {
  // Channel name and date are two elements side by side in one body, and each carries its own
  // channelId.
  return document("<OsdChannelName version=\"1.1\">\n" + tag("channelId", channel) +
                  tag("name", "CH" + std::to_string(channel)) + tag("enable", 1) + tag("topLeftX", 10) +
                  tag("topLeftY", 20) + "</OsdChannelName>\n<OsdDatetime version=\"1.1\">\n" + tag("channelId", channel) +
                  tag("enable", 1) + tag("topLeftX", 300) + tag("topLeftY", 20) + tag("language", "English") +
                  "</OsdDatetime>\n");
}

std::string simIspDocumentV20(uint32_t channel) {
  const std::string video = "<VideoInput version=\"1.1\">\n" + tag("channelId", channel) + tag("bright", 128) +
                            tag("contrast", 120) + tag("saturation", 110) + tag("hue", 100) + tag("sharpen", 90) +
                            "</VideoInput>\n";
  // One range text serves both Gainctl and Shutterctl, so an edit here changes the two together.
  const std::string range = tag("defMin", 0) + tag("defMax", 100) + tag("curMin", 10) + tag("curMax", 90);
  const std::string advanced =
      "<InputAdvanceCfg version=\"1.1\">\n" + tag("channelId", channel) + tag("digitalChannel", 1) +
      group("PowerLineFrequency", tag("mode", "50hz") + tag("enable", 1)) +
      group("Exposure", tag("mode", "shutterFirst") + group("Gainctl", range) + group("Shutterctl", range) +
                            tag("shutterLevel", "1/50") + tag("gainLevel", 40)) +
      group("Scene", tag("mode", "outdoor") + level("Redgain", 0, 255, 128) + level("Bluegain", 0, 255, 120)) +
      group("DayNight", tag("mode", "color") + tag("IrcutMode", "ir") + tag("Threshold", "high")) +
      group("BLC", tag("enable", 1) + tag("mode", "dynamicRange") + level("backlight", 0, 15, 7) +
                       level("dynamicrange", 0, 15, 9)) +
      tag("mirror", 1) + tag("flip", 0) +
      group("Iris", tag("enable", 1) + tag("state", "calibrating") + tag("focusAutoiris", 12)) +
      group("nr3d", tag("value", "medium") + tag("enable", 1)) + "</InputAdvanceCfg>\n";
  return document(video + advanced);
}

std::string simShelterDocumentV20(uint32_t channel) {
  std::string items = group("Shelter", tag("id", 0) + tag("enable", 1) + tag("topLeftX", 10) + tag("topLeftY", 20) +
                                           tag("width", 100) + tag("height", 80));
  // Shelters 1 to 3 are off and carry no rectangle at all, so a reader must cope with the position
  // and size being absent.
  for (int i = 1; i < 4; ++i) items += group("Shelter", tag("id", i) + tag("enable", 0));
  // Shelter names both the outer element and each list entry; only the nesting and the version
  // attribute tell them apart.
  return document("<Shelter version=\"1.1\">\n" + tag("channelId", channel) + tag("enable", 1) +
                  group("ShelterList", items) + "</Shelter>\n");
}

std::string simOutputDocumentV20() {
  auto size = [](const char* name, int w, int h) { return group(name, tag("width", w) + tag("height", h)); };
  return document("<DisplayOutput version=\"1.1\">\n" +
                  group("resolutionTable", size("currentResolution", 1920, 1080) +
                                               group("resolutionList", size("resolution", 1920, 1080) +
                                                                           size("resolution", 1280, 720))) +
                  group("transparency", tag("max", 128) + tag("min", 0) + tag("current", 64)) +
                  group("mousesense", tag("max", 10) + tag("min", 1) + tag("current", 5)) + tag("mute", 0) +
                  "</DisplayOutput>\n");
}

std::string simCameraDocumentV20(uint32_t channel) {
  return document("<CameraCfg version=\"1.1\">\n" + tag("channelId", channel) + tag("cameraMode", "AHD") +
                  "</CameraCfg>\n");
}

std::vector<ChannelSetting> imageSettings() {
  using I = ImageIds;
  // Built ahead of the list because one of its fields has to be changed before it goes in.
  ChannelSetting output =
      simDeviceWide(simChannelSetting(I::kOutputReadV10, I::kOutputWriteV10, I::kOutputReadV20, I::kOutputWriteV20,
                                      sameForEveryChannel(simOutputRecordV10), sameForEveryChannel(simOutputDocumentV20)));
  // Neither form of the output setting holds a channel number: the record's first word is the
  // resolution count, 2, where the other records here start with the channel.
  output.writeNamesChannel = false;
  // The factory id serves the same document builder as the ISP read and has no write id, so the
  // factory values equal the ISP setting's initial ones.
  return {
      simChannelSetting(I::kChannelReadV10, I::kChannelWriteV10, I::kOsdReadV20, I::kOsdWriteV20, simChannelRecordV10,
                        simOsdDocumentV20),
      simChannelSetting(I::kIspReadV10, I::kIspWriteV10, I::kIspReadV20, I::kIspWriteV20, simIspRecordV10,
                        simIspDocumentV20),
      simChannelSetting(0, 0, I::kFactoryReadV20, 0, nullptr, simIspDocumentV20),
      simChannelSetting(0, 0, I::kShelterReadV20, I::kShelterWriteV20, nullptr, simShelterDocumentV20),
      output,
      simChannelSetting(0, 0, I::kCameraReadV20, I::kCameraWriteV20, nullptr, simCameraDocumentV20),
  };
}

}  // namespace qxsim
