// The device's encode profile table: profiles converted from either
// generation's entry and kept in the table's order (main-stream area, then
// sub-stream area, descending; an equal entry goes after those there). Used
// by the login result and by the profile table read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/SystemParams.h"
#include "QXConfigRecords.h"

namespace qx {

// Inserts p at its place; a full table (or a broken count) is left as it is.
void insertEncProfile(tagQX_ENC_PROFILE_TABLE* table, const tagQX_ENC_PROFILE& p);

// One stream of a legacy 420-byte profile entry: the code, defaults, 25 frame
// rates and 16 bit rates at the given offsets; sizes from the video standard.
void encStreamFromV10(const uint8_t* entry, size_t codeAt, size_t defaultsAt, size_t ratesAt, size_t bitsAt,
                      int ntsc, tagQX_RESO_PROFILE* s);
// A legacy entry's two streams and channel bits.
void encProfileFromV10(const uint8_t* entry, int ntsc, tagQX_ENC_PROFILE* out);
// One stream of a stream information entry; the code comes from its size.
void encStreamFromV20(const ENCODE_TABLE_PARAM& e, tagQX_RESO_PROFILE* s);

}  // namespace qx
