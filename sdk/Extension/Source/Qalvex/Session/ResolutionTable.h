// Resolution codes of the devices: the picture size of a code, the code of a
// size, and each code's name. Sizes with two heights follow the device's
// video standard (NTSC the first, PAL the second).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t QX_RESO_CODE_COUNT = 43;

// Size of a code; codes outside the table (compared unsigned) size as 704 x 480 / 576.
void QXResoToWidthHeight(uint32_t code, int ntsc, uint32_t* width, uint32_t* height);
// Code of a size; a size no code lists maps to 0.
void QXWidthHeightToReso(int width, int height, uint32_t* code);

namespace qx {

// The name of a code, "E_QX_RESO_BUTT" outside the table.
const char* resolutionName(uint32_t code);
// Copies the name into a 32-byte field, at most 31 characters and a NUL.
void copyResolutionName(uint32_t code, char out[32]);

}  // namespace qx
