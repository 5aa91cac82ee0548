// The fake's library A half: the QXP2P_ calls the SDK makes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "../QXP2P.h"
#include "FakeP2PState.h"

using namespace p2pfake;
using namespace p2pfake::detail;

extern "C" {

int32_t QXP2P_Initialize(const char* serverList) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "QXP2P_Initialize");
  s.servers = serverList ? serverList : "";
  int32_t r;
  // Unscripted, the first call gives 0 and later ones the already-initialized code. A scripted
  // failure does not set initedA, so a first success can still follow it.
  if (!pop(s.initA, &r)) r = s.initedA ? QXP2P_ERR_ALREADY_INITIALIZED : 0;
  if (r == 0) s.initedA = true;
  return r;
}

int32_t QXP2P_ConnectByServer(const char* uid, uint8_t, uint16_t, const char* serverList) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "QXP2P_ConnectByServer");
  s.uid = uid ? uid : "";
  s.servers = serverList ? serverList : "";
  int32_t r;
  // A scripted value of zero or more is used up but not returned: the connect makes a session with
  // its own id.
  if (pop(s.connectA, &r) && r < 0) return r;
  // Ids run from 0 to 255 and then start at 0 again, where the new Pipe replaces the old one and
  // its bytes.
  int32_t id = s.nextA++ % 256;
  s.pipes[key(Lib::A, id)] = Pipe{};
  s.lastA = id;
  return id;
}

int32_t QXP2P_Write(int32_t session, uint8_t channel, const uint8_t* data, int32_t size) {
  {
    // Counted in a scope of its own, because doWrite locks the same mutex again.
    std::lock_guard<std::mutex> lock(st().m);
    count(st(), "QXP2P_Write");
  }
  if (channel != 0) return QXP2P_ERR_INVALID_PARAMETER;
  return doWrite(Lib::A, session, data, size, QXP2P_ERR_INVALID_SESSION, QXP2P_ERR_REMOTE_CLOSED);
}

// Gathers until *size bytes are there or the time is up, so bytes can come back with an error
// code: with 10 wanted and 4 sent, the call ends with *size 4 and the timeout code. Callers must
// look at *size then too.
int32_t QXP2P_Read(int32_t session, uint8_t channel, uint8_t* buffer, uint32_t* size, uint32_t timeoutMs) {
  State& s = st();
  std::unique_lock<std::mutex> lock(s.m);
  count(s, "QXP2P_Read");
  if (!buffer || !size || channel != 0) return QXP2P_ERR_INVALID_PARAMETER;
  const uint32_t want = *size;
  uint32_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Looked up on each pass, because the wait releases the lock and reset may have removed the
    // pipe meanwhile.
    auto it = s.pipes.find(key(Lib::A, session));
    if (it == s.pipes.end() || !it->second.open) {
      *size = got;
      return QXP2P_ERR_INVALID_SESSION;
    }
    Pipe& p = it->second;
    size_t n = std::min<size_t>(want - got, p.toClient.size());
    if (s.readChunk) n = std::min(n, s.readChunk);
    std::copy(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n), buffer + got);
    p.toClient.erase(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n));
    got += static_cast<uint32_t>(n);
    *size = got;
    if (got == want) return 0;
    // A chunked read ends after one piece, like a library that hands over what it has.
    if (s.readChunk && n > 0) return QXP2P_ERR_TIMEOUT;
    if (p.peerClosed && p.toClient.empty()) return QXP2P_ERR_REMOTE_CLOSED;
    ++s.waitingReads;
    const std::cv_status woke = s.cv.wait_until(lock, deadline);
    --s.waitingReads;
    if (woke == std::cv_status::timeout) {
      it = s.pipes.find(key(Lib::A, session));
      // Bytes that came in right at the deadline get one more pass; a further wait then ends at
      // once, as the deadline is past.
      if (it == s.pipes.end() || it->second.toClient.empty()) return QXP2P_ERR_TIMEOUT;
    }
  }
}

int32_t QXP2P_Buffer_Check(int32_t session, uint8_t channel, uint32_t* unsentWrite, uint32_t* readable) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "QXP2P_Buffer_Check");
  if (channel != 0) return QXP2P_ERR_INVALID_PARAMETER;
  auto it = s.pipes.find(key(Lib::A, session));
  if (it == s.pipes.end() || !it->second.open) return QXP2P_ERR_INVALID_SESSION;
  if (it->second.peerClosed) return QXP2P_ERR_REMOTE_CLOSED;
  if (unsentWrite) *unsentWrite = 0;
  if (readable) *readable = static_cast<uint32_t>(it->second.toClient.size());
  return 0;
}

int32_t QXP2P_ForceClose(int32_t session) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "QXP2P_ForceClose");
  auto it = s.pipes.find(key(Lib::A, session));
  if (it == s.pipes.end() || !it->second.open) return QXP2P_ERR_INVALID_SESSION;
  // The pipe stays in the map so that written() still works. Blocked reads wake and return the
  // invalid-session code, which a second close gets too.
  it->second.open = false;
  s.cv.notify_all();
  return 0;
}

}  // extern "C"
