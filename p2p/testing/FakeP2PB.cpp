// The fake's library B half: the PPLB_ and RLS_ calls the SDK makes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "../PPLB.h"
#include "FakeP2PState.h"

using namespace p2pfake;
using namespace p2pfake::detail;

extern "C" {

int32_t PPLB_Initialize2(int32_t) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Initialize2");
  int32_t r;
  if (!pop(s.initB, &r)) r = s.initedB ? PPLB_ERR_ALREADY_INITIALIZED : 0;
  if (r == 0) s.initedB = true;
  return r;
}

int32_t RLS_Initialize(void) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "RLS_Initialize");
  int32_t r;
  // Success is any value from zero up, unlike in PPLB_Initialize2: the first unscripted call gives
  // 32.
  if (!pop(s.initRls, &r)) r = s.initedRls ? RLS_ERR_ALREADY_INITIALIZED : 32;
  if (r >= 0) s.initedRls = true;
  return r;
}

int32_t PPLB_Set_Servers(const char* masters, const char* reportServer) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Set_Servers");
  s.pplbSettings["masters"] = masters ? masters : "";
  s.pplbSettings["report"] = reportServer ? reportServer : "";
  return 0;
}

int32_t PPLB_Set_TCP_Fallback(const char* ports, const char* internetTestAddresses) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Set_TCP_Fallback");
  s.pplbSettings["tcpPorts"] = ports ? ports : "";
  s.pplbSettings["internetTest"] = internetTestAddresses ? internetTestAddresses : "";
  return 0;
}

void PPLB_Set_Max_Session_Count(uint32_t countLimit) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Set_Max_Session_Count");
  s.maxSessions = countLimit;
}

int32_t PPLB_Connect_ByUID(const char* uid) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Connect_ByUID");
  s.uid = uid ? uid : "";
  int32_t r;
  if (pop(s.connectB, &r) && r < 0) return r;
  // This connect makes neither a slot nor a pipe; bytes can flow only once RLS_Create is called
  // with the number.
  return s.nextB++;
}

int32_t PPLB_Session_Alloc(void) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Session_Alloc");
  if (!s.initedB) return -12;
  const int32_t limit = s.maxSessions ? int32_t(s.maxSessions) : 128;
  // Picks the lowest free id: with 0 and 2 reserved it gives 1. A maximum of 2 allows ids 0 and 1,
  // and the next call gets -18.
  for (int32_t sid = 0; sid < limit; ++sid) {
    if (s.slotsB.count(sid)) continue;
    s.slotsB[sid] = SlotB{};
    return sid;
  }
  return -18;
}

// The slot must be reserved and have no connect running, or the call ends with -14 and no hook. A
// scripted failure is taken first, then a stop made earlier, then the hold; with none of these it
// returns sid at once.
int32_t PPLB_Connect_ByUID_Session(const char* uid, int32_t sid) {
  State& s = st();
  std::unique_lock<std::mutex> lock(s.m);
  count(s, "PPLB_Connect_ByUID_Session");
  s.uid = uid ? uid : "";
  auto it = s.slotsB.find(sid);
  if (it == s.slotsB.end() || it->second.connecting) return -14;
  int32_t r = sid;
  int32_t scripted;
  if (pop(s.connectB, &scripted) && scripted < 0) {
    r = scripted;
  } else if (it->second.stopped) {
    r = -27;
  } else if (s.holdB) {
    it->second.connecting = true;
    ++s.heldB;
    s.cv.notify_all();
    // The wait releases the lock so that a stop, a result, a close or a reset can get in. The slot
    // is looked up again afterwards, as it may have been erased.
    s.cv.wait(lock, [&] {
      auto slot = s.slotsB.find(sid);
      return slot == s.slotsB.end() || slot->second.stopped || slot->second.finished;
    });
    --s.heldB;
    it = s.slotsB.find(sid);
    if (it == s.slotsB.end()) {
      r = -14;
    } else {
      it->second.connecting = false;
      // A given result wins over a stop when both came: a result of 0 or 5 returns sid, -3 returns
      // -3, and a stop alone returns -27.
      r = it->second.finished ? (it->second.result < 0 ? it->second.result : sid) : -27;
    }
  }
  if (r < 0) s.slotsB.erase(sid);  // a failed connect frees its slot
  // Copied under the lock and called without it, so the hook may use controls such as
  // slotReservedB, which take the lock themselves.
  ConnectReturnHook hook = s.connectReturnHook;
  lock.unlock();
  if (hook) hook(sid, r);
  return r;
}

