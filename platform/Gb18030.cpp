/*
 * Converts whole byte strings between GB18030 and UTF-8, opening and closing an iconv descriptor
 * in each call so that calls share no state.
 */
#include "Gb18030.h"

#include <cstring>
#include <iconv.h>
#include <vector>

namespace {

std::optional<std::string> convert(const char* to, const char* from, const char* data, size_t length) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Neither direction more than doubles the length (two UTF-8 bytes can become four), so one iconv
  // call has room.
  std::vector<char> out(length * 4 + 8);
  char* in = const_cast<char*>(data);
  size_t inLeft = length;
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // A character cut off at the end, as by maxBytes, fails the whole conversion.
  if (r == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out.data(), out.size() - outLeft);
}

}  // namespace

namespace Gb18030 {

std::optional<std::string> toUtf8(const char* text, size_t maxBytes) {
  if (text == nullptr) return std::nullopt;
  return convert("UTF-8", "GB18030", text, strnlen(text, maxBytes));
}

std::optional<std::string> fromUtf8(const std::string& utf8) {
  return convert("GB18030", "UTF-8", utf8.data(), utf8.size());
}

}  // namespace Gb18030
