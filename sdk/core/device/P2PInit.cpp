/*
 * Initialises the P2P libraries at most once successfully per process and holds the settings they
 * start with. An ensure call takes gInitMutex, so a second thread waits for a running
 * initialisation and then finds the mark set; a failed one leaves the mark clear and the next call
 * tries again. The marks are atomic so the ready queries need no lock. Settings come from a setter
 * or else from the environment, under locks of their own.
 */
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

std::mutex gPplbMutex;
bool gPplbSet = false;
PplbSettings gPplb;
// Starting unequal makes the first settings count as changed. A setter call then raises 1 to 2,
// the next apply records 2, and later applies do nothing until the count reaches 3.
uint64_t gPplbChanges = 1, gPplbApplied = 0;  // under gPplbMutex

// Hands changed settings to the library; a setting it refuses is logged by
// its result only and tried again after the next change.
void applyPplbSettings() {
  PplbSettings s;
  // Called before the lock because it takes gPplbMutex itself, and a std::mutex must not be locked
  // twice by one thread.
  if (!p2pPplbSettings(&s)) return;
  std::lock_guard<std::mutex> lock(gPplbMutex);
  if (gPplbApplied == gPplbChanges) return;
  gPplbApplied = gPplbChanges;
  PPLB_Set_Servers(s.masters.c_str(), s.reportServer.c_str());
  PPLB_Set_TCP_Fallback(s.tcpPorts.c_str(), s.internetTest.c_str());
}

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
  // Comes before the mark is tested, so changed settings also reach a library that is already
  // initialised.
  applyPplbSettings();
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
  // The flag, not an empty string, decides: a list set to empty still overrides the environment.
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

void p2pSetPplbSettings(const PplbSettings& settings) {
  std::lock_guard<std::mutex> lock(gPplbMutex);
  gPplb = settings;
  gPplbSet = true;
  ++gPplbChanges;
}

bool p2pPplbSettings(PplbSettings* out) {
  {
    std::lock_guard<std::mutex> lock(gPplbMutex);
    if (gPplbSet) {
      *out = gPplb;
      return true;
    }
  }
  const char* names[] = {"TESSARIN_PPLB_MASTERS", "TESSARIN_PPLB_REPORT", "TESSARIN_PPLB_TCP_PORTS",
                         "TESSARIN_PPLB_INTERNET_TEST"};
  std::string* fields[] = {&out->masters, &out->reportServer, &out->tcpPorts, &out->internetTest};
  bool any = false;
  for (size_t i = 0; i < 4; ++i) {
    const char* v = std::getenv(names[i]);
    *fields[i] = v ? v : "";
    // A variable that exists but is empty counts as given.
    any = any || v != nullptr;
  }
  return any;
}

void p2pResetMarks() {
  std::lock_guard<std::mutex> lock(gInitMutex);
  gReadyA = gReadyB = gReadyRls = false;
  // Taken after gInitMutex, the same order as in p2pEnsureLibraryB; the reverse order could
  // deadlock.
  std::lock_guard<std::mutex> settings(gPplbMutex);
  gPplbSet = false;
  gPplb = PplbSettings{};
  gPplbApplied = 0;
  ++gPplbChanges;
}

}  // namespace qx
