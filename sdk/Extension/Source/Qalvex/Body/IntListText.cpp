/*
 * Converts between int arrays and comma-separated decimal text. Both directions share the fill
 * value: the writer drops trailing entries equal to it, and the reader presets the whole array
 * with it, so a shortened list reads back in full if the same fill and count are used.
 */
#include "Body/IntListText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int int_list_to_text(char* dst, int size, const int* list, int count, int fill) {
  if (dst == nullptr || list == nullptr || size < 1 || count < 1) return -1;
  std::memset(dst, 0, size_t(size));
  int last = count;
  while (last > 0 && list[last - 1] == fill) --last;
  // Fill values inside the list stay: {1,0,2,0} with fill 0 gives "1,0,2".
  const size_t limit = size >= 2 ? size_t(size) - 2 : 0;
  size_t n = 0;
  for (int i = 0; i < last; ++i) {
    char piece[16];
    const int w = std::snprintf(piece, sizeof piece, i == 0 ? "%d" : ",%d", list[i]);
    if (n + size_t(w) > limit) {
      std::memset(dst, 0, size_t(size));
      return -1;
    }
    std::memcpy(dst + n, piece, size_t(w));
    n += size_t(w);
  }
  return 0;
}

namespace {

// A piece between commas: blanks around it are tolerated, an empty one is 0.
bool readPiece(const char* p, size_t n, int* value) {
  while (n > 0 && (*p == ' ' || *p == '\t')) ++p, --n;
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  if (n == 0) {
    *value = 0;
    return true;
  }
  const bool negative = *p == '-';
  size_t i = negative ? 1 : 0;
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
    // Checking after each digit keeps v far from int64 overflow. The extra 1 lets -2147483648
    // through; the check after negation rejects +2147483648.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = int(v);
  return true;
}

}  // namespace

int text_to_int_list(const char* text, int* list, int count, int fill) {
  if (text == nullptr || list == nullptr || count < 1) return -1;
  for (int i = 0; i < count; ++i) list[i] = fill;
  // Without this return, the empty text would count as one empty piece and yield a single 0.
  if (*text == '\0') return 0;
  int n = 0;
  const char* p = text;
  while (n < count) {
    const char* comma = std::strchr(p, ',');
    const size_t len = comma ? size_t(comma - p) : std::strlen(p);
    if (len >= 31) return -1;
    int value = 0;
    if (!readPiece(p, len, &value)) return -1;
    list[n++] = value;
    if (comma == nullptr) break;
    p = comma + 1;
  }
  return n;
}
