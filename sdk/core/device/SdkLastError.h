// The per-thread last error of the handle API.
#pragma once

#include <cstdint>

namespace qx {

// Makes the thread-specific key on first use: 0, or -1 when it cannot be created.
int32_t sdkLastErrorSlotReady();

}  // namespace qx
