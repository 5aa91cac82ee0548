/*
 * Manages the fixed table of session records, which are reserved, used through an integer handle
 * and reset for reuse. Skt doubles as the slot's state: -1 is free, -2 is reserved and 0 or more
 * is an open socket. takeSlot moves a slot from free to reserved, validHandle reads the state
 * without the mutex, and a reset makes the slot free again.
 */
#include "PPLA_Session.h"

#include <cstring>

#include "PPLA_Log.h"

namespace ppla {

State& state() {
  static State s;
  return s;
}

void Channel::reset() {
  writeQueue.init(65536);
  toSend.init(65536);
  sent.init(65536);
  recv.init(65536);
  writeIndex = readIndex = 0;
  memset(gather, 0, sizeof gather);
  memset(readBlock, 0, sizeof readBlock);
  gatherFill = readPos = readFill = 0;
  memset(pendingAcks, 0, sizeof pendingAcks);
  pendingCount = 0;
  windowExtra = 0;
}

int takeSlot() {
  State& st = state();
  for (int i = 1; i <= PPLA_MAX_SESSIONS; ++i) {
    // The search starts after the slot handed out last, so a freshly freed handle is not reused at
    // once. With 256 slots and lastSlot 255, slot 0 is tried first.
    const int slot = (st.lastSlot + i) % PPLA_MAX_SESSIONS;
    int32_t expected = -1;
    if (st.sessions[slot].Skt.compare_exchange_strong(expected, -2)) {
      st.lastSlot = slot;
      return slot;
    }
  }
  PPLA_Log(PPLA_LOG_CALLS, "Max Number Session(%d) is reached!! \n", PPLA_MAX_SESSIONS);
  return PPLA_ERR_MAX_SESSION;
}

void resetSlotLocked(Session& s) {
  s.RemoteAddr.clear();
  s.MyLocalAddr.clear();
  s.MyWanAddr.clear();
  s.ConnectTime = 0;
  memset(s.DID, 0, sizeof s.DID);
  s.role = s.mode = 0;
  s.bExit_recv_proto = s.bExitData = s.bSessionReady = 0;
  s.closedTimeout = s.closedPeer = s.closedCaller = s.outOfMemory = 0;
  s.relayRetry = 0;
  s.FlagOnLineDetectOnly = 0;
  s.P2PAddr.clear();
  s.RLYAddr.clear();
  s.P2PReqResult = 1;
  s.LoginResult = 1;
  s.RLYReqResult = 0;
  s.did = DidParts{};
  s.relayMagic = 0;
  s.closing = 0;
  for (Channel& c : s.ch) c.reset();
  for (sockaddr_in& a : s.connServers) a = sockaddr_in{};
  for (AtomicAddr& a : s.punched) a.clear();
  s.punchedCount = 0;
  for (AtomicAddr& a : s.relays) a.clear();
  s.relayCount = 0;
  s.rlyToAddr.clear();
  // Kept last because -1 offers the slot for reuse; by then the other fields must be clear.
  s.Skt = -1;
}

void resetSlot(int handle) {
  if (handle < 0 || handle >= PPLA_MAX_SESSIONS) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  resetSlotLocked(state().sessions[handle]);
}

bool validHandle(int32_t handle, bool strict) {
  if (handle < 0 || handle >= PPLA_MAX_SESSIONS) return false;
  const int32_t skt = state().sessions[handle].Skt.load();
  // The loose test accepts a reserved slot (-2) that has no socket yet; the strict one refuses it.
  return strict ? skt >= 0 : skt != -1;
}

// Several flags can be set at once and the order decides: a session closed by its caller that also
// timed out reports the caller's close.
int closeFlagResult(const Session& s) {
  if (s.closedCaller) return PPLA_ERR_SESSION_CLOSED_CALLED;
  if (s.outOfMemory) return PPLA_ERR_SESSION_CLOSED_INSUFFICIENT_MEMORY;
  if (s.closedTimeout) return PPLA_ERR_SESSION_CLOSED_TIMEOUT;
  if (s.closedPeer) return PPLA_ERR_SESSION_CLOSED_REMOTE;
  return 0;
}

}  // namespace ppla
