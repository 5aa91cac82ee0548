/*
 * Packs and unpacks the two small AAC descriptions, the 7-byte ADTS header and the 2-byte
 * AudioSpecificConfig, field by field through BitWriter and BitReader. The order and widths of the
 * reads must mirror those of the writes. ADTS stores the profile as it is, while
 * AudioSpecificConfig stores it plus 1, so both parsers return the same numbering.
 */
#include "Mp4Aac.h"

#include "Mp4Bits.h"
#include "Mp4Log.h"

namespace qx::mp4 {

int aacSamplingRate(uint32_t index) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
  // A 4-bit index can also carry 13 to 15, which have no entry here.
  return index < 13 ? kRates[index] : -1;
}

int adtsHeaderBuild(uint8_t* dst, uint32_t profile, uint32_t samplingFrequencyIndex, uint32_t channels,
                    uint32_t payloadLength) {
  // The 13-bit length field counts the header too, so the payload may be at most 8191 - 7 = 8184
  // bytes.
  if (dst == nullptr || profile > 3 || samplingFrequencyIndex > 15 || channels > 7 ||
      payloadLength > 0x1FFF - kAdtsHeaderSize)
    return -1;
  BitWriter bw(dst, long(kAdtsHeaderSize));
  bw.putBits(12, 0xFFF);
  bw.putBits(1, 0);  // MPEG-4
  bw.putBits(2, 0);  // layer
  bw.putBits(1, 1);  // protection_absent
  bw.putBits(2, profile);
  bw.putBits(4, samplingFrequencyIndex);
  bw.putBits(1, 0);  // private_bit
  bw.putBits(3, channels);
  bw.putBits(4, 0);  // original/home/copyright bits
  // A payload of 200 bytes is stored as 207, and adtsHeaderParse takes the 7 off again.
  bw.putBits(13, payloadLength + kAdtsHeaderSize);
  bw.putBits(11, 0x7FF);
  bw.putBits(2, 0);
  bw.flush();
  return bw.overflow ? -1 : 0;
}

int adtsHeaderParse(const uint8_t* src, size_t size, uint32_t* profile, uint32_t* samplingFrequencyIndex,
                    uint32_t* channels, uint32_t* payloadLength) {
  // Only the header has to be in src; the frame length is not compared with size.
  if (src == nullptr || size < kAdtsHeaderSize) return -1;
  BitReader br(src, src + kAdtsHeaderSize);
  uint32_t sync = br.readBits(12);
  if (sync != 0xFFF) {
    printPlain("error adts header:%x\n", sync);
    return -1;
  }
  br.readBits(4);  // ID, layer, protection_absent
  uint32_t prof = br.readBits(2);
  uint32_t sfi = br.readBits(4);
  br.readBits(1);
  uint32_t ch = br.readBits(3);
  br.readBits(4);
  uint32_t frameLength = br.readBits(13);
  // Keeps the unsigned subtraction below from wrapping. Outputs are written only after this check,
  // and null ones are skipped.
  if (frameLength < kAdtsHeaderSize) return -1;
  if (profile) *profile = prof;
  if (samplingFrequencyIndex) *samplingFrequencyIndex = sfi;
  if (channels) *channels = ch;
  if (payloadLength) *payloadLength = frameLength - uint32_t(kAdtsHeaderSize);
  return 0;
}

int ascBuild(uint8_t* dst, uint32_t profile, uint32_t samplingFrequencyIndex, uint32_t channels) {
  if (dst == nullptr || profile > 30 || samplingFrequencyIndex > 15 || channels > 15) return -1;
  BitWriter bw(dst, long(kAscSize));
  // Profile 1, index 4 and 2 channels give the bits 00010 0100 0010 000, the bytes 0x12 0x10.
  bw.putBits(5, profile + 1);
  bw.putBits(4, samplingFrequencyIndex);
  bw.putBits(4, channels);
  bw.putBits(3, 0);
  bw.flush();
  return bw.overflow ? -1 : 0;
}

int ascParse(const uint8_t* src, size_t size, uint32_t* profile, uint32_t* samplingFrequencyIndex, uint32_t* channels) {
  if (src == nullptr || profile == nullptr || samplingFrequencyIndex == nullptr || channels == nullptr ||
      size < kAscSize)
    return -1;
  BitReader br(src, src + size);
  uint32_t aot = br.readBits(5);
  // Object type 0 has no profile; subtracting 1 would wrap to 0xFFFFFFFF.
  if (aot == 0) return -1;
  *profile = aot - 1;
  *samplingFrequencyIndex = br.readBits(4);
  *channels = br.readBits(4);
  return br.error ? -1 : 0;
}

}  // namespace qx::mp4
