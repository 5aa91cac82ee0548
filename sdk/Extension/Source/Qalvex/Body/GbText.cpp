/*
 * Measures fixed-size text fields and converts them between GB18030 and UTF-8 with iconv. The
 * public converters go through convert, which limits the input to the field and runs a Converter
 * into a string. The versions with a char destination then pass that string to intoField, which
 * stores it whole or not at all.
 */
#include "Body/GbText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

size_t qx_fixed_text_length(const char* field, size_t size) {
  if (field == nullptr) return 0;
  // A result equal to size means that the field has no NUL, which callers can use as a test.
  const void* nul = std::memchr(field, 0, size);
  return nul ? size_t(static_cast<const char*>(nul) - field) : size;
}

namespace {

// Owns one iconv descriptor. Copying is deleted because two owners would close it twice.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Whole input or nothing: a bad or cut sequence fails the conversion.
  bool run(const char* src, size_t n, std::string* out) {
    out->clear();
    if (!ok()) return false;
    char* in = const_cast<char*>(src);
    size_t inLeft = n;
    char chunk[256];
    while (inLeft > 0) {
      char* o = chunk;
      size_t oLeft = sizeof chunk;
      const size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out->append(chunk, sizeof chunk - oLeft);
      // E2BIG just means that chunk is full, so the loop goes on with the rest: 300 ASCII bytes
      // come out as 256 and then 44. The append stands before this test so that those bytes are
      // kept.
      if (r == size_t(-1) && errno != E2BIG) return false;
    }
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    // A call without input makes iconv write out whatever it still holds back.
    if (iconv(cd_, nullptr, nullptr, &o, &oLeft) == size_t(-1)) return false;
    out->append(chunk, sizeof chunk - oLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

bool convert(const char* to, const char* from, const char* src, size_t srcSize, std::string* out) {
  if (out == nullptr) return false;
  out->clear();
  if (src == nullptr) return false;
  Converter c(to, from);
  // An empty text succeeds with an empty result. After false, out may hold the part converted so
  // far.
  return c.run(src, qx_fixed_text_length(src, srcSize), out);
}

int intoField(bool ok, const std::string& text, char* dst, size_t dstSize) {
  if (dst == nullptr || dstSize == 0) return -1;
  dst[0] = '\0';
  // The NUL needs a byte too: 31 bytes fit a field of 32, but 32 do not. Nothing is cut to fit.
  if (!ok || text.size() + 1 > dstSize || text.find('\0') != std::string::npos) return -1;
  std::memcpy(dst, text.data(), text.size());
  dst[text.size()] = '\0';
  return 0;
}

}  // namespace

bool qx_gb18030_to_utf8(const char* src, size_t srcSize, std::string* out) {
  return convert("UTF-8", "GB18030", src, srcSize, out);
}

bool qx_utf8_to_gb18030(const char* src, size_t srcSize, std::string* out) {
  return convert("GB18030", "UTF-8", src, srcSize, out);
}

// The result can be longer than the source: 15 common Chinese characters take 30 bytes in GB18030
// and 45 in UTF-8.
int qx_gb18030_to_utf8(const char* src, size_t srcSize, char* dst, size_t dstSize) {
  std::string text;
  const bool ok = qx_gb18030_to_utf8(src, srcSize, &text);
  return intoField(ok, text, dst, dstSize);
}

int qx_utf8_to_gb18030(const char* src, size_t srcSize, char* dst, size_t dstSize) {
  std::string text;
  const bool ok = qx_utf8_to_gb18030(src, srcSize, &text);
  return intoField(ok, text, dst, dstSize);
}

size_t qx_gb18030_fit(const char* text, size_t size, size_t maxBytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const size_t n = qx_fixed_text_length(text, size);
  size_t pos = 0;
  while (pos < n) {
    size_t len = 1;
    if (p[pos] >= 0x81 && p[pos] <= 0xFE && pos + 1 < n) {
      // Four-byte characters have a digit second byte; others are two bytes.
      len = (p[pos + 1] >= 0x30 && p[pos + 1] <= 0x39) ? 4 : 2;
    }
    // With maxBytes 5 and three two-byte characters, pos goes 0, 2, 4 and stops there, since 4 + 2
    // is over 5.
    if (pos + len > n || pos + len > maxBytes) break;
    pos += len;
  }
  return pos;
}
