// RLS: reliable, ordered byte streams over one channel of a library B
// session, with acknowledgements, retransmission on a round-trip time-out, a
// cubic window and a keep-alive.
//
// Threads: each stream owns one send thread, started by create() and joined
// by destroy(), abort() or a failing create(); the engine's receive thread
// delivers frames through the channel callback. Lock order: the engine's
// callback lock, then mutex_ here, then the engine's main lock (taken by the
// session calls made under mutex_). Waits never hold mutex_.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine.h"
#include "Platform.h"
#include "PplbLibrary.h"

namespace pplb {

inline constexpr uint32_t kRlsMagic = 0xF1C2975A;
inline constexpr size_t kRlsHeaderSize = 20;
inline constexpr size_t kRlsMaxPayload = 1280;
inline constexpr uint8_t kRlsVersion = 4;
inline constexpr uint32_t kRlsLibraryVersion = 0x01070400;

enum RlsType : uint8_t {
  kRlsSyn = 1,
  kRlsData = 2,
  kRlsFin = 3,
  kRlsRst = 4,
  kRlsUrgent = 16,
  kRlsAbort = 32,
  kRlsSynAck = 65,
  kRlsDataAck = 66,
  kRlsFinAck = 67,
  kRlsUrgentAck = 80,
  kRlsAbortAck = 96,
  kRlsCreateExit = 112,
};

struct RlsHeader {
  uint32_t magic;
  uint8_t type;
  uint8_t version;
  uint16_t length;
  uint32_t indexLow;
  uint32_t indexHigh;
  uint8_t reserved0;
  uint8_t tag;
  uint16_t reserved1;
};
static_assert(sizeof(RlsHeader) == kRlsHeaderSize);
static_assert(offsetof(RlsHeader, length) == 6);
static_assert(offsetof(RlsHeader, indexHigh) == 12);
static_assert(offsetof(RlsHeader, tag) == 17);

RlsHeader readRlsHeader(const uint8_t* p);
void writeRlsHeader(uint8_t* p, const RlsHeader& h);

class Rls {
 public:
  // A receiver keeps at most this many frames ahead of the next one it hands
  // to the reader; later frames are dropped unacknowledged and come again.
  static constexpr uint32_t kReceiveWindow = 8192;

  explicit Rls(Engine& engine);
  ~Rls();
  Rls(const Rls&) = delete;
  Rls& operator=(const Rls&) = delete;

  int initialize(bool debugMode);
  int deinitialize();
  int create(int sid, uint32_t timeoutMs, uint8_t channel);
  int write(int id, const uint8_t* data, int size);
  int read(int id, uint8_t* buffer, int size, uint32_t timeoutMs);
  int destroy(int id);
  int abort(int id);
  int createExit(int sid, uint8_t channel);
  int statusCheck(int id, st_RLS_Status* status);
  int privateStatusCheck(uint32_t access, int id, st_RLS_PrivateStatus* status);
  void writeUrgent(uint32_t access, int id, const uint8_t* data, int size);
  void setMaxCount(uint32_t n) {
    if (n) tableSize_ = n;
  }
  uint32_t setMax(uint32_t n) { return tableSize_ = n; }
  bool initialized() const { return initialized_; }

  // The frame handler registered on a session channel (public for fuzzing).
  void onFrame(int sid, uint8_t channel, const uint8_t* data, size_t length, int32_t status);
  // Test view: sizes of the frames sent so far on a stream.
  int streamState(int id);

 private:
  struct Node {
    RlsHeader header;
    std::vector<uint8_t> payload;
    uint64_t sentUs = 0;  // 0: never sent
    uint16_t window = 0;
  };
  struct Stream {
    int sid = -1;
    uint8_t channel = 0;
    bool inUse = false, established = false, ready = false, stop = false, closing = false;
    uint8_t countdown = 0, closeBits = 0, synAckSeen = 0, peerTag = 0, ownTag = 0, peerVersion = 0;
    bool synSeen = false, peerTagKnown = false;
    uint8_t threadState = 0, streamState = 0;
    int32_t error = 0;
    FrameIndex expected, nextSend;
    std::list<Node> sendQueue;
    std::list<Node>::iterator lastSent;  // sendQueue.end(): none
    uint32_t queued = 0;
    std::map<FrameIndex, std::vector<uint8_t>> receiveQueue;
    std::vector<uint8_t> receiveBuffer, sendBuffer;
    size_t receiveFill = 0, receivePos = 0, pending = 0;
    uint32_t unacked = 0, unread = 0;
    uint16_t window = 0, windowAtLoss = 1000;
    uint64_t epochStartUs = 0;
    bool capped = false;
    uint32_t srtt = 0, rto = 500000, rttvar = 0;
    bool peerFinished = false, aborted = false, peerAborted = false, destroying = false;
    bool createCancelled = false, peerCancelled = false, sendFailed = false, expired = false;
    // Ends the stream thread's sleep; set together with stop before a join.
    std::unique_ptr<std::atomic<bool>> wake = std::make_unique<std::atomic<bool>>(false);
    std::thread thread;
  };

  void streamThread(Stream* s);
  int wait(Stream* s, int sid, int peerVersion, uint32_t timeoutMs);
  void flush(Stream& s, bool urgent = false);
  bool queueFrame(Stream& s, Node node);
  int sendNode(Stream& s, Node& n);
  int sendControl(Stream& s, uint8_t type, FrameIndex index, uint8_t tag);
  void answer(Stream& s, const RlsHeader& h, bool keepTag);
  void removeQueued(Stream& s, uint8_t type);
  void closePath(Stream& s);
  void onAck(Stream& s, const RlsHeader& h);
  void onDataFrame(Stream& s, const RlsHeader& h, const uint8_t* payload);
  void recomputeWindow(Stream& s);
  void updateRtt(Stream& s, uint32_t sample);
  void release(Stream& s);
  void joinThread(Stream& s);
  void stopThread(Stream& s);  // mutex_ held
  Stream* stream(int id);
  uint8_t refresh(const Stream& s) const { return s.destroying ? 5 : 20; }

  Engine& engine_;
  Clock& clock_;
  std::recursive_mutex mutex_;
  bool initialized_ = false, debug_ = false;
  uint32_t tableSize_ = 128;
  std::vector<std::unique_ptr<Stream>> table_;
  uint8_t nextTag_ = 1;
  uint32_t created_ = 0;
  std::vector<std::pair<int, uint8_t>> registered_;
};

}  // namespace pplb
