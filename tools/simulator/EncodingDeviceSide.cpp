/*
 * Builds the initial encoding, profile, general recording and schedule values, as little-endian
 * records for generation 1 and XML documents for generation 2. The builders keep no state: each
 * starts from a zeroed buffer or an XML declaration and fills in fixed values, some of them varied
 * by channel. encodingSettings() then pairs each record builder with its document builder and
 * their message ids, which is how the channel settings device side gets hold of them.
 */
#include "simulator/EncodingDeviceSide.h"

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

// Stores the low byte first, so 4096 becomes 00 10 00 00. There is no bounds check: the caller
// must have sized the buffer to at least at + 4 bytes.
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

using text::kDeclaration;

// The value goes in unescaped, so it must not contain markup characters. The newline after the
// closing tag belongs to the form that an unedited write has to reproduce byte for byte.
std::string tag(const std::string& name, const std::string& value) { return "<" + name + ">" + value + "</" + name + ">\n"; }
// Every integer argument lands here, a literal 0 included, because an integer conversion is
// preferred to building a string from a null pointer.
std::string tag(const std::string& name, long long value) { return tag(name, std::to_string(value)); }

std::string streamDocument(const char* name, int audio, const char* resolution, int width, int height,
                           const char* type, int frame, int bitRate, const char* profile) {
  std::string s = std::string("<") + name + ">\n" + tag("audio", audio) + tag("resolutionName", resolution) +
                  tag("width", width) + tag("height", height) + tag("encoderType", type) + tag("frame", frame) +
                  tag("bitRate", bitRate);
  // A null profile leaves the element out altogether instead of writing it empty; the sub stream
  // is built that way.
  if (profile) s += tag("encoderProfile", profile);
  return s + "</" + name + ">\n";
}

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The day indexes kDays unchecked, 0 for Sunday to 6 for Saturday. Both hours are included, so
// block(1, 8, 17) covers Monday's slots 8 to 17, ten hours.
std::string block(int day, int from, int to) {
  return "<timeBlock>\n" + tag("enable", 1) + tag("weekDay", kDays[day]) + tag("beginHour", from) +
         tag("endHour", to) + "</timeBlock>\n";
}

// Legacy profile entry: channel bits, the two codes, defaults and offered rates.
void putProfile(Bytes& b, size_t at, uint32_t bits, uint32_t mainCode, uint32_t subCode) {
  putLe32(b, at, bits);
  putLe32(b, at + 4, mainCode);
  putLe32(b, at + 40, 25);
  putLe32(b, at + 44, 4096);
  for (uint32_t i = 0; i < 25; ++i) putLe32(b, at + 48 + 4 * i, i + 1);
  // The shift wraps after six steps: 256, 512, 1024, 2048, 4096, 8192, then 256 again. The sixteen
  // words fill bytes 148 to 211 and stop right before the sub stream's code at 212.
  for (uint32_t i = 0; i < 16; ++i) putLe32(b, at + 148 + 4 * i, 256u << (i % 6));
  putLe32(b, at + 212, subCode);
  putLe32(b, at + 248, 15);
  putLe32(b, at + 252, 512);
  for (uint32_t i = 0; i < 25; ++i) putLe32(b, at + 256 + 4 * i, i + 1);
}

std::string encodeTable(const char* type, int width, int height) {
  std::string s = "<encodeTable>\n" + tag("type", type) + "<resolution>\n" + tag("width", width) +
                  tag("height", height) + "</resolution>\n" + tag("defaultFramerate", 25) +
                  tag("defaultBitrate", 2048) + "<framerateTable>";
  // The comma goes in front of every number but the first, which gives 1,2,3 up to 25 with no
  // trailing comma.
  for (int i = 1; i <= 25; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s + "</framerateTable>\n<bitrateTable>512,1024,2048,4096</bitrateTable>\n</encodeTable>\n";
}

}  // namespace

Bytes simEncodingRecordV10(uint32_t channel) {
  Bytes b(96, 0);
  putLe32(b, 0, channel);
  putLe32(b, 4, 1);        // no-translate-frame
  putLe32(b, 8, 3);        // stream types
  putLe32(b, 12, 1);       // main: audio, 1080P, constant rate, 25 fps, 4096
  putLe32(b, 16, 15);
  putLe32(b, 20, 1);
  putLe32(b, 28, 25);
  // The channel number is added to the bit rate, so channel 3 holds 4099 and a record delivered
  // for the wrong channel can be told apart. simEncodingDocumentV20 does the same.
  putLe32(b, 36, 4096 + channel);
  putLe32(b, 40, 0);       // sub: no audio, Q720p, variable, 15 fps, 512
  putLe32(b, 44, 21);
  putLe32(b, 48, 0);
  putLe32(b, 56, 15);
  putLe32(b, 64, 512);
  return b;
}

std::string simEncodingDocumentV20(uint32_t channel) {
  return std::string(kDeclaration) + "<body>\n<Compression version=\"1.1\">\n" + tag("channelId", channel) +
         streamDocument("mainStream", 1, "1080P", 1920, 1080, "cbr", 25, 4096 + int(channel), "main") +
         streamDocument("subStream", 0, "640*480", 640, 480, "vbr", 15, 512, nullptr) + "</Compression>\n</body>\n";
}

