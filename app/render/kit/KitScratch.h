#pragma once
// Where a checked element access lands when its index is out of range. The
// slot is per thread and refilled with a quiet NaN on every bad access, so
// nothing written through one bad access is seen by the next, and two
// threads never share it.

#include <limits>

namespace kit_detail {

template <typename T>
T& outOfRangeSlot() {
  thread_local T slot;
  slot = std::numeric_limits<T>::quiet_NaN();
  return slot;
}

}  // namespace kit_detail
