// The SDK's one-time initialisation.
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "device/SdkLastError.h"
#include "oscl/SocketLibrary.h"

namespace {

std::once_flag gInitOnce;

}  // namespace

extern "C" {

int32_t sdkInit(void) {
  // SIGPIPE is ignored before any connection exists.
  oscl::SocketLibrary::ensure();
  if (qx::sdkLastErrorSlotReady() != 0) return -1;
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
  // The last-error key stays: device threads still running at exit may store results.
}

void sdkSetP2PServerList(const char* serverList) { qx::p2pSetServerList(serverList ? serverList : ""); }

void sdkSetPPLBSettings(const char* masters, const char* reportServer, const char* tcpPorts,
                        const char* internetTest) {
  qx::p2pSetPplbSettings(qx::PplbSettings{masters ? masters : "", reportServer ? reportServer : "",
                                          tcpPorts ? tcpPorts : "", internetTest ? internetTest : ""});
}

}  // extern "C"