Bytes simProfileListV10() {
  // Two entries of 420 bytes each. Their masks do not overlap: 0x0F has bits 0 to 3 set and 0xF0
  // bits 4 to 7.
  Bytes b(2 * 420, 0);
  putProfile(b, 0, 0x0F, 21, 21);    // Q720p main, Q720p sub
  putProfile(b, 420, 0xF0, 15, 7);   // 1080P main, 720P sub: sorted first
  return b;
}

std::string simProfileListDocumentV20() {
  // The masks are written in decimal here: 15 and 240 are the 0x0F and 0xF0 of the generation 1
  // list.
  return std::string(kDeclaration) + "<body>\n<StreamInfoList version=\"1.1\">\n<StreamInfo>\n" +
         tag("channelBits", 15) + encodeTable("mainStream", 1920, 1080) + encodeTable("subStream", 640, 360) +
         "</StreamInfo>\n<StreamInfo>\n" + tag("channelBits", 240) + encodeTable("mainStream", 2560, 1440) +
         encodeTable("subStream", 704, 576) + "</StreamInfo>\n</StreamInfoList>\n</body>\n";
}

Bytes simRecordGeneralV10() {
  Bytes b(24, 0);
  putLe32(b, 4, 1);
  putLe32(b, 8, 30);
  putLe32(b, 12, 1);
  putLe32(b, 16, 60);
  return b;
}

std::string simRecordGeneralDocumentV20() {
  return std::string(kDeclaration) + "<body>\n<RecordCfg version=\"1.1\">\n" + tag("cycle", 1) +
         tag("recordDelayTime", 30) + tag("preRecordTime", 0) + tag("packageTime", 60) + "</RecordCfg>\n</body>\n";
}

// Monday 8-17 on motion, Friday 20-23 on alarm input or motion, the rest continuous.
Bytes simScheduleRecordV10(uint32_t channel) {
  Bytes b(1356, 0);
  putLe32(b, 0, channel);
  putLe32(b, 4, 1);
  putLe32(b, 8, 65535);
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) {
      uint32_t v = 0;
      if (d == 1 && h >= 8 && h <= 17) v = 1;
      if (d == 5 && h >= 20) v = 5;
      if (d == 6 && h < 6) v = 65535;
      // A day takes 192 bytes, 24 slots of 8, with the value in the first four bytes of a slot.
      // The last slot, day 6 and hour 23, starts at 1352, so its word ends exactly at the record's
      // 1356 bytes; a write to that slot's second half would run past the buffer.
      putLe32(b, size_t(16 + 192 * d + 8 * h), v);
    }
  return b;
}

// Groups the week by alarm type where the record goes hour by hour: MD stands where the record has
// 1, IO,MD where it has 5, Normal where it has 0 and none where it has 65535. A change to one form
// needs the same change in the other.
std::string simScheduleDocumentV20(uint32_t channel) {
  std::string s = std::string(kDeclaration) + "<body>\n<Record version=\"1.1\">\n" + tag("channelId", channel) +
                  tag("enable", 1) + "<ScheduleList>\n";
  s += "<Schedule>\n" + tag("alarmType", "MD") + "<timeBlockList>\n" + block(1, 8, 17) + "</timeBlockList>\n</Schedule>\n";
  s += "<Schedule>\n" + tag("alarmType", "IO,MD") + "<timeBlockList>\n" + block(5, 20, 23) +
       "</timeBlockList>\n</Schedule>\n";
  // Fills the gaps the other schedules leave, such as Monday 0-7 and 18-23 around the motion block
  // 8-17, so that each hour of the week appears in exactly one block.
  s += "<Schedule>\n" + tag("alarmType", "Normal") + "<timeBlockList>\n" + block(0, 0, 23) + block(1, 0, 7) +
       block(1, 18, 23) + block(2, 0, 23) + block(3, 0, 23) + block(4, 0, 23) + block(5, 0, 19) + block(6, 6, 23) +
       "</timeBlockList>\n</Schedule>\n";
  s += "<Schedule>\n" + tag("alarmType", "none") + "<timeBlockList>\n" + block(6, 0, 5) +
       "</timeBlockList>\n</Schedule>\n";
  return s + "</ScheduleList>\n</Record>\n</body>\n";
}

std::vector<ChannelSetting> encodingSettings() {
  using I = EncodingIds;
  // Ids go in as generation 1 read and write, then generation 2 read and write. Swapping the pairs
  // would still compile and use valid ids: 56 and 57 are general recording in generation 1 but
  // encoding in generation 2.
  return {
      simChannelSetting(I::kEncReadV10, I::kEncWriteV10, I::kEncReadV20, I::kEncWriteV20, simEncodingRecordV10,
                        simEncodingDocumentV20),
      simDeviceWide(simChannelSetting(I::kProfilesV10, 0, I::kProfilesV20, 0, sameForEveryChannel(simProfileListV10),
                                      sameForEveryChannel(simProfileListDocumentV20))),
      // read per channel, written for the device
      simDeviceWide(simChannelSetting(I::kGeneralReadV10, I::kGeneralWriteV10, I::kGeneralReadV20,
                                      I::kGeneralWriteV20, sameForEveryChannel(simRecordGeneralV10),
                                      sameForEveryChannel(simRecordGeneralDocumentV20))),
      simChannelSetting(I::kScheduleReadV10, I::kScheduleWriteV10, I::kScheduleReadV20, I::kScheduleWriteV20,
                        simScheduleRecordV10, simScheduleDocumentV20),
  };
}

}  // namespace qxsim
