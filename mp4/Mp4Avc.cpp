/*
 * Splits annex-B H.264 data at its start codes and reads the few header fields a muxer needs. The
 * splitting functions take data that begins with a start code and use findStartCode to locate the
 * next one, so a caller walks a buffer by advancing by the returned length. The parsing functions
 * instead take a NAL unit that begins with its header byte; they remove escape bytes into a stack
 * buffer and read it through BitReader. Nothing is kept between calls.
 */
#include "Mp4Avc.h"

#include <algorithm>
#include <cstring>

#include "Mp4Bits.h"
#include "Mp4Log.h"

using qx::mp4::BitReader;
using qx::mp4::printError;

// Slides over leading zeros until 00 00 01 lines up. For 00 00 00 01 the third byte is 0, so i
// moves to 1, the pattern matches there and the length is 1 + 3 = 4.
int qx_avc_startswith_annexb(const uint8_t* data, size_t size, uint32_t* startCodeLength) {
  if (data == nullptr) return 0;
  size_t i = 0;
  // i grows only while at least three bytes remain, so the unsigned size - i cannot wrap.
  while (size - i >= 3 && data[i] == 0 && data[i + 1] == 0) {
    if (data[i + 2] == 1) {
      if (startCodeLength) *startCodeLength = uint32_t(i + 3);
      return 1;
    }
    if (data[i + 2] != 0) return 0;
    ++i;
  }
  return 0;
}

namespace qx::mp4 {

namespace {

// Sixteen bytes at a time: start codes lie kilobytes apart in picture data
// while a lone 01 comes every hundred bytes or so, so a search for the 01
// alone would stop far too often.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// memcpy allows a load from any address; the scan reads at p, p + 1 and p + 2, which cannot all be
// aligned.
Bytes16 load16(const uint8_t* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// True when 00 00 01 begins at one of the 32 positions from p (p + 33 must
// lie inside the buffer).
bool startCodeIn32(const uint8_t* p) {
  // A lane becomes 0 only if its byte is 0, the next byte is 0 and the one after is 1, because the
  // XOR turns 01 into 0. Position 31 therefore reads p + 33.
  const Bytes16 a = load16(p) | load16(p + 1) | (load16(p + 2) ^ 1);
  const Bytes16 b = load16(p + 16) | load16(p + 17) | (load16(p + 18) ^ 1);
  const Bytes16 hit = Bytes16(a == 0) | Bytes16(b == 0);
  // A matching lane is all ones, so OR-ing the two 64-bit halves tells whether there was a match,
  // not where; the byte loop in findStartCode finds the place.
  uint64_t lanes[2];
  std::memcpy(lanes, &hit, sizeof lanes);
  return (lanes[0] | lanes[1]) != 0;
}

}  // namespace

size_t findStartCode(const uint8_t* data, size_t size, size_t from, uint32_t* startCodeLength) {
  // The size test comes first because size - 3 would wrap for shorter buffers.
  if (data == nullptr || size < 3 || from > size - 3) return size;
  // Find the first 00 00 01 whose zeros lie at or after `from`, then widen
  // the code backwards over the zeros that lead it.
  size_t i = from;
  while (size - i >= 34 && !startCodeIn32(data + i)) i += 32;
  for (; i + 2 < size; ++i) {
    // A byte above 1 cannot be part of a start code, which rules out starts at i, i + 1 and i + 2.
    // Adding 2 here and 1 in the loop header skips the three.
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // Extra zeros join the code but never reach back before `from`. In 65 00 00 00 01 searched
      // from 0, the match is at i = 2, begin moves to 1 and the length is 2 + 3 - 1 = 4.
      size_t begin = i;
      while (begin > from && data[begin - 1] == 0) --begin;
      if (startCodeLength) *startCodeLength = uint32_t(i + 3 - begin);
      return begin;
    }
  }
  return size;
}

}  // namespace qx::mp4

int qx_avc_find_nalu(const uint8_t* data, size_t size, uint32_t* startCodeLength, size_t* nalLength) {
  uint32_t sc = 0;
  if (!qx_avc_startswith_annexb(data, size, &sc)) {
    printError("h264 raw data invalid.\n");
    return -1;
  }
  // Searching from sc steps over the unit's own start code. The result is an offset from data, so
  // it already is the length including that code.
  size_t next = qx::mp4::findStartCode(data, size, sc, nullptr);
  if (next < 1) {
    printError("h264 raw data invalid.\n");
    return -1;
  }
  if (startCodeLength) *startCodeLength = sc;
  if (nalLength) *nalLength = next;
  return 0;
}

