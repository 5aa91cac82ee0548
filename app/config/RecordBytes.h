// Whole-record copies and comparisons for the settings pages. A page decides
// whether to write by comparing records byte for byte, padding included, so
// records are only ever copied and cleared as bytes, never field by field.
#pragma once

#include <cstring>
#include <type_traits>

namespace RecordBytes {

template <class T>
void copy(T& to, const T& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(&to, &from, sizeof(T));
}

template <class T>
T copyOf(const T& from) {
  T out;
  copy(out, from);
  return out;
}

template <class T>
void clear(T& record) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(&record, 0, sizeof(T));
}

template <class T>
bool same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace RecordBytes
