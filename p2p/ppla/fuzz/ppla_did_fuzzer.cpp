// Device-ID normalise, check and split, and the server-string decoder, on any text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "PPLA.h"
#include "PPLA_Did.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copy gives the C-string functions the terminator that the raw input lacks; a zero byte
  // inside the input ends the text there.
  const std::string text(reinterpret_cast<const char*>(data), size);
  char norm[130];
  ppla::normaliseDid(text.c_str(), norm, sizeof norm);
  PPLA_DID_Check(text.c_str());
  if (ppla::checkDid(norm) == 0) {
    ppla::DidParts d{};
    if (ppla::splitDid(norm, &d) == 0) {
      char out[24];
      ppla::formatDid(d, out, sizeof out);
      // Seven characters is the longest prefix or check a successful split may leave; splitDid
      // refuses a prefix of eight.
      if (strlen(d.prefix) > 7 || strlen(d.check) > 7) __builtin_trap();
    }
  }
  ppla::ServerEntry e[3];
  const int n = ppla::decodeServerString(text.c_str(), e);
  if (n < 0 || n > 3) __builtin_trap();
  char enc[1024];
  if (ppla::encodeServerString(text.c_str(), enc, sizeof enc)) {
    if (ppla::decodeServerString(enc, e) > 3) __builtin_trap();
  }
  return 0;
}
