// Device IDs (prefix, serial number, check code) and the server string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PPLA_Wire.h"

namespace ppla {

// Upper-cases letters, drops dashes, and puts one dash wherever letters and
// digits meet (and before a leading digit); any other character ends the
// text. Reads at most 64 characters; out holds at most outSize - 1.
void normaliseDid(const char* in, char* out, size_t outSize);
// 0 when the text starts with an upper-case letter and holds exactly two
// dashes before its end or first foreign character (64 at most), else -1.
int checkDid(const char* text);
// 0, or -4 when a part is empty or longer than 7 characters or the serial
// number is not a non-negative 32-bit number. Copies are bounded by the parts.
int splitDid(const char* text, DidParts* out);
// The canonical text "%s-%06u-%s" (at most 23 characters with 7-character parts).
void formatDid(const DidParts& d, char* out, size_t outSize);

// The server string, a setting, travels encoded: base64url (RFC 4648 section
// 5, with or without '=' padding) of a text of entries, each host[:port]
// followed by a comma. A name not followed by a comma is not taken; only the
// first three names count; the port defaults to 32100.
struct ServerEntry {
  char host[256];
  uint16_t port;
};
// Number of entries taken (0-3). A string that is not valid base64url, or
// entries with bad characters or ports, give no entry for those parts.
int decodeServerString(const char* encoded, ServerEntry out[3]);
// The encoding of a plain list (used by tools and tests). Empty on bad input.
bool encodeServerString(const char* plain, char* out, size_t outSize);

}  // namespace ppla
