/*
 * Turns one entry of a device's profile list into a caller's profile record and keeps the table
 * ordered as records arrive. A generation-1 entry carries resolution codes, so sizes are derived;
 * a generation-2 entry carries sizes, so codes are derived. The converters fill one stream or one
 * profile, and the insert then places the finished profile in a table whose count must already be
 * valid.
 */
#include "Session/EncProfileTable.h"

#include <cstring>

#include "Session/ResolutionTable.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

// Widened before multiplying, so large sizes cannot overflow 32 bits.
int64_t area(const tagQX_RESO_PROFILE& r) { return int64_t(r.iWidth) * int64_t(r.iHigh); }

}  // namespace

void insertEncProfile(tagQX_ENC_PROFILE_TABLE* table, const tagQX_ENC_PROFILE& p) {
  int n = table->profileNum;
  if (n < 0 || n >= QX_ENC_PROFILE_MAX) return;
  int at = n;
  for (int i = 0; i < n; ++i) {
    const tagQX_ENC_PROFILE& e = table->profile[i];
    if (area(p.mainstream) > area(e.mainstream) ||
        (area(p.mainstream) == area(e.mainstream) && area(p.substream) > area(e.substream))) {
      at = i;
      break;
    }
  }
  // Shifts from the end down, so no entry is overwritten before it is copied; n is below the
  // maximum, so slot n exists.
  for (int i = n; i > at; --i) table->profile[i] = table->profile[i - 1];
  table->profile[at] = p;
  table->profileNum = n + 1;
}

void encStreamFromV10(const uint8_t* p, size_t codeAt, size_t defaultsAt, size_t ratesAt, size_t bitsAt, int ntsc,
                      tagQX_RESO_PROFILE* s) {
  const uint32_t code = getLE32(p + codeAt);
  uint32_t w = 0, h = 0;
  QXResoToWidthHeight(code, ntsc, &w, &h);
  s->eResolution = int32_t(code);
  s->iWidth = int32_t(w);
  s->iHigh = int32_t(h);
  copyResolutionName(code, s->cResolutionName);
  s->lDefFrameRate = getLE32s(p + defaultsAt);
  s->lDefBitRate = getLE32s(p + defaultsAt + 4);
  for (int i = 0; i < 25; ++i) s->lFrameRate[i] = getLE32s(p + ratesAt + 4 * i);
  for (int i = 0; i < 16; ++i) s->lBitRate[i] = getLE32s(p + bitsAt + 4 * i);
}

void encProfileFromV10(const uint8_t* entry, int ntsc, tagQX_ENC_PROFILE* out) {
  std::memset(out, 0, sizeof *out);
  out->iChnBits = getLE32s(entry);
  // The blocks adjoin: 25 rates from 48 end at 148, 16 bit rates end at 212, where the sub stream
  // starts; its last block ends at 420.
  encStreamFromV10(entry, 4, 40, 48, 148, ntsc, &out->mainstream);
  encStreamFromV10(entry, 212, 248, 256, 356, ntsc, &out->substream);
}

void encStreamFromV20(const ENCODE_TABLE_PARAM& e, tagQX_RESO_PROFILE* s) {
  uint32_t code = 0;
  QXWidthHeightToReso(e.resolution.width, e.resolution.height, &code);
  s->eResolution = int32_t(code);
  s->iWidth = e.resolution.width;
  s->iHigh = e.resolution.height;
  copyResolutionName(code, s->cResolutionName);
  s->lDefFrameRate = e.defaultFramerate;
  s->lDefBitRate = e.defaultBitrate;
  for (int i = 0; i < 25; ++i) s->lFrameRate[i] = e.framerateTable[i];
  for (int i = 0; i < 16; ++i) s->lBitRate[i] = e.bitrateTable[i];
}

}  // namespace qx
