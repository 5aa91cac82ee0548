// Preset and cruise names from the device, over any bytes: the decode reads
// within the 32-byte field, and a name written back is at most 31 GB18030
// bytes that decode again to a prefix of what was shown.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PtzNameText.h"
#include "RangeFieldFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char field[32];
  std::memset(field, 0, sizeof field);
  std::memcpy(field, data, std::min(size, sizeof field));
  const QString shown = PtzNameText::fromField(field);
  char back[32];
  PtzNameText::toField(shown, back);
  if (back[31] != 0) std::abort();
  const QString again = PtzNameText::fromField(back);
  if (!again.isEmpty() && !shown.startsWith(again)) std::abort();
  // The same bytes as typed text through the editors' filters.
  const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString kept = PtzNameText::filterTyped(typed);
  if (PtzNameText::toBytes(kept, 1024).size() > 31) std::abort();
  const int n = RangeFieldFilter::value(typed);
  if (n < 0 || n > 999999) std::abort();
  return 0;
}