// Call repeatedly, advancing data and reducing size by *pieceSize, until size is 0.
int qx_mp4_annexb_demux(const uint8_t* data, size_t size, const uint8_t** piece, size_t* pieceSize,
                        uint32_t* startCodeLength) {
  // Cleared before any check, so an error or an empty input leaves null and zeros rather than old
  // values.
  if (piece) *piece = nullptr;
  if (pieceSize) *pieceSize = 0;
  if (startCodeLength) *startCodeLength = 0;
  if (size == 0) return 0;
  uint32_t sc = 0;
  if (!qx_avc_startswith_annexb(data, size, &sc)) {
    printError("annexb error\n");
    return -1;
  }
  // In 00 00 01 67 00 00 00 01 68 the first code has length 3 and the next begins at 4, so the
  // piece is 4 bytes. Zeros before a start code go to the following piece.
  size_t next = qx::mp4::findStartCode(data, size, sc, nullptr);
  if (piece) *piece = data;
  if (pieceSize) *pieceSize = next;
  if (startCodeLength) *startCodeLength = sc;
  return 0;
}

namespace {

// Emulation-prevention bytes (00 00 03) are taken out before bit parsing; the
// fields we need lie well inside the first few kilobytes.
constexpr size_t kMaxRbsp = 4096;

// dst needs room for the smaller of size and kMaxRbsp; longer input is cut there. The zero count
// restarts after a removed 03, so 00 00 03 00 00 03 loses both.
size_t unescape(uint8_t* dst, const uint8_t* src, size_t size) {
  size_t n = 0, zeros = 0;
  for (size_t i = 0; i < size && n < kMaxRbsp; ++i) {
    if (zeros >= 2 && src[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = src[i] == 0 ? zeros + 1 : 0;
    dst[n++] = src[i];
  }
  return n;
}

// The list is thrown away, but its codes must be read to reach the fields behind it. Once next
// becomes 0, no further deltas are stored and the loop reads nothing more.
void skipScalingList(BitReader& br, int count) {
  int last = 8, next = 8;
  for (int j = 0; j < count && !br.error; ++j) {
    if (next != 0) {
      int32_t delta = br.readSe();
      next = int((int64_t(last) + delta + 256) % 256);
      // The remainder can be negative in C++: last 8 and delta -300 give -36, which becomes 220.
      if (next < 0) next += 256;
    }
    last = next == 0 ? last : next;
  }
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists. A wrong answer here
// would shift every later field.
bool isHighProfile(uint32_t p) {
  switch (p) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads the fields in stream order, including those it discards, since they have variable length.
// The result is written only after the last check, so a failure leaves it untouched.
int qx_avc_parse_sps(qx_avc_sps* result, const uint8_t* data, size_t size) {
  if (result == nullptr || data == nullptr || size < 4) return -1;
  uint8_t rbsp[kMaxRbsp];
  size_t n = unescape(rbsp, data, size);
  BitReader br(rbsp, rbsp + n);

  br.readBits(8);  // NAL header
  uint32_t profile = br.readBits(8);
  uint32_t constraints = br.readBits(8);
  uint32_t level = br.readBits(8);
  if (br.readUe() > 31) return -1;  // seq_parameter_set_id

  // 4:2:0 is what the standard implies when the profile does not code the field.
  uint32_t chromaFormat = 1;
  if (isHighProfile(profile)) {
    chromaFormat = br.readUe();
    if (chromaFormat > 3) return -1;
    if (chromaFormat == 3 && br.readBits(1)) {
      printError("separate color planes are not supported\n");
      return -1;
    }
    if (br.readUe() > 6 || br.readUe() > 6) return -1;  // bit depths
    br.readBits(1);                                     // qpprime_y_zero_transform_bypass_flag
    if (br.readBits(1)) {                               // seq_scaling_matrix_present_flag
      int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists && !br.error; ++i)
        if (br.readBits(1)) skipScalingList(br, i < 6 ? 16 : 64);
    }
  }

  if (br.readUe() > 12) return -1;  // log2_max_frame_num_minus4
  uint32_t pocType = br.readUe();
  if (pocType == 0) {
    if (br.readUe() > 12) return -1;
  } else if (pocType == 1) {
    br.readBits(1);
    br.readSe();
    br.readSe();
    uint32_t cycle = br.readUe();
    // Bounds the loop below before a corrupt count can drive it.
    if (cycle > 255) return -1;
    for (uint32_t i = 0; i < cycle && !br.error; ++i) br.readSe();
  } else if (pocType != 2) {
    return -1;
  }

  uint32_t maxRefs = br.readUe();
  br.readBits(1);  // gaps_in_frame_num_value_allowed_flag
  // 64-bit values keep the multiplications by 16 below from overflowing on corrupt counts.
  uint64_t widthMbs = uint64_t(br.readUe()) + 1;
  uint64_t heightMapUnits = uint64_t(br.readUe()) + 1;
  uint32_t frameMbsOnly = br.readBits(1);
  if (!frameMbsOnly) br.readBits(1);  // mb_adaptive_frame_field_flag
  br.readBits(1);                     // direct_8x8_inference_flag
  uint64_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
  if (br.readBits(1)) {
    cropL = br.readUe();
    cropR = br.readUe();
    cropT = br.readUe();
    cropB = br.readUe();
  }
  // One check covers the reads above, because BitReader yields zeros past the end and keeps its
  // flag set.
  if (br.error) return -1;

  // Crop offsets count in chroma samples, and in field pairs for interlaced
  // coding; monochrome counts luma samples.
  uint64_t unitX = (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
  uint64_t unitY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
  uint64_t fullW = widthMbs * 16;
  // For 1080p, 68 map units with frame-only coding give 68 * 16 = 1088 lines; a bottom crop of 4
  // in units of 2 removes 8, leaving 1080.
  uint64_t fullH = (2 - frameMbsOnly) * heightMapUnits * 16;
  uint64_t cutW = (cropL + cropR) * unitX;
  uint64_t cutH = (cropT + cropB) * unitY;
  // Refusing a crop as large as the picture keeps the subtractions below from reaching zero or
  // wrapping.
  if (fullW > 65535 || fullH > 65535 || cutW >= fullW || cutH >= fullH) return -1;

  result->profile_idc = profile;
  result->constraint_flags = constraints;
  result->level_idc = level;
  result->max_num_ref_frames = maxRefs;
  result->width = uint32_t(fullW - cutW);
  result->height = uint32_t(fullH - cutH);
  return 0;
}

namespace qx::mp4 {

// Decodes two Exp-Golomb values after the header byte. Slice types 5 to 9 repeat 0 to 4 and B is
// 1, so both 1 and 6 pass the modulo test.
bool isBSlice(const uint8_t* nal, size_t size) {
  if (nal == nullptr || size < 2) return false;
  // first_mb_in_slice and slice_type lie in the first few bytes; this runs
  // for every picture written, so the common case reads them in place.
  const size_t n = std::min<size_t>(size - 1, 8);
  uint64_t bits = 0;
  bool escaped = false;
  for (size_t i = 0; i < n; ++i) {
    bits |= uint64_t(nal[1 + i]) << (56 - 8 * i);
    // Notes a 03 that follows two zeros within these bytes; the bits then cannot be read in place
    // and the slower path below unescapes them.
    escaped |= i >= 2 && nal[1 + i] == 3 && nal[i] == 0 && nal[i - 1] == 0;
  }
  if (!escaped) {
    unsigned used = 0;
    uint32_t values[2] = {};
    for (uint32_t& v : values) {
      if (used >= 64) return false;
      const uint64_t rest = bits << used;
      // __builtin_clzll is undefined for 0, and no set bit means no complete code.
      if (rest == 0) return false;
      const unsigned zeros = unsigned(__builtin_clzll(rest));
      if (used + 2 * zeros + 1 > 8 * n || zeros > 31) return false;
      // For the bits 1 00111 the first code gives 0. The second has two zeros, so the shift by 59
      // keeps 00111 = 7, less 1 is 6, and 6 % 5 = 1 marks a B slice.
      v = uint32_t((rest >> (63 - 2 * zeros)) - 1);
      used += 2 * zeros + 1;
    }
    return values[1] % 5 == 1;
  }
  uint8_t rbsp[16];
  // Unescaping never lengthens its input, so 16 source bytes fit the 16-byte buffer.
  const size_t m = unescape(rbsp, nal + 1, std::min(size - 1, sizeof rbsp));
  BitReader br(rbsp, rbsp + m);
  br.readUe();  // first_mb_in_slice
  const uint32_t type = br.readUe();
  return !br.error && type % 5 == 1;
}

}  // namespace qx::mp4
