// Device texts are GB18030 bytes in fixed-size fields. These read such a field
// within its size (NUL or not) and convert between GB18030 and UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Bytes of text in a fixed field: up to the first NUL, never past size.
size_t qx_fixed_text_length(const char* field, size_t size);

// Converts the text of a GB18030 field (at most srcSize bytes) to UTF-8 in
// dst (dstSize bytes, NUL-terminated). 0, or -1 for a bad byte sequence or a
// result that does not fit (dst is then "").
int qx_gb18030_to_utf8(const char* src, size_t srcSize, char* dst, size_t dstSize);
int qx_utf8_to_gb18030(const char* src, size_t srcSize, char* dst, size_t dstSize);

// The same into a string; false on a bad sequence.
bool qx_gb18030_to_utf8(const char* src, size_t srcSize, std::string* out);
bool qx_utf8_to_gb18030(const char* src, size_t srcSize, std::string* out);

// Length of the longest prefix of the GB18030 text (at most size bytes read)
// that is whole characters and at most maxBytes long: the cut that keeps a
// name from ending inside a character when it is stored in a smaller field.
size_t qx_gb18030_fit(const char* text, size_t size, size_t maxBytes);
