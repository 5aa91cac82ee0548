// The UID form check over any text a user types or a LAN reply carries.
// Input: the UID's bytes (cut at the first NUL, as a C string is).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SurveillanceSDK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string uid(reinterpret_cast<const char*>(data), size);
  const int32_t valid = sdkDeviceUidFormIsValid(uid.c_str());
  if (valid != 0 && valid != 1) std::abort();
  // A library B UID is exactly 20 characters; nothing of 21 or more is taken.
  if (valid == 1 && std::char_traits<char>::length(uid.c_str()) > 20) std::abort();
  return 0;
}
