/*
 * Turns device IDs and server lists between their text forms and the parts the library works with.
 * An ID typed by a user goes through normaliseDid, then checkDid for its shape, then splitDid for
 * lengths and number; formatDid writes it back. Server lists are decoded into host and port
 * entries, and encodeServerString does the reverse for a plain list.
 */
#include "PPLA_Did.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace ppla {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int b64Value(char c) {
  if (isUpper(c)) return c - 'A';
  if (isLower(c)) return c - 'a' + 26;
  if (isDigit(c)) return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The position of a character here is its value in b64Value, so the two have to change together.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool hostChar(char c) { return isUpper(c) || isLower(c) || isDigit(c) || c == '.' || c == '-'; }

}  // namespace

// "abc123def" and "ABC-123-def" both become "ABC-123-DEF". "123abc" becomes "-123-ABC", which
// checkDid refuses for its leading dash. A null input gives an empty text, and characters that do
// not fit are dropped.
void normaliseDid(const char* in, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < outSize) out[n++] = c;
  };
  enum { None, Letter, Digit } prev = None;
  for (size_t i = 0; in && i < 64 && in[i]; ++i) {
    char c = in[i];
    if (isLower(c)) c = char(c - 'a' + 'A');
    if (isUpper(c)) {
      if (prev == Digit) put('-');
      put(c);
      prev = Letter;
    } else if (isDigit(c)) {
      if (prev != Digit) put('-');
      put(c);
      prev = Digit;
    } else if (c == '-') {
      continue;
    } else {
      break;
    }
  }
  out[n] = '\0';
}

// Looks at the shape only: "A--" passes here and is refused by splitDid for its empty parts.
int checkDid(const char* text) {
  if (!text || !isUpper(text[0])) return -1;
  int dashes = 0;
  for (size_t i = 0; i < 64 && text[i]; ++i) {
    const char c = text[i];
    if (c == '-') ++dashes;
    else if (!isUpper(c) && !isDigit(c)) break;
  }
  return dashes == 2 ? 0 : -1;
}

int splitDid(const char* text, DidParts* out) {
  if (!text || !out) return -4;
  *out = DidParts{};
  const char* d1 = strchr(text, '-');
  if (!d1) return -4;
  const char* d2 = strchr(d1 + 1, '-');
  if (!d2) return -4;
  const size_t prefixLen = size_t(d1 - text);
  const size_t serialLen = size_t(d2 - d1 - 1);
  const size_t checkLen = strnlen(d2 + 1, 64);
  // Tested before the copies, which rely on it. Ten digits also keep the sum far below the 64-bit
  // limit, so 2147483648 is computed exactly and then refused.
  if (prefixLen == 0 || prefixLen > 7 || checkLen == 0 || checkLen > 7 || serialLen == 0 || serialLen > 10) {
    return -4;
  }
  uint64_t serial = 0;
  for (size_t i = 0; i < serialLen; ++i) {
    const char c = d1[1 + i];
    if (!isDigit(c)) return -4;
    serial = serial * 10 + uint64_t(c - '0');
  }
  if (serial > 0x7FFFFFFFu) return -4;  // read as a signed number on the wire's other side
  memcpy(out->prefix, text, prefixLen);
  out->prefix[prefixLen] = '\0';
  out->serial = uint32_t(serial);
  memcpy(out->check, d2 + 1, checkLen);
  out->check[checkLen] = '\0';
  return 0;
}

// Six digits are a minimum: 42 gives 000042, and longer numbers print in full.
void formatDid(const DidParts& d, char* out, size_t outSize) {
  snprintf(out, outSize, "%.7s-%06u-%.7s", d.prefix, unsigned(d.serial), d.check);
}

int decodeServerString(const char* encoded, ServerEntry out[3]) {
  if (!encoded || !out) return 0;
  std::string plain;
  uint32_t acc = 0;
  int bits = 0;
  size_t i = 0;
  for (; encoded[i] && encoded[i] != '='; ++i) {
    const int v = b64Value(encoded[i]);
    if (v < 0) return 0;
    // Old bits may run off the top of acc, as only the lowest 13 at most are still needed. "YSw"
    // has the values 24, 18 and 48 and gives "a,"; its last two bits are left over and dropped.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      plain.push_back(char((acc >> bits) & 0xFF));
    }
    if (plain.size() > 4096) return 0;
  }
  for (; encoded[i]; ++i) {
    if (encoded[i] != '=') return 0;
  }
  int count = 0;
  size_t start = 0;
  while (count < 3) {
    const size_t comma = plain.find(',', start);
    if (comma == std::string::npos) break;
    std::string entry = plain.substr(start, comma - start);
    // Moved on before the tests, so each continue goes to the next entry. A skipped entry uses
    // none of the three places.
    start = comma + 1;
    std::string host = entry;
    uint32_t port = PPLA_DEFAULT_SERVER_PORT;
    if (const size_t colon = entry.find(':'); colon != std::string::npos) {
      host = entry.substr(0, colon);
      const std::string p = entry.substr(colon + 1);
      if (p.empty() || p.size() > 5) continue;
      port = 0;
      for (char c : p) {
        if (!isDigit(c)) {
          // 0 marks a bad port, so "80x" is refused by the range test below.
          port = 0;
          break;
        }
        port = port * 10 + uint32_t(c - '0');
      }
      if (port == 0 || port > 65535) continue;
    }
    if (host.empty() || host.size() > 255) continue;
    bool ok = true;
    for (char c : host) ok = ok && hostChar(c);
    if (!ok) continue;
    memcpy(out[count].host, host.c_str(), host.size() + 1);
    out[count].port = uint16_t(port);
    ++count;
  }
  return count;
}

bool encodeServerString(const char* plain, char* out, size_t outSize) {
  if (!plain || !out || outSize == 0) return false;
  const size_t n = strlen(plain);
  // Four characters for three bytes, rounded up: 2 bytes need 3 and 3 bytes need 4. Testing this
  // first lets the loop write without checks.
  const size_t need = (n * 4 + 2) / 3;
  if (need + 1 > outSize) {
    out[0] = '\0';
    return false;
  }
  size_t o = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    acc = (acc << 8) | uint8_t(plain[i]);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out[o++] = kB64[(acc >> bits) & 63];
    }
  }
  // The last 2 or 4 bits are filled up with zeros; no padding is written.
  if (bits > 0) out[o++] = kB64[(acc << (6 - bits)) & 63];
  out[o] = '\0';
  return true;
}

}  // namespace ppla
