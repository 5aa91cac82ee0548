// H.264 annex-B scanning and SPS parsing.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
  QX_AVC_NAL_SLICE = 1,
  QX_AVC_NAL_IDR = 5,
  QX_AVC_NAL_SEI = 6,
  QX_AVC_NAL_SPS = 7,
  QX_AVC_NAL_PPS = 8,
  QX_AVC_NAL_AUD = 9,
};

// 1 when data begins with a start code: two or more zero bytes, then 1
// (00 00 01 -> 3, 00 00 00 01 -> 4, 00 00 00 00 01 -> 5). The length is
// stored when the pointer is not null.
int qx_avc_startswith_annexb(const uint8_t* data, size_t size, uint32_t* startCodeLength);

// data must begin with a start code; the unit runs to the next start code or
// the end. nalLength includes the leading start code. 0 or -1.
int qx_avc_find_nalu(const uint8_t* data, size_t size, uint32_t* startCodeLength, size_t* nalLength);

// One piece from its start code to the next start code or the end; size 0
// gives 0 with nothing found. 0 or -1.
int qx_mp4_annexb_demux(const uint8_t* data, size_t size, const uint8_t** piece, size_t* pieceSize,
                        uint32_t* startCodeLength);

struct qx_avc_sps {
  uint32_t profile_idc;
  uint32_t constraint_flags;
  uint32_t level_idc;
  uint32_t unused;
  uint32_t max_num_ref_frames;
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(qx_avc_sps) == 28);

// data begins with the SPS NAL header byte (no start code). The caller zeroes
// the result. 0, or -1 for a truncated, corrupt or unsupported SPS.
int qx_avc_parse_sps(qx_avc_sps* result, const uint8_t* data, size_t size);

namespace qx::mp4 {

// Offset of the first start code beginning at or after `from`, or size when
// there is none; its length goes to *startCodeLength when found.
size_t findStartCode(const uint8_t* data, size_t size, size_t from, uint32_t* startCodeLength);

// True when the slice NAL unit (header byte first, no start code) is a B
// slice; false for other slices and for a header too short to tell.
bool isBSlice(const uint8_t* nal, size_t size);

}  // namespace qx::mp4
