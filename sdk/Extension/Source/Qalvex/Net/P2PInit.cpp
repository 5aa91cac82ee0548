/*
 * Keeps one process-wide record of library A's server list and of which initialisations have
 * succeeded, all under a single mutex. Each initialiser makes its library call only while its flag
 * is clear and sets the flag only on success, so a failed call is repeated by the next connect. A
 * list set after library A has initialised no longer reaches that library.
 */
#include "Net/P2PInit.h"

#include <cstdlib>
#include <mutex>

#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"

namespace qx {
namespace {

struct InitState {
  std::mutex mutex;
  bool listSet = false;
  std::string list;
  bool libraryA = false;
  bool libraryB = false;
  bool streams = false;
};

InitState& state() {
  static InitState s;
  return s;
}

// Null becomes an empty string, and a list of 100 characters keeps its first 82.
std::string clipped(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > kP2PServerListSize - 1) s.resize(kP2PServerListSize - 1);
  return s;
}

}  // namespace

void setP2PServerList(const char* serverList) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().list = clipped(serverList);
  state().listSet = true;
}

std::string p2pServerList() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().listSet) return state().list;
  return clipped(std::getenv("TESSARIN_P2P_SERVERS"));
}

int32_t p2pInitLibraryA() {
  // Read before locking: p2pServerList takes the same non-recursive mutex, so calling it under the
  // lock below would deadlock.
  const std::string list = p2pServerList();
  // Held across the call so two first connects cannot both initialise.
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().libraryA) return 0;
  const int32_t r = QXP2P_Initialize(list.c_str());
  if (r >= 0) state().libraryA = true;
  return r;
}

int32_t p2pInitLibraryB() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().libraryB) return 0;
  const int32_t r = PPLB_Initialize2(0);
  if (r == 0) state().libraryB = true;
  return r;
}

int32_t p2pInitStreams() {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (state().streams) return 0;
  const int32_t r = RLS_Initialize();
  if (r >= 0) state().streams = true;
  return r;
}

void p2pResetInitFlagsForTesting() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().libraryA = state().libraryB = state().streams = false;
}

}  // namespace qx
