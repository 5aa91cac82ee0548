/*
 * Translates between device resolution codes and picture sizes, and gives each code's name. The
 * code is the row index into kRows, so row order is fixed and new codes go at the end. Going from
 * size to code, kSizes is searched first, then the rows mapsFromOwnSize admits, and the result is
 * 0 when neither knows the size. The tables are constant, so no call depends on an earlier one.
 */
#include "Session/ResolutionTable.h"

#include <cstring>

namespace {

struct ResoRow {
  // Rows with one size repeat the same height in both height columns, so lookups need no special
  // case for them.
  uint32_t width;
  uint32_t ntscHeight;
  uint32_t palHeight;
  const char* name;
};

// Rows 26-30 size as the pictures that map to them, so that a stream read at
// one of those sizes is written back at the same size, not as D1.
constexpr ResoRow kRows[QX_RESO_CODE_COUNT] = {
    {704, 480, 576, "D1"},
    {704, 240, 288, "HD1"},
    {352, 480, 576, "2CIF"},
    {352, 240, 288, "CIF"},
    {176, 120, 144, "QCIF"},
    {1024, 768, 768, "1024*768"},
    {1280, 720, 720, "720P"},
    {1280, 800, 800, "1280*800"},
    {1280, 1024, 1024, "1280*1024"},
    {1366, 768, 768, "1366*768"},
    {1400, 1050, 1050, "1400*1050"},
    {1440, 900, 900, "1440*900"},
    {1600, 900, 900, "1600*900"},
    {1600, 1200, 1200, "1600*1200"},
    {1680, 1050, 1050, "1680*1050"},
    {1920, 1080, 1080, "1080P"},
    {1920, 1200, 1200, "1920*1200"},
    {2048, 1152, 1152, "2048*1152"},
    {960, 480, 576, "960H"},
    {960, 540, 540, "960*540"},
    {800, 600, 600, "800*600"},
    {640, 360, 360, "Q720p"},
    {464, 240, 288, "Q960H"},
    {480, 270, 270, "480*270"},
    {480, 256, 256, "480*256"},
    {320, 176, 176, "320*180"},
    {320, 240, 240, "320*240"},
    {854, 480, 480, "854*480"},
    {640, 480, 480, "640*480"},
    {640, 352, 352, "640*352"},
    {2560, 1600, 1600, "2560*1600"},
    {1280, 960, 960, "960P"},
    {2048, 1536, 1536, "2048*1536"},
    {512, 384, 384, "512*384"},
    {2304, 1296, 1296, "2304*1296"},
    {1152, 648, 648, "1152*648"},
    {768, 432, 432, "768*432"},
    {2512, 1520, 1520, "2512*1520"},
    {1536, 1536, 1536, "1536*1536"},
    {1024, 576, 576, "1024*576"},
    {928, 512, 512, "928*512"},
    {2560, 1440, 1440, "2560*1440"},
    {896, 512, 512, "896*512"},
};

// Sizes that map to a code, beyond each code's own size.
struct SizeRow {
  // Several sizes may share a code, so a round trip can change the size: 928 x 576 gives 18, which
  // reads back as 960 x 576.
  int width;
  int height;
  uint32_t code;
};
constexpr SizeRow kSizes[] = {
    {704, 480, 0},   {704, 576, 0},   {704, 240, 1},   {704, 288, 1},   {352, 240, 3},   {352, 288, 3},
    {928, 480, 18},  {928, 576, 18},  {960, 480, 18},  {960, 576, 18},  {464, 240, 22},  {464, 288, 22},
    {480, 240, 22},  {480, 288, 22},  {320, 176, 25},  {320, 240, 26},  {854, 480, 27},  {640, 480, 28},
    {640, 352, 29},  {2560, 1600, 30},
};

// Codes whose own size maps back to them (the single-size rows).
bool mapsFromOwnSize(uint32_t code) {
  // Codes 0, 1, 3, 18, 22 and 25 to 30 are reached through kSizes instead. Codes 2 and 4 are in
  // neither place, so 352 x 480 ends as code 0.
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 13: case 18: case 22: case 25:
    case 26: case 27: case 28: case 29: case 30:
      return false;
    default:
      return code < QX_RESO_CODE_COUNT;
  }
}

}  // namespace

void QXResoToWidthHeight(uint32_t code, int ntsc, uint32_t* width, uint32_t* height) {
  const ResoRow& r = code < QX_RESO_CODE_COUNT ? kRows[code] : kRows[0];
  // Either output pointer may be null. Only ntsc == 1 selects the first height: code 18 gives 480
  // for 1 and 576 for any other value.
  if (width) *width = r.width;
  if (height) *height = ntsc == 1 ? r.ntscHeight : r.palHeight;
}

void QXWidthHeightToReso(int width, int height, uint32_t* code) {
  if (code == nullptr) return;
  for (const SizeRow& s : kSizes) {
    if (s.width == width && s.height == height) {
      *code = s.code;
      return;
    }
  }
  for (uint32_t c = 0; c < QX_RESO_CODE_COUNT; ++c) {
    // Comparing ntscHeight alone is enough, because every row admitted here has equal heights. A
    // row with two heights needs kSizes entries for both.
    if (mapsFromOwnSize(c) && int(kRows[c].width) == width && int(kRows[c].ntscHeight) == height) {
      *code = c;
      return;
    }
  }
  *code = 0;
}

namespace qx {

const char* resolutionName(uint32_t code) { return code < QX_RESO_CODE_COUNT ? kRows[code].name : "E_QX_RESO_BUTT"; }

void copyResolutionName(uint32_t code, char out[32]) {
  std::memset(out, 0, 32);
  const char* name = resolutionName(code);
  // The cleared field supplies the terminator, as at most 31 of its 32 bytes are overwritten.
  std::memcpy(out, name, strnlen(name, 31));
}

}  // namespace qx
