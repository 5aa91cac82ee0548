// The Extension element of generation-2 messages: the addressing part (channel,
// alarm input or output, binary payload flag, user and token) that precedes
// the body document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum { QX_EXTENSION_NO_ID = 0xFFFFFFFFu };

struct EXTENSION_PARAM {
  uint32_t channelId;   // QX_EXTENSION_NO_ID when absent
  uint32_t inputId;
  uint32_t outputId;
  uint32_t binaryData;  // 1: the payload after the Extension is raw bytes
  char userName[32];
  char token[256];
};
static_assert(sizeof(EXTENSION_PARAM) == 304);
static_assert(offsetof(EXTENSION_PARAM, userName) == 16 && offsetof(EXTENSION_PARAM, token) == 48);

// An EXTENSION_PARAM with no child: ids absent, no binary data, empty texts.
EXTENSION_PARAM qx_extension_empty();

// Parses a received Extension document (length bytes; the text need not end in
// a NUL) into out. The root's name must be a case-insensitive prefix of
// "ExtenSion". Children not present keep the values out already holds; the
// first bad child fails the parse. 0 or -1.
int cgi_extension_x2s(const char* text, size_t length, EXTENSION_PARAM* out);
// The same for a NUL-terminated text.
int cgi_extension_x2s(const char* text, EXTENSION_PARAM* out);

// Prints the Extension document of a request: "Extension" version="1.1" with a
// child for every field that is present (an id other than QX_EXTENSION_NO_ID,
// binaryData 1, a non-empty text), in the order channelId, inputId, outputId,
// binaryData, userName, token. 0 or -1 (a text field without its NUL).
int cgi_extension_s2x(const EXTENSION_PARAM& in, std::string* text);