int32_t PPLB_Connect_Stop_Session(int32_t sid) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "PPLB_Connect_Stop_Session");
  if (!s.initedB) return -12;
  if (sid < 0 || sid >= (s.maxSessions ? int32_t(s.maxSessions) : 128)) return -14;
  auto it = s.slotsB.find(sid);
  // The mark stays in the slot, so a connect started later ends with -27 unless a scripted failure
  // comes first. An id in range but not reserved still gets 0, without effect.
  if (it != s.slotsB.end()) it->second.stopped = true;
  s.cv.notify_all();
  return 0;
}

void PPLB_Connect_Stop(void) {
  std::lock_guard<std::mutex> lock(st().m);
  // Only counted; held connects keep waiting.
  count(st(), "PPLB_Connect_Stop");
}

void PPLB_Session_Close(int32_t sid) {
  std::lock_guard<std::mutex> lock(st().m);
  count(st(), "PPLB_Session_Close");
  // A connect held in this slot wakes and returns -14. The pipe of the same number is not touched;
  // RLS_Destroy closes that.
  st().slotsB.erase(sid);
  st().cv.notify_all();
}

// The fake's stream id equals the session id, so a test names both with one number.
int32_t RLS_Create(int32_t sid, uint32_t, uint8_t) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "RLS_Create");
  int32_t r;
  if (pop(s.rlsCreate, &r) && r < 0) return r;
  auto k = key(Lib::B, sid);
  // An id can be used again once RLS_Destroy has closed its pipe, and the fresh Pipe drops the old
  // bytes. The count comes first because operator[] would add a missing entry.
  if (s.pipes.count(k) && s.pipes[k].open) return -10005;
  s.pipes[k] = Pipe{};
  s.lastB = sid;
  return sid;
}

int32_t RLS_Write(int32_t rlsId, const uint8_t* data, int32_t size) {
  {
    std::lock_guard<std::mutex> lock(st().m);
    count(st(), "RLS_Write");
  }
  return doWrite(Lib::B, rlsId, data, size, -10002, -10003);
}

int32_t RLS_Read(int32_t rlsId, uint8_t* buffer, int32_t size, uint32_t timeoutMs) {
  State& s = st();
  std::unique_lock<std::mutex> lock(s.m);
  count(s, "RLS_Read");
  if (!buffer || size <= 0) return -10004;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto it = s.pipes.find(key(Lib::B, rlsId));
    if (it == s.pipes.end() || !it->second.open) return -10002;
    Pipe& p = it->second;
    // Returns as soon as any bytes are there, where QXP2P_Read waits for the full count: with 8
    // bytes queued and a chunk of 3, reads for 10 give 3, 3 and 2.
    if (!p.toClient.empty()) {
      size_t n = std::min<size_t>(static_cast<size_t>(size), p.toClient.size());
      if (s.readChunk) n = std::min(n, s.readChunk);
      std::copy(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n), buffer);
      p.toClient.erase(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n));
      return static_cast<int32_t>(n);
    }
    // Checked after the bytes, so what the peer sent before closing is still handed over.
    if (p.peerClosed) return -10003;
    ++s.waitingReads;
    const std::cv_status woke = s.cv.wait_until(lock, deadline);
    --s.waitingReads;
    if (woke == std::cv_status::timeout) {
      it = s.pipes.find(key(Lib::B, rlsId));
      if (it == s.pipes.end() || it->second.toClient.empty()) return RLS_ERR_TIMEOUT;
    }
  }
}

int32_t RLS_Destroy(int32_t rlsId) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "RLS_Destroy");
  auto it = s.pipes.find(key(Lib::B, rlsId));
  if (it == s.pipes.end()) return RLS_ERR_INVALID_ID;
  // The pipe is kept, so written() still works and a second destroy also gives 0. Blocked reads
  // wake and return -10002.
  it->second.open = false;
  s.cv.notify_all();
  return 0;
}

}  // extern "C"
