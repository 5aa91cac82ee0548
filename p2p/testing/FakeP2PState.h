// The shared state behind the fake's two halves (library A calls and
// library B calls) and its test controls. Internal to the fake.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FakeP2P.h"

namespace p2pfake::detail {

struct Pipe {
  std::deque<uint8_t> toClient;
  std::vector<uint8_t> fromClient;
  bool open = true;
  bool peerClosed = false;
};

// A library-B slot reserved by PPLB_Session_Alloc.
struct SlotB {
  bool connecting = false;  // a PPLB_Connect_ByUID_Session runs into it
  bool stopped = false;     // PPLB_Connect_Stop_Session was called for it
  bool finished = false;    // finishConnectB gave the held connect its result
  int32_t result = 0;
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
  std::deque<int32_t> writeAccepts;  // per write call: at most this many bytes (0: queue full)
  WriteHook hook;
  std::map<std::string, int> calls;
  std::string uid, servers;
  std::map<std::string, std::string> pplbSettings;  // the last library B settings, by name
  uint32_t maxSessions = 0;
  std::map<int32_t, SlotB> slotsB;  // reserved or connected library-B slots
  bool holdB = false;
  int heldB = 0;  // session connects waiting for their result
  int waitingReads = 0;  // reads blocked for the peer's bytes
  ConnectReturnHook connectReturnHook;
};

// One state for the whole process, whichever halves are linked.
State& st();

std::pair<int, int32_t> key(Lib lib, int32_t id);
bool pop(std::deque<int32_t>& q, int32_t* out);
void count(State& s, const char* fn);
// Takes a write into the session's pipe; badSession and closed are the
// calling library's codes for those cases.
int32_t doWrite(Lib lib, int32_t id, const uint8_t* data, int32_t size, int32_t badSession, int32_t closed);

}  // namespace p2pfake::detail
