#include "Net/P2PUidForm.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "SurveillanceSDK.h"

namespace qx {
namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Library A reads a UID this way: letters upper-cased, dashes dropped, one
// dash wherever letters and digits meet; any other character ends it. It then
// takes letters (1-7), a serial number (1-10 digits, at most 2^31 - 1) and
// letters (1-7).
bool libraryAAccepts(const char* uid) {
  std::string text;
  enum { None, Letter, Digit } prev = None;
  for (size_t i = 0; i < 64 && uid[i]; ++i) {
    char c = uid[i];
    if (isLower(c)) c = char(c - 'a' + 'A');
    if (isUpper(c)) {
      if (prev == Digit) text += '-';
      text += c;
      prev = Letter;
    } else if (isDigit(c)) {
      if (prev != Digit) text += '-';
      text += c;
      prev = Digit;
    } else if (c != '-') {
      break;
    }
  }
  const size_t d1 = text.find('-');
  if (d1 == std::string::npos || d1 == 0 || d1 > 7) return false;
  const size_t d2 = text.find('-', d1 + 1);
  if (d2 == std::string::npos || text.find('-', d2 + 1) != std::string::npos) return false;
  const size_t serialLength = d2 - d1 - 1, checkLength = text.size() - d2 - 1;
  if (serialLength == 0 || serialLength > 10 || checkLength == 0 || checkLength > 7) return false;
  uint64_t serial = 0;
  for (size_t i = d1 + 1; i < d2; ++i) serial = serial * 10 + uint64_t(text[i] - '0');
  return serial <= 0x7FFFFFFFu;
}

// Library B takes exactly 20 letters and digits.
bool libraryBAccepts(const char* uid) {
  if (strnlen(uid, 21) != 20) return false;
  for (size_t i = 0; i < 20; ++i)
    if (!isUpper(uid[i]) && !isLower(uid[i]) && !isDigit(uid[i])) return false;
  return true;
}

}  // namespace

bool p2pUidFormAccepted(const char* uid) {
  if (uid == nullptr || uid[0] == '\0') return false;
  return strnlen(uid, kLibraryAUidLimit) < kLibraryAUidLimit ? libraryAAccepts(uid) : libraryBAccepts(uid);
}

}  // namespace qx

extern "C" int32_t sdkDeviceUidFormIsValid(const char* uid) { return qx::p2pUidFormAccepted(uid) ? 1 : 0; }
