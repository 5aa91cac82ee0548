#include "device/SdkLastError.h"

#include <mutex>

#include "SurveillanceSDK.h"
#include "oscl/ThreadSpecific.h"

namespace {

oscl::ThreadSpecific gLastError;
std::once_flag gKeyOnce;
int32_t gKeyResult = -1;

}  // namespace

namespace qx {

// Made on first use as well as by sdkInit, so the last error works for callers
// that reach the facade before (or without) the initialisation.
int32_t sdkLastErrorSlotReady() {
  std::call_once(gKeyOnce, [] { gKeyResult = gLastError.create(); });
  return gKeyResult;
}

}  // namespace qx

extern "C" {

void sdkSetLastError(int32_t code) {
  if (qx::sdkLastErrorSlotReady() != 0) return;
  gLastError.set(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

int32_t sdkGetLastError(void) {
  if (qx::sdkLastErrorSlotReady() != 0) return 0;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(gLastError.get()));
}

int32_t sdkLastError(void) { return sdkGetLastError(); }

}  // extern "C"
