#include "device/LanSearch.h"

#include <atomic>
#include <mutex>

#include "Device/QalvexDeviceSearch.h"

namespace {
// Open, start, stop and close run one at a time: the application starts a
// search on a worker queue while its windows stop or close it on the main
// thread, and a close must never free the search under a running start.
std::mutex gCallMutex;
// Atomic so the search thread's callbacks may ask whether the search is open
// without the call lock.
std::atomic<DeviceSearchSession*> gSearch{nullptr};
}  // namespace

int32_t lanSearchOpen(DeviceFoundCallbackFn callback, void* context) {
  std::lock_guard<std::mutex> lock(gCallMutex);
  if (gSearch.load()) return 0;
  DEVICE_SEARCH_OPEN_SPEC spec{callback, context};
  DeviceSearchSession* s = sdkSearchOpen(&spec);
  if (!s) {
    const int32_t error = sdkGetLastError();
    return error < 0 ? error : E_QX_ERR_FAILED;
  }
  gSearch = s;
  return 0;
}

int32_t lanSearchReplyPort(void) { return QalvexDeviceSearch::defaultSettings().listenPort; }

int32_t lanSearchIsOpened(void) { return gSearch.load() ? 1 : 0; }

int32_t lanSearchStart(void) {
  std::lock_guard<std::mutex> lock(gCallMutex);
  DeviceSearchSession* s = gSearch.load();
  if (!s) return -1;
  return sdkSearchStart(s) == 0 ? 0 : -1;
}

void lanSearchStop(void) {
  std::lock_guard<std::mutex> lock(gCallMutex);
  if (DeviceSearchSession* s = gSearch.load()) sdkSearchStop(s);
}

void lanSearchClose(void) {
  std::lock_guard<std::mutex> lock(gCallMutex);
  if (DeviceSearchSession* s = gSearch.exchange(nullptr)) sdkSearchClose(s);
}
