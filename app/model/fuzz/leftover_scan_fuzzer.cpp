// The leftover-recording scan over any bytes (truncated and damaged MP4
// files): the length it keeps never lies beyond the input.
#include <cstdint>
#include <cstdlib>

#include "QXLeftoverRecordings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t n = QXLeftoverRecordings::completeLength(data, size);
  if (n > size) std::abort();
  return 0;
}
