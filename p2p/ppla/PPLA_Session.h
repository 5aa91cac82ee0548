// The process-wide state of library A: 256 session records, the server
// list, flags and times, behind one plain (non-recursive) mutex. Nothing that
// takes the mutex may be called while holding it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "PPLA.h"
#include "PPLA_BlockList.h"
#include "PPLA_Did.h"
#include "PPLA_Wire.h"

namespace ppla {

constexpr uint16_t PPLA_DRW_BLOCK = 1024;
constexpr uint16_t PPLA_WINDOW_BASE = 10;
constexpr uint16_t PPLA_WINDOW_EXTRA_MAX = 100;
// The receive buffer a data session asks for: room for several full windows.
constexpr int PPLA_DATA_RECEIVE_BUFFER = 1024000;
constexpr uint16_t PPLA_DRW_MUST_ACK_SIZE = 79;
constexpr uint16_t PPLA_PENDING_ACKS = 82;
constexpr uint32_t PPLA_IN_FLIGHT_MAX = 256;
constexpr uint32_t PPLA_RECV_BYTES_MAX = 131072;
// Blocks a channel's write queue takes before writers are refused: far below
// the third of the index ring beyond which the ordered insert would drop them.
constexpr uint32_t PPLA_WRITE_QUEUE_MAX = 4096;

// An IPv4 endpoint shared between threads without the mutex.
class AtomicAddr {
 public:
  void set(const sockaddr_in& a) {
    v_.store((uint64_t(a.sin_addr.s_addr) << 16) | a.sin_port, std::memory_order_release);
  }
  sockaddr_in get() const {
    const uint64_t v = v_.load(std::memory_order_acquire);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = uint16_t(v & 0xFFFF);
    a.sin_addr.s_addr = uint32_t(v >> 16);
    return a;
  }
  void clear() { v_ = 0; }

 private:
  std::atomic<uint64_t> v_{0};
};

struct Channel {
  BlockList writeQueue, toSend, sent, recv;
  uint16_t writeIndex = 0;
  uint16_t readIndex = 0;
  uint8_t gather[PPLA_DRW_BLOCK] = {};
  uint8_t readBlock[PPLA_DRW_BLOCK] = {};
  uint16_t gatherFill = 0;
  uint16_t readPos = 0;
  uint16_t readFill = 0;
  uint16_t pendingAcks[PPLA_PENDING_ACKS] = {};
  uint16_t pendingCount = 0;
  uint16_t windowExtra = 0;

  uint16_t window() const {
    const unsigned w = unsigned(windowExtra) + PPLA_WINDOW_BASE;
    return uint16_t(w > 110 ? 110 : w);
  }
  void reset();
};

struct Session {
  std::atomic<int32_t> Skt{-1};
  AtomicAddr RemoteAddr, MyLocalAddr, MyWanAddr;
  std::atomic<uint32_t> ConnectTime{0};
  char DID[24] = {};
  uint8_t role = 0;  // 0 client, 1 device
  uint8_t mode = 0;  // 0 direct, 1 relay
  std::atomic<uint8_t> bExit_recv_proto{0};
  std::atomic<uint8_t> bExitData{0};
  std::atomic<uint8_t> bSessionReady{0};
  std::atomic<uint8_t> closedTimeout{0};
  std::atomic<uint8_t> closedPeer{0};
  std::atomic<uint8_t> closedCaller{0};
  std::atomic<uint8_t> outOfMemory{0};
  std::atomic<int8_t> relayRetry{0};
  std::atomic<uint8_t> FlagOnLineDetectOnly{0};
  std::thread hthread_recv_proto, hthread_recv_LanSearch, recvDrw, sendDrw;
  AtomicAddr P2PAddr, RLYAddr;
  std::atomic<int8_t> P2PReqResult{1};
  std::atomic<int8_t> LoginResult{1};
  std::atomic<uint8_t> RLYReqResult{0};
  DidParts did{};
  std::atomic<uint32_t> relayMagic{0};
  std::atomic<uint8_t> closing{0};  // a close is running
  Channel ch[PPLA_CHANNELS];
  // Used with the library mutex: notified when a block arrives, when blocks
  // leave a write queue and when the session ends, so readers and writers
  // wait for the event instead of polling.
  std::condition_variable changed;
  // Connect-time peers: the servers this connect talks to (set before its
  // control thread starts), the addresses punched or answering the LAN
  // search, the relays listed and the relay a server pointed to.
  sockaddr_in connServers[3] = {};
  AtomicAddr punched[8];
  std::atomic<int> punchedCount{0};
  AtomicAddr relays[16];
  std::atomic<int> relayCount{0};
  AtomicAddr rlyToAddr;
};

struct NetInfo {
  uint8_t serverReached = 0, namesResolved = 0, serverHello = 0, natType = 0;
  char MyLanIP[16] = "0.0.0.0";
  char MyWanIP[16] = "0.0.0.0";
};

struct State {
  std::mutex mutex;  // the library mutex
  std::atomic<bool> initialised{false};
  std::atomic<bool> userBreakConnect{false};
  std::atomic<bool> listenBreak{false};
  std::atomic<int32_t> listenTimeout{0};
  char serverString[257] = {};
  ServerEntry servers[3] = {};
  int serverCount = 0;
  sockaddr_in serverAddrs[3] = {};
  std::atomic<uint32_t> LastResolveTime{0};
  std::atomic<uint32_t> gLastSuccessLoginTime{0};
  NetInfo netInfo;
  int lastSlot = 0;
  Session sessions[PPLA_MAX_SESSIONS];
};

State& state();

// Under the library mutex: a free slot becomes reserved (-2); its index, or -17.
int takeSlot();
// Zeroes the record (threads must have been joined): results 1, socket -1.
// Takes the library mutex.
void resetSlot(int handle);
// Same, for a caller already holding the mutex.
void resetSlotLocked(Session& s);

// Handle validity: in 0-255 and the socket not -1 (not negative when strict).
bool validHandle(int32_t handle, bool strict = false);
// The close flags in their order: -14, -20, -13, -12, or 0.
int closeFlagResult(const Session& s);

}  // namespace ppla
