// The fake's state and test controls, shared by its library A and library B
// halves (FakeP2PA.cpp, FakeP2PB.cpp), which are separate libraries so that a
// test can link the real library A with the fake library B.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "../QXP2P.h"
#include "FakeP2PState.h"

namespace p2pfake {
namespace detail {

// Built on the first call, which C++ lets only one thread do, so any call may come first.
State& st() {
  static State s;
  return s;
}

// The library number comes first, so library A's session 3 is {0, 3} and library B's stream 3 is
// {1, 3}, and the two do not share a pipe.
std::pair<int, int32_t> key(Lib lib, int32_t id) { return {lib == Lib::A ? 0 : 1, id}; }

// Leaves *out unset when the queue is empty, so callers may read it only after true. The caller
// holds s.m.
bool pop(std::deque<int32_t>& q, int32_t* out) {
  if (q.empty()) return false;
  *out = q.front();
  q.pop_front();
  return true;
}

void count(State& s, const char* fn) { ++s.calls[fn]; }

// Takes s.m itself, so the caller must have released it. A bad session and then a closed peer win
// over a scripted result, and a write refused by any of the checks leaves the queued limits alone.
int32_t doWrite(Lib lib, int32_t id, const uint8_t* data, int32_t size, int32_t badSession, int32_t closed) {
  State& s = st();
  WriteHook hook;
  {
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.pipes.find(key(lib, id));
    if (it == s.pipes.end() || !it->second.open) return badSession;
    if (it->second.peerClosed) return closed;
    if (s.writeResult != 0) return s.writeResult;
    if (!data || size < 0) return QXP2P_ERR_INVALID_PARAMETER;
    // With limits {3, 0}, three 5-byte writes return 3, 0 and 5: the first is cut, the second
    // takes nothing and skips the hook, and then no limit is left.
    if (!s.writeAccepts.empty()) {
      size = std::min(size, s.writeAccepts.front());
      s.writeAccepts.pop_front();
      if (size == 0) return 0;
    }
    it->second.fromClient.insert(it->second.fromClient.end(), data, data + size);
    // Copied under the lock but called after its release, so the hook can call peerSend and the
    // like, which lock the same non-recursive mutex.
    hook = s.hook;
  }
  if (hook) hook(lib, id, data, static_cast<size_t>(size));
  return size;
}

}  // namespace detail

using namespace detail;

// The notify at the end ends waiting calls: a blocked read finds no pipe and returns its
// bad-session code, a held connect finds no slot and returns -14. waitingReads is left alone,
// since each blocked read takes back its own count.
void reset() {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  s.initA.clear();
  s.initB.clear();
  s.initRls.clear();
  s.connectA.clear();
  s.connectB.clear();
  s.rlsCreate.clear();
  s.initedA = s.initedB = s.initedRls = false;
  s.pipes.clear();
  s.nextA = s.nextB = 0;
  s.lastA = s.lastB = -1;
  s.readChunk = 0;
  s.writeResult = 0;
  s.writeAccepts.clear();
  s.hook = nullptr;
  s.calls.clear();
  s.uid.clear();
  s.servers.clear();
  s.pplbSettings.clear();
  s.maxSessions = 0;
  s.slotsB.clear();
  s.holdB = false;
  s.heldB = 0;
  s.connectReturnHook = nullptr;
  s.cv.notify_all();
}

#define QUEUE_FN(name, field)                 \
  void name(int32_t result) {                 \
    std::lock_guard<std::mutex> lock(st().m); \
    st().field.push_back(result);             \
  }
QUEUE_FN(queueInitA, initA)
QUEUE_FN(queueInitB, initB)
QUEUE_FN(queueInitRls, initRls)
QUEUE_FN(queueConnectA, connectA)
QUEUE_FN(queueConnectB, connectB)
QUEUE_FN(queueRlsCreate, rlsCreate)
#undef QUEUE_FN

void holdConnectsB(bool on) {
  std::lock_guard<std::mutex> lock(st().m);
  // A connect already waiting does not look at this flag, so turning it off lets only later
  // connects through.
  st().holdB = on;
  st().cv.notify_all();
}

bool waitForHeldConnectsB(int n, int timeoutMs) {
  State& s = st();
  std::unique_lock<std::mutex> lock(s.m);
  // Returns at once when n or more are held already, and false when the time runs out first.
  return s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.heldB >= n; });
}

void finishConnectB(int32_t sid, int32_t result) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.slotsB.find(sid);
  if (it == s.slotsB.end()) return;
  // The result stays in the slot, so one given before the connect arrives ends its wait at once.
  it->second.finished = true;
  it->second.result = result;
  s.cv.notify_all();
}

void setConnectReturnHook(ConnectReturnHook hook) {
  std::lock_guard<std::mutex> lock(st().m);
  st().connectReturnHook = std::move(hook);
}

bool slotStoppedB(int32_t sid) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().slotsB.find(sid);
  return it != st().slotsB.end() && it->second.stopped;
}

bool slotReservedB(int32_t sid) {
  std::lock_guard<std::mutex> lock(st().m);
  return st().slotsB.count(sid) != 0;
}

void setReadChunk(size_t maxBytes) {
  std::lock_guard<std::mutex> lock(st().m);
  st().readChunk = maxBytes;
}

void setWriteResult(int32_t result) {
  std::lock_guard<std::mutex> lock(st().m);
  st().writeResult = result;
}

void setWriteAccepts(std::vector<int32_t> limits) {
  std::lock_guard<std::mutex> lock(st().m);
  st().writeAccepts.assign(limits.begin(), limits.end());
}

void setWriteHook(WriteHook hook) {
  std::lock_guard<std::mutex> lock(st().m);
  st().hook = std::move(hook);
}

void peerSend(Lib lib, int32_t id, const void* data, size_t size) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.pipes.find(key(lib, id));
  if (it == s.pipes.end()) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  it->second.toClient.insert(it->second.toClient.end(), p, p + size);
  // Reads of both libraries and held connects share one condition variable, so all are woken and
  // each checks its own state again.
  s.cv.notify_all();
}

void peerClose(Lib lib, int32_t id) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.pipes.find(key(lib, id));
  // Bytes already in toClient can still be read, and reads report the close once they are gone;
  // writes fail at once.
  if (it != s.pipes.end()) it->second.peerClosed = true;
  s.cv.notify_all();
}

std::vector<uint8_t> written(Lib lib, int32_t id) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().pipes.find(key(lib, id));
  // Gives a copy, and still works after the client closed the session, since closing clears open
  // but keeps the pipe.
  return it == st().pipes.end() ? std::vector<uint8_t>{} : it->second.fromClient;
}

int32_t lastSession(Lib lib) {
  std::lock_guard<std::mutex> lock(st().m);
  return lib == Lib::A ? st().lastA : st().lastB;
}

bool sessionOpen(Lib lib, int32_t id) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().pipes.find(key(lib, id));
  return it != st().pipes.end() && it->second.open;
}

int waitingReads() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().waitingReads;
}

int callCount(const std::string& function) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().calls.find(function);
  return it == st().calls.end() ? 0 : it->second;
}

std::string lastUid() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().uid;
}

std::string lastServerList() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().servers;
}

std::string lastPplbSetting(const std::string& name) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().pplbSettings.find(name);
  return it == st().pplbSettings.end() ? std::string() : it->second;
}

uint32_t lastMaxSessionCount() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().maxSessions;
}

}  // namespace p2pfake
