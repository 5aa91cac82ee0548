#include "device/P2PInit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"

namespace qx {
namespace {

std::mutex gInitMutex;  // one library initialisation at a time
std::atomic<bool> gReadyA{false}, gReadyB{false}, gReadyRls{false};

std::mutex gServersMutex;
bool gServersSet = false;
std::string gServers;

}  // namespace

int32_t p2pEnsureLibraryA() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  if (gReadyA) return 0;
  std::string servers = p2pServerList();
  int32_t r = QXP2P_Initialize(servers.c_str());
  if (r >= 0) gReadyA = true;
  return r;
}

int32_t p2pEnsureLibraryB() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  if (gReadyB) return 0;
  int32_t r = PPLB_Initialize2(0);
  if (r == 0) gReadyB = true;
  return r;
}

int32_t p2pEnsureReliableStreams() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  if (gReadyRls) return 0;
  int32_t r = RLS_Initialize();
  if (r >= 0) gReadyRls = true;
  return r;
}

bool p2pLibraryAReady() { return gReadyA; }
bool p2pLibraryBReady() { return gReadyB; }
bool p2pReliableStreamsReady() { return gReadyRls; }

std::string p2pServerList() {
  std::lock_guard<std::mutex> lock(gServersMutex);
  if (!gServersSet) {
    const char* env = std::getenv("TESSARIN_P2P_SERVERS");
    return env ? env : "";
  }
  return gServers;
}

void p2pSetServerList(const std::string& list) {
  std::lock_guard<std::mutex> lock(gServersMutex);
  gServers = list;
  gServersSet = true;
}

void p2pResetMarks() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  gReadyA = gReadyB = gReadyRls = false;
}

}  // namespace qx
