#include "device/LanSearch.h"

#include <atomic>

namespace {
// The application calls these one at a time; atomic so the search thread's
// callbacks may ask whether the search is open.
std::atomic<DeviceSearchSession*> gSearch{nullptr};
}  // namespace

int32_t lanSearchOpen(DeviceFoundCallbackFn callback, void* context) {
  if (gSearch.load()) return 0;
  DEVICE_SEARCH_OPEN_SPEC spec{callback, context};
  DeviceSearchSession* s = sdkSearchOpen(&spec);
  if (!s) return -1;
  gSearch = s;
  return 0;
}

int32_t lanSearchIsOpened(void) { return gSearch.load() ? 1 : 0; }

int32_t lanSearchStart(void) {
  DeviceSearchSession* s = gSearch.load();
  if (!s) return -1;
  return sdkSearchStart(s) == 0 ? 0 : -1;
}

void lanSearchStop(void) {
  if (DeviceSearchSession* s = gSearch.load()) sdkSearchStop(s);
}

void lanSearchClose(void) {
  if (DeviceSearchSession* s = gSearch.exchange(nullptr)) sdkSearchClose(s);
}
