// AAC helpers: ADTS header, AudioSpecificConfig and the sampling-frequency table.
// profile is the audio object type minus 1 (1 = AAC LC).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::mp4 {

constexpr size_t kAdtsHeaderSize = 7;
constexpr size_t kAscSize = 2;

// Hz for samplingFrequencyIndex 0-12, -1 otherwise.
int aacSamplingRate(uint32_t index);

// 7 bytes, no CRC. -1 (nothing written) when a field does not fit its width.
int adtsHeaderBuild(uint8_t* dst, uint32_t profile, uint32_t samplingFrequencyIndex, uint32_t channels,
                    uint32_t payloadLength);
// Reads a 7-byte header; -1 for a short buffer, a bad syncword or a frame
// length below the header's own size.
int adtsHeaderParse(const uint8_t* src, size_t size, uint32_t* profile, uint32_t* samplingFrequencyIndex,
                    uint32_t* channels, uint32_t* payloadLength);

// 2 bytes: object type (profile + 1), frequency index, channel configuration.
int ascBuild(uint8_t* dst, uint32_t profile, uint32_t samplingFrequencyIndex, uint32_t channels);
int ascParse(const uint8_t* src, size_t size, uint32_t* profile, uint32_t* samplingFrequencyIndex, uint32_t* channels);

}  // namespace qx::mp4
