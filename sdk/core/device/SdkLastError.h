// The per-thread last error of the handle API.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"

namespace qx {

// Makes the thread-specific key on first use: 0, or -1 when it cannot be created.
int32_t sdkLastErrorSlotReady();

// The forwarding rule of every handle call: the component's result goes to the
// last error, and any non-zero result returns -1.
inline int32_t sdkForward(int32_t result) {
  sdkSetLastError(result);
  return result == 0 ? 0 : E_QX_ERR_FAILED;
}

// A null handle or argument: -102 in the last error, -1 returned.
inline int32_t sdkNullHandle() {
  sdkSetLastError(E_QX_ERR_INVALID_PARAM);
  return E_QX_ERR_FAILED;
}

}  // namespace qx
