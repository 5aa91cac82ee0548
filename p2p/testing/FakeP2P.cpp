#include "FakeP2P.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "../PPLB.h"
#include "../QXP2P.h"

namespace p2pfake {
namespace {

struct Pipe {
  std::deque<uint8_t> toClient;
  std::vector<uint8_t> fromClient;
  bool open = true;
  bool peerClosed = false;
};

struct State {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int32_t> initA, initB, initRls, connectA, connectB, rlsCreate;
  bool initedA = false, initedB = false, initedRls = false;
  std::map<std::pair<int, int32_t>, Pipe> pipes;
  int32_t nextA = 0, nextB = 0;
  int32_t lastA = -1, lastB = -1;
  size_t readChunk = 0;
  int32_t writeResult = 0;
  WriteHook hook;
  std::map<std::string, int> calls;
  std::string uid, servers;
  uint32_t maxSessions = 0;
};

State& st() {
  static State s;
  return s;
}

std::pair<int, int32_t> key(Lib lib, int32_t id) { return {lib == Lib::A ? 0 : 1, id}; }

bool pop(std::deque<int32_t>& q, int32_t* out) {
  if (q.empty()) return false;
  *out = q.front();
  q.pop_front();
  return true;
}

void count(State& s, const char* fn) { ++s.calls[fn]; }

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
    it->second.fromClient.insert(it->second.fromClient.end(), data, data + size);
    hook = s.hook;
  }
  if (hook) hook(lib, id, data, static_cast<size_t>(size));
  return size;
}

}  // namespace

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
  s.hook = nullptr;
  s.calls.clear();
  s.uid.clear();
  s.servers.clear();
  s.maxSessions = 0;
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

void setReadChunk(size_t maxBytes) {
  std::lock_guard<std::mutex> lock(st().m);
  st().readChunk = maxBytes;
}

void setWriteResult(int32_t result) {
  std::lock_guard<std::mutex> lock(st().m);
  st().writeResult = result;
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
  s.cv.notify_all();
}

void peerClose(Lib lib, int32_t id) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.pipes.find(key(lib, id));
  if (it != s.pipes.end()) it->second.peerClosed = true;
  s.cv.notify_all();
}

std::vector<uint8_t> written(Lib lib, int32_t id) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().pipes.find(key(lib, id));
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

uint32_t lastMaxSessionCount() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().maxSessions;
}

}  // namespace p2pfake

using namespace p2pfake;

extern "C" {

int32_t QXP2P_Initialize(const char* serverList) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "QXP2P_Initialize");
  s.servers = serverList ? serverList : "";
  int32_t r;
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
  if (pop(s.connectA, &r) && r < 0) return r;
  int32_t id = s.nextA++ % 256;
  s.pipes[key(Lib::A, id)] = Pipe{};
  s.lastA = id;
  return id;
}

int32_t QXP2P_Write(int32_t session, uint8_t channel, const uint8_t* data, int32_t size) {
  {
    std::lock_guard<std::mutex> lock(st().m);
    count(st(), "QXP2P_Write");
  }
  if (channel != 0) return QXP2P_ERR_INVALID_PARAMETER;
  return doWrite(Lib::A, session, data, size, QXP2P_ERR_INVALID_SESSION, QXP2P_ERR_REMOTE_CLOSED);
}

int32_t QXP2P_Read(int32_t session, uint8_t channel, uint8_t* buffer, uint32_t* size, uint32_t timeoutMs) {
  State& s = st();
  std::unique_lock<std::mutex> lock(s.m);
  count(s, "QXP2P_Read");
  if (!buffer || !size || channel != 0) return QXP2P_ERR_INVALID_PARAMETER;
  const uint32_t want = *size;
  uint32_t got = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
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
    if (s.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      it = s.pipes.find(key(Lib::A, session));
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
  it->second.open = false;
  s.cv.notify_all();
  return 0;
}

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
  if (!pop(s.initRls, &r)) r = s.initedRls ? RLS_ERR_ALREADY_INITIALIZED : 32;
  if (r >= 0) s.initedRls = true;
  return r;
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
  return s.nextB++;
}

void PPLB_Connect_Stop(void) {
  std::lock_guard<std::mutex> lock(st().m);
  count(st(), "PPLB_Connect_Stop");
}

void PPLB_Session_Close(int32_t) {
  std::lock_guard<std::mutex> lock(st().m);
  count(st(), "PPLB_Session_Close");
}

// The fake's stream id equals the session id, so a test names both with one number.
int32_t RLS_Create(int32_t sid, uint32_t, uint8_t) {
  State& s = st();
  std::lock_guard<std::mutex> lock(s.m);
  count(s, "RLS_Create");
  int32_t r;
  if (pop(s.rlsCreate, &r) && r < 0) return r;
  auto k = key(Lib::B, sid);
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
    if (!p.toClient.empty()) {
      size_t n = std::min<size_t>(static_cast<size_t>(size), p.toClient.size());
      if (s.readChunk) n = std::min(n, s.readChunk);
      std::copy(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n), buffer);
      p.toClient.erase(p.toClient.begin(), p.toClient.begin() + static_cast<std::ptrdiff_t>(n));
      return static_cast<int32_t>(n);
    }
    if (p.peerClosed) return -10003;
    if (s.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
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
  it->second.open = false;
  s.cv.notify_all();
  return 0;
}

}  // extern "C"
