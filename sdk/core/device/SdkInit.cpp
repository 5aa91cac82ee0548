// The SDK's one-time initialisation and the per-thread last error.
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "oscl/SocketLibrary.h"
#include "oscl/ThreadSpecific.h"

namespace {

oscl::ThreadSpecific gLastError;
std::once_flag gKeyOnce;
int32_t gKeyResult = -1;
std::once_flag gInitOnce;

// The key is made on first use as well, so the last error works for callers
// that reach the facade before (or without) sdkInit.
int32_t ensureKey() {
  std::call_once(gKeyOnce, [] { gKeyResult = gLastError.create(); });
  return gKeyResult;
}

}  // namespace

extern "C" {

int32_t sdkInit(void) {
  // SIGPIPE is ignored before any connection exists.
  oscl::SocketLibrary::ensure();
  if (ensureKey() != 0) return -1;
  std::call_once(gInitOnce, [] {
    // Failures leave a mark clear; the transport tries again before its first P2P connect.
    qx::p2pEnsureLibraryB();
    qx::p2pEnsureReliableStreams();
    qx::p2pEnsureLibraryA();
    std::atexit(sdkExit);
  });
  return 0;
}

void sdkExit(void) {
  // The key stays: threads that outlive exit handlers may still store results.
}

void sdkSetLastError(int32_t code) {
  if (ensureKey() != 0) return;
  gLastError.set(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

int32_t sdkGetLastError(void) {
  if (ensureKey() != 0) return 0;
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(gLastError.get()));
}

int32_t sdkLastError(void) { return sdkGetLastError(); }

void sdkSetP2PServerList(const char* serverList) { qx::p2pSetServerList(serverList ? serverList : ""); }

}  // extern "C"
