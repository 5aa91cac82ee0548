/*
 * Recognises, decodes and builds the tags that stand before frames in a device's stream, and turns
 * the codes in a key frame's extra bytes into picture size and sound settings. A reader tries
 * tagAt at successive positions, then passes the size it returned to parseTag along with that many
 * bytes. The functions keep no state.
 */
#include "Stream/StreamFormat.h"

#include <cstring>

#include "Stream/MediaHeader.h"
#include "util/ByteOrder.h"

namespace qxstream {

namespace {
constexpr uint8_t kVideoMark[6] = {'d', 'c', 'H', '2', '6', '4'};

// Width, and the height as a number of lines or a share of the base.
struct Resolution {
  // The base is 576 or 480 lines, chosen by resolutionSize.
  uint16_t width;
  uint16_t height;  // 0: base, 1: base/2, 2: base/4, else lines
};
constexpr Resolution kResolutions[44] = {
    {704, 0},    {704, 1},    {352, 0},    {352, 1},    {176, 2},    {1024, 768}, {1280, 720}, {1280, 800},
    {1280, 1024}, {1366, 768}, {1400, 1050}, {1440, 900}, {1600, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080},
    {1920, 1200}, {2048, 1152}, {928, 0},    {928, 540},  {800, 600},  {640, 360},  {464, 1},    {480, 270},
    {480, 256},  {320, 176},  {320, 240},  {854, 480},  {640, 480},  {640, 352},  {2560, 1600}, {1280, 960},
    {2048, 1536}, {512, 384},  {2304, 1296}, {1152, 648}, {768, 432},  {2512, 1520}, {1536, 1536}, {1024, 576},
    {928, 512},  {2560, 1440}, {896, 512},  {720, 416},
};
}  // namespace

// Returns the size of the tag that begins at p, or 0 for none, so the size alone tells video from
// audio later on.
uint32_t tagAt(const uint8_t p[kTagProbeSize]) {
  if (p[0] >= 48 && p[0] <= 64 && (p[1] == '0' || p[1] == '1') && std::memcmp(p + 2, kVideoMark, 6) == 0)
    return kVideoTagSize;
  if (p[2] == 'w' && p[3] == 'b') return kAudioTagSize;
  return 0;
}

StreamTag parseTag(const uint8_t* h, uint32_t headerSize) {
  // Zeroing first gives audio tags an extra length and timestamp of 0, as they carry neither.
  StreamTag t{};
  t.headerSize = headerSize;
  if (headerSize == kVideoTagSize) {
    t.kind = h[1] == '0' ? kMediaKeyVideo : kMediaVideo;
    t.payloadLength = qx::getLE32(h + 8);
    t.extraLength = qx::getLE16(h + 12);
    t.timestamp = qx::getLE64(h + 16);
  } else {
    t.kind = h[1] == '5' ? kMediaAAC : kMediaAudio;
    t.payloadLength = qx::getLE16(h + 6);
  }
  return t;
}

FrameSize resolutionSize(uint8_t code, uint8_t lineStandard) {
  const uint32_t base = lineStandard != 0 ? 480 : 576;
  // Codes past the table fall back to entry 0. Code 4 with line standard 0 gives 176 by 576 / 4 =
  // 144.
  const Resolution r = kResolutions[code < 44 ? code : 0];
  switch (r.height) {
    case 0: return {r.width, base};
    case 1: return {r.width, base / 2};
    case 2: return {r.width, base / 4};
    default: return {r.width, r.height};
  }
}

AacInfo aacFromAudioByte(uint8_t b) {
  // Bit 7 is the AAC flag, bits 3 to 6 the rate index, bits 1 and 2 the profile; bit 0 is ignored.
  // 0xA2 gives 1, 4 and 1.
  return {uint8_t((b >> 7) & 1), uint32_t((b >> 3) & 0xF), uint32_t((b >> 1) & 3)};
}

// Mirrors parseTag's layout. tagAt recognises the result only when channelCode lies within 48 to
// 64.
uint32_t writeVideoTag(uint8_t out[kVideoTagSize], bool key, uint32_t payloadLength, uint16_t extraLength,
                       uint64_t timestamp, uint8_t channelCode) {
  std::memset(out, 0, kVideoTagSize);
  out[0] = channelCode;
  out[1] = key ? '0' : '1';
  std::memcpy(out + 2, kVideoMark, 6);
  qx::putLE32(out + 8, payloadLength);
  qx::putLE16(out + 12, extraLength);
  qx::putLE64(out + 16, timestamp);
  return kVideoTagSize;
}

// The length field has 16 bits, so one audio frame holds at most 65535 bytes.
uint32_t writeAudioTag(uint8_t out[kAudioTagSize], bool aac, uint16_t payloadLength) {
  std::memset(out, 0, kAudioTagSize);
  out[0] = '0';
  out[1] = aac ? '5' : '1';
  out[2] = 'w';
  out[3] = 'b';
  qx::putLE16(out + 6, payloadLength);
  return kAudioTagSize;
}

}  // namespace qxstream
