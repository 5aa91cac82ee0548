/*
 * Carries byte streams reliably over session channels: bytes are cut into numbered frames, sent
 * again until acknowledged, and handed out in order at the far end. write fills sendBuffer, flush
 * makes queued nodes of it, and the stream's own thread sends what is due; onFrame, called by the
 * engine, takes acknowledged nodes off the queue and stores incoming data for read. mutex_ guards
 * the table and its streams, and is let go for sleeps and joins because the stream thread needs it
 * to finish. initialize comes first, and a stream's thread is joined before its slot is released.
 */
#include "Rls.h"

#include <algorithm>
#include <cstring>

namespace pplb {
namespace {

// A frame with this tag is matched by session and channel alone; the tag counter in create goes
// from 254 back to 1, past it.
constexpr uint8_t kNoTag = 0;

// Frames ahead of `from`; UINT64_MAX when `to` lies behind it.
uint64_t distance(const FrameIndex& from, const FrameIndex& to) {
  if (to < from) return UINT64_MAX;
  if (to.high == from.high) return to.low - from.low;
  // low runs from 0 through 0xF0000000, so one high word spans 0xF0000001 indexes: from (0,
  // 0xF0000000) to (1, 0) is 1.
  if (to.high == from.high + 1) return uint64_t(0xF0000001u - from.low) + to.low;
  // More than one high word ahead: still below the behind mark, so onDataFrame drops the frame as
  // too far ahead instead of acknowledging it as delivered.
  return UINT64_MAX - 1;
}

}  // namespace

// Reads 20 bytes without a length check; onFrame tests the length before it calls this.
RlsHeader readRlsHeader(const uint8_t* p) {
  RlsHeader h{};
  h.magic = getU32(p);
  h.type = p[4];
  h.version = p[5];
  h.length = getU16(p + 6);
  h.indexLow = getU32(p + 8);
  h.indexHigh = getU32(p + 12);
  h.reserved0 = p[16];
  h.tag = p[17];
  h.reserved1 = getU16(p + 18);
  return h;
}

void writeRlsHeader(uint8_t* p, const RlsHeader& h) {
  putU32(p, h.magic);
  p[4] = h.type;
  p[5] = h.version;
  putU16(p + 6, h.length);
  putU32(p + 8, h.indexLow);
  putU32(p + 12, h.indexHigh);
  p[16] = h.reserved0;
  p[17] = h.tag;
  putU16(p + 18, h.reserved1);
}

Rls::Rls(Engine& engine) : engine_(engine), clock_(engine.clock()) {}

Rls::~Rls() {
  deinitialize();
  std::vector<std::pair<int, uint8_t>> regs;
  {
    std::lock_guard lock(mutex_);
    regs.swap(registered_);
  }
  // The callbacks hold this object's pointer, so they are taken off before it goes; mutex_ is free
  // here because onFrame locks it.
  for (auto& [sid, ch] : regs) engine_.setChannelCallback(sid, ch, nullptr);
  engine_.quiesceCallbacks();
}

Rls::Stream* Rls::stream(int id) {
  // table_ is empty before initialize and after deinitialize while tableSize_ keeps its value, so
  // both bounds are needed. The caller holds mutex_.
  if (id < 0 || uint32_t(id) >= tableSize_ || size_t(id) >= table_.size()) return nullptr;
  return table_[size_t(id)].get();
}

int Rls::initialize(bool debugMode) {
  std::lock_guard lock(mutex_);
  if (initialized_) return RLS_RESULT_ALREADY_INITIALIZED;
  try {
    table_.clear();
    for (uint32_t i = 0; i < tableSize_; ++i) table_.push_back(std::make_unique<Stream>());
  } catch (const std::bad_alloc&) {
    table_.clear();
    return RLS_RESULT_NO_MEMORY;
  }
  // The end of a stream's own queue stands for no sent node; each reset of a Stream has to set
  // this again.
  for (auto& s : table_) s->lastSent = s->sendQueue.end();
  debug_ = debugMode;
  if (debug_) std::printf("RLS_DebugMode ON\n");
  initialized_ = true;
  return int(tableSize_);
}

int Rls::deinitialize() {
  std::vector<Stream*> open;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
    // Open streams are ended first so no thread outlives the table.
    for (auto& s : table_) {
      if (!s->inUse) continue;
      s->closing = true;
      stopThread(*s);
      // State 3 means the path is closed already, so no second reset goes out.
      if (s->streamState != 3) {
        s->streamState = 3;
        sendControl(*s, kRlsRst, FrameIndex{}, s->peerTag);
      }
      open.push_back(s.get());
    }
  }
  clock_.wakeAll();
  for (Stream* s : open) joinThread(*s);
  std::lock_guard lock(mutex_);
  for (Stream* s : open) release(*s);
  table_.clear();
  initialized_ = false;
  return 0;
}

void Rls::stopThread(Stream& s) {
  s.stop = true;
  s.wake->store(true);
  clock_.wakeAll();
}

void Rls::joinThread(Stream& s) {
  if (s.thread.joinable()) s.thread.join();
}

void Rls::release(Stream& s) {
  s.sendQueue.clear();
  s.receiveQueue.clear();
  // Assigning over a joinable std::thread would terminate the process, so the handle is moved out
  // first.
  std::thread t = std::move(s.thread);
  s = Stream{};
  s.lastSent = s.sendQueue.end();
  if (t.joinable()) t.detach();  // never reached: callers join first
}

// Claims a slot, registers onFrame, starts the stream's thread and waits for the handshake; the
// result is the slot's index.
int Rls::create(int sid, uint32_t timeoutMs, uint8_t channel) {
  Stream* s = nullptr;
  int id = -1;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
    for (uint32_t i = 0; i < tableSize_ && i < table_.size(); ++i) {
      Stream& t = *table_[i];
      if (t.inUse && t.sid == sid && t.channel == channel) return RLS_RESULT_CHANNEL_IN_USE;
      if (!t.inUse) {
        id = int(i);
        break;
      }
    }
    if (id < 0) return RLS_RESULT_NO_SLOT;
    s = table_[size_t(id)].get();
    ++created_;
    uint8_t tag = nextTag_;
    nextTag_ = nextTag_ >= 254 ? 1 : uint8_t(nextTag_ + 1);
    *s = Stream{};
    s->lastSent = s->sendQueue.end();
    s->ownTag = tag;
    s->inUse = true;
    try {
      s->receiveBuffer.resize(kRlsMaxPayload);
      s->sendBuffer.resize(kRlsMaxPayload);
    } catch (const std::bad_alloc&) {
      release(*s);
      return RLS_RESULT_NO_MEMORY;
    }
    s->rto = 500000;
    s->epochStartUs = clock_.nowUs();
    s->sid = sid;
    s->channel = channel;
  }
  engine_.channelOff(sid, channel);
  engine_.channelOn(sid, channel);
  engine_.setChannelCallback(sid, channel, [this](int sd, uint8_t ch, const uint8_t* d, size_t n, int32_t st) {
    onFrame(sd, ch, d, n, st);
  });
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), std::make_pair(sid, channel)) == registered_.end())
      registered_.emplace_back(sid, channel);
    try {
      s->thread = std::thread([this, s] { streamThread(s); });
    } catch (const std::system_error&) {
      release(*s);
      return RLS_RESULT_THREAD;
    }
    // The new thread stops at mutex_ until both states are set to 2, running; 3 means ended.
    s->threadState = 2;
    s->streamState = 2;
  }
  int peerVersion = engine_.peerVersion(sid);
  int fail = wait(s, sid, peerVersion, timeoutMs);
  if (fail == 0) return id;
  {
    std::lock_guard lock(mutex_);
    s->closing = true;
    stopThread(*s);
  }
  joinThread(*s);
  std::lock_guard lock(mutex_);
  release(*s);
  return fail;
}

// Waits for the handshake: 0 when ready, else the failure.
int Rls::wait(Stream* s, int sid, int peerVersion, uint32_t timeoutMs) {
  Participant part(clock_);
  uint64_t deadline = timeoutMs ? clock_.nowUs() + uint64_t(timeoutMs) * 1000 : UINT64_MAX;
  int fail = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // A peer of version 6 or later must have sent both its SYN and the answer to ours; for an
      // older one a refreshed countdown is enough. 7 & ~1 is 6 and passes, 5 & ~1 is 4 and does
      // not.
      bool done = peerVersion >= 0 && ((peerVersion & ~1) >= 6 ? (s->synSeen && s->synAckSeen) : s->countdown != 0);
      if (done) {
        s->established = s->ready = true;
        s->window = 1000;
        s->epochStartUs = clock_.nowUs();
        s->windowAtLoss = 1000;
        s->capped = false;
        return 0;
      }
      if (s->createCancelled) fail = RLS_RESULT_CREATE_CANCELLED;
      else if (s->peerCancelled) fail = RLS_RESULT_PEER_CANCELLED;
    }
    if (!fail) {
      int c = engine_.check(sid, nullptr);
      if (c < 0) fail = c;
    }
    if (!fail) {
      std::lock_guard lock(mutex_);
      if (s->threadState == 3 || s->streamState == 3) fail = s->error < 0 ? s->error : RLS_RESULT_TIMEOUT;
    }
    uint64_t now = clock_.nowUs();
    if (!fail && now >= deadline) fail = RLS_RESULT_TIMEOUT;
    if (fail) return fail;
    clock_.sleepUntil(std::min(deadline, now + 5000));
  }
}

// Each cycle has 25 rounds of 20 ms, about half a second. Until the stream is ready a SYN goes out
// every round; afterwards one goes out every second cycle, about one a second, as the keep-alive.
void Rls::streamThread(Stream* s) {
  Participant part(clock_);
  int cycle = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // The first condition is the orderly end: destroy has cleared established and the last
      // queued node, the FIN, is gone.
      if ((s->ready && !s->established && s->sendQueue.empty()) || s->expired || s->sendFailed || s->stop) {
        s->threadState = 3;
        return;
      }
      if (!(cycle == 1 && s->ready)) {
        if (sendControl(*s, kRlsSyn, FrameIndex{}, s->ownTag) < 0) s->sendFailed = true;
        if (s->ready) {
          // Each keep-alive costs one count and frames from the peer refresh it, so a countdown of
          // 20 lasts about 20 seconds of silence.
          if (!debug_ && s->countdown > 0) --s->countdown;
          if (s->countdown == 0 && !debug_) {
            s->closing = true;
            s->expired = true;
          }
          recomputeWindow(*s);
        }
      }
      flush(*s);
    }
    for (int round = 0; round < 25; ++round) {
      {
        std::lock_guard lock(mutex_);
        if (round > 0) flush(*s);
        if (s->queued > 0 && !s->sendFailed) {
          recomputeWindow(*s);
          // A window of 0 still lets the head node through; otherwise nothing would be sent again.
          uint32_t n = s->window ? s->window : 1;
          uint64_t now = clock_.nowUs();
          uint32_t walked = 0;
          for (auto it = s->sendQueue.begin(); it != s->sendQueue.end() && walked < n; ++it, ++walked) {
            // The FIN is held back here until it is the only node left, so data still waiting for
            // acknowledgement is repeated first.
            if (it->header.type == kRlsFin && s->queued >= 2) continue;
            uint64_t since = it->sentUs ? now - it->sentUs : 3000000;
            // An urgent node is due in every round until it is acknowledged.
            bool due = it->sentUs == 0 || since > s->rto || it->header.type == kRlsUrgent;
            if (!due) continue;
            if (it->sentUs != 0) {
              // Sending again counts as a loss: the growth curve restarts from the window this
              // node was last sent under, and the walk takes the new limit.
              s->windowAtLoss = it->window;
              s->epochStartUs = now;
              s->capped = false;
              recomputeWindow(*s);
              n = s->window ? s->window : 1;
            }
            int r = sendNode(*s, *it);
            if (r > 0) {
              // Repeating an earlier node must not pull lastSent back, since onAck sends the node
              // after it and queueFrame checks that it is the tail.
              if (s->lastSent == s->sendQueue.end() || !(it->header.indexHigh < s->lastSent->header.indexHigh ||
                                                         (it->header.indexHigh == s->lastSent->header.indexHigh &&
                                                          it->header.indexLow < s->lastSent->header.indexLow)))
                s->lastSent = it;
            } else if (r < 0) {
              s->error = r;
              s->sendFailed = true;
              break;
            } else {
              break;
            }
          }
        }
        if (s->stop) break;
      }
      clock_.sleepForMs(20, s->wake.get());
      std::lock_guard lock(mutex_);
      if (s->stop) break;
      if (!s->ready && sendControl(*s, kRlsSyn, FrameIndex{}, s->ownTag) < 0) {
        s->sendFailed = true;
        break;
      }
    }
    cycle ^= 1;
  }
}

// Turns the pending bytes into one numbered node. The stream thread calls it each round, so a
// short tail waits about 20 ms before it is queued.
void Rls::flush(Stream& s, bool urgent) {
  if (s.pending == 0) return;
  Node n;
  n.header = RlsHeader{kRlsMagic, urgent ? uint8_t(kRlsUrgent) : uint8_t(kRlsData), kRlsVersion,
                       uint16_t(s.pending), s.nextSend.low, s.nextSend.high, 0, s.peerTag, 0};
  n.payload.assign(s.sendBuffer.begin(), s.sendBuffer.begin() + long(s.pending));
  advanceIndex(s.nextSend);
  s.pending = 0;
  queueFrame(s, std::move(n));
}

bool Rls::queueFrame(Stream& s, Node node) {
  // Tested before the push, while the tail is still the previous node. A frame goes out at once
  // only if that tail was the last one sent; otherwise streamThread or onAck sends it later.
  bool allSent = s.sendQueue.empty() || s.lastSent == std::prev(s.sendQueue.end());
  bool sendNow = s.queued <= s.window && allSent;
  uint32_t len = node.header.length;
  s.sendQueue.push_back(std::move(node));
  ++s.queued;
  s.unacked += len;
  auto it = std::prev(s.sendQueue.end());
  if (sendNow && sendNode(s, *it) > 0) s.lastSent = it;
  return true;
}

int Rls::sendNode(Stream& s, Node& n) {
  n.window = s.window;
  uint8_t buf[kRlsHeaderSize + kRlsMaxPayload];
  writeRlsHeader(buf, n.header);
  if (!n.payload.empty()) std::memcpy(buf + kRlsHeaderSize, n.payload.data(), n.payload.size());
  int r = engine_.write(s.sid, buf, int(kRlsHeaderSize + n.payload.size()), s.channel);
  // Stamped only when the engine accepted the frame; otherwise the node keeps its old time and
  // stays due.
  if (r >= 1) n.sentUs = clock_.nowUs();
  return r;
}

int Rls::sendControl(Stream& s, uint8_t type, FrameIndex index, uint8_t tag) {
  uint8_t buf[kRlsHeaderSize];
  writeRlsHeader(buf, RlsHeader{kRlsMagic, type, kRlsVersion, 0, index.low, index.high, 0, tag, 0});
  return engine_.write(s.sid, buf, int(sizeof buf), s.channel);
}

// Echoes the header with 64 added to the type and the same index, by which onAck finds the node. A
// SYN carries its sender's own tag and goes back unchanged; other frames carry ours, so the peer's
// is put in.
void Rls::answer(Stream& s, const RlsHeader& h, bool keepTag) {
  RlsHeader a = h;
  a.type = uint8_t(h.type + 64);
  a.length = 0;
  a.version = kRlsVersion;
  if (!keepTag) a.tag = s.peerTag;
  uint8_t buf[kRlsHeaderSize];
  writeRlsHeader(buf, a);
  engine_.write(s.sid, buf, int(sizeof buf), s.channel);
}

void Rls::removeQueued(Stream& s, uint8_t type) {
  for (auto it = s.sendQueue.begin(); it != s.sendQueue.end(); ++it) {
    if (it->header.type != type) continue;
    // The erase would leave lastSent dangling, so it is set to the end first.
    if (s.lastSent == it) s.lastSent = s.sendQueue.end();
    s.unacked -= std::min<uint32_t>(s.unacked, it->header.length);
    s.sendQueue.erase(it);
    --s.queued;
    return;
  }
}

// Ends the traffic but keeps the slot, so read can still hand out what arrived; destroy, abort or
// deinitialize releases it.
void Rls::closePath(Stream& s) {
  s.streamState = 3;
  stopThread(s);
  sendControl(s, kRlsRst, FrameIndex{}, s.peerTag);
}

void Rls::onFrame(int sid, uint8_t channel, const uint8_t* data, size_t length, int32_t status) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  bool parsed = status == 0 && data && length >= kRlsHeaderSize;
  RlsHeader h{};
  if (parsed) h = readRlsHeader(data);
  Stream* s = nullptr;
  for (uint32_t i = 0; i < tableSize_ && i < table_.size() && !s; ++i) {
    Stream& t = *table_[i];
    if (!t.inUse || t.sid != sid || t.channel != channel) continue;
    // The tag picks the stream, but only among those of this session channel.
    if (parsed && h.tag != kNoTag && h.type != kRlsSyn && t.ownTag != h.tag) continue;
    s = &t;
  }
  if (!s) return;
  if (parsed && h.magic == kRlsMagic && h.type == kRlsSyn && h.version >= 4) {
    // Once learned, the peer's tag is fixed: a SYN with another tag is ignored.
    if (s->peerTagKnown && s->peerTag != h.tag) return;
    s->peerTag = h.tag;
    s->peerTagKnown = true;
  }
  // A closed path answers nothing, so two ends do not trade resets endlessly.
  if (s->streamState == 3) return;
  if (s->closing) {
    closePath(*s);
    return;
  }
  // These codes mean the session itself is gone. Other negative ones are only recorded, and write
  // and read then return them.
  if (status == -23 || status == -14 || status == -22) {
    s->error = status;
    closePath(*s);
    return;
  }
  if (status < 0) {
    s->error = status;
    return;
  }
  // The length in the header must fit both receiveBuffer, into which read copies the payload, and
  // the bytes that came.
  if (!parsed || h.magic != kRlsMagic || h.length > kRlsMaxPayload || length < kRlsHeaderSize + h.length) return;
  if (h.type == kRlsRst) {
    s->stop = true;
    removeQueued(*s, kRlsFin);
    closePath(*s);
    return;
  }
  if (s->peerAborted || (s->ready && s->countdown == 0 && !debug_) || s->aborted) {
    s->stop = true;
    closePath(*s);
    return;
  }
  const uint8_t* payload = data + kRlsHeaderSize;
  switch (h.type) {
    case kRlsCreateExit:
      s->peerCancelled = true;
      s->closing = true;
      break;
    case kRlsAbortAck:
      removeQueued(*s, kRlsAbort);
      s->closing = true;
      break;
    case kRlsSynAck:
      s->countdown = refresh(*s);
      s->synAckSeen = 20;
      break;
    case kRlsFinAck:
      removeQueued(*s, kRlsFin);
      // The value 2 marks our FIN as acknowledged, 1 the peer's as received. Both together close
      // the stream; with a peer of version 4 or later either one is enough.
      s->closeBits |= 2;
      if (s->ready) {
        if (s->closeBits == 3) s->closing = true;
        else if (s->peerVersion >= 4) s->stop = true;
      }
      break;
    case kRlsAbort:
      answer(*s, h, false);
      s->peerAborted = true;
      s->stop = true;
      break;
    case kRlsSyn:
      s->peerVersion = h.version;
      s->synSeen = true;
      s->countdown = refresh(*s);
      answer(*s, h, true);
      break;
    case kRlsFin:
      if (!s->ready) break;
      answer(*s, h, false);
      s->peerFinished = true;
      s->closeBits |= 1;
      if (s->closeBits == 3) {
        removeQueued(*s, kRlsFin);
        s->closing = true;
      } else if (s->peerVersion >= 4) {
        s->stop = true;
      }
      break;
    case kRlsData:
    case kRlsUrgent:
      onDataFrame(*s, h, payload);
      break;
    case kRlsDataAck:
    case kRlsUrgentAck:
      onAck(*s, h);
      break;
    default:
      break;
  }
  // This follows the switch, so the answer to a FIN or an abort precedes the reset.
  if (s->stop || s->closing) closePath(*s);
}

void Rls::onDataFrame(Stream& s, const RlsHeader& h, const uint8_t* payload) {
  s.countdown = refresh(s);
  FrameIndex idx{h.indexHigh, h.indexLow};
  // expected moves only when read takes a frame, so a slow reader holds the window back and frames
  // beyond it go unacknowledged.
  uint64_t ahead = distance(s.expected, idx);
  if (ahead == UINT64_MAX) {  // already delivered: acknowledge again, keep nothing
    answer(s, h, false);
    return;
  }
  // Too far ahead to hold: no acknowledgement, the sender tries again later.
  if (ahead >= kReceiveWindow) return;
  if (!s.receiveQueue.count(idx)) {
    bool wasEmpty = s.receiveQueue.empty();
    try {
      s.receiveQueue.emplace(idx, std::vector<uint8_t>(payload, payload + h.length));
    } catch (const std::bad_alloc&) {
      return;  // not acknowledged, so it is sent again rather than lost
    }
    // With an empty queue the count is rebuilt from the rest of receiveBuffer: 1000 filled, 400
    // read and a frame of 200 give 800.
    if (wasEmpty)
      s.unread = uint32_t(s.receiveFill - s.receivePos + h.length);
    else
      s.unread += h.length;
  }
  answer(s, h, false);
}

void Rls::onAck(Stream& s, const RlsHeader& h) {
  s.countdown = refresh(s);
  for (auto it = s.sendQueue.begin(); it != s.sendQueue.end(); ++it) {
    if (it->header.indexHigh != h.indexHigh || it->header.indexLow != h.indexLow) continue;
    if (it->header.type != kRlsData && it->header.type != kRlsUrgent) continue;
    --s.queued;
    s.unacked -= std::min<uint32_t>(s.unacked, it->header.length);
    if (it->sentUs) updateRtt(s, uint32_t(clock_.nowUs() - it->sentUs));
    // If the window has not shrunk since this node was sent, its acknowledgement lets the node
    // after lastSent go at once. This has to precede the erase, as lastSent may be this very node.
    if (it->window <= s.window && s.lastSent != s.sendQueue.end()) {
      auto succ = std::next(s.lastSent);
      if (succ != s.sendQueue.end() && sendNode(s, *succ) > 0) s.lastSent = succ;
    }
    if (s.lastSent == it) s.lastSent = s.sendQueue.end();
    s.sendQueue.erase(it);
    return;
  }
}

// All values are microseconds. A first sample of 100000 sets srtt 100000 and rttvar 50000, hence
// rto 600000; a second of 180000 gives rttvar 57500, srtt 110000 and rto 610000. The margin is at
// least 0.5 s and rto at most 1.5 s.
void Rls::updateRtt(Stream& s, uint32_t sample) {
  if (s.srtt == 0) {
    s.srtt = sample;
    s.rttvar = sample / 2;
  } else {
    uint32_t diff = s.srtt > sample ? s.srtt - sample : sample - s.srtt;
    s.rttvar = uint32_t((uint64_t(diff) * 250 + uint64_t(s.rttvar) * 750) / 1000);
    s.srtt = uint32_t((uint64_t(sample) * 125 + uint64_t(s.srtt) * 875) / 1000);
  }
  uint64_t t = std::max<uint64_t>(uint64_t(s.rttvar) * 4, 500000) + s.srtt;
  s.rto = uint32_t(std::min<uint64_t>(t, 1500000));
}

// Cubic growth: the window climbs back to windowAtLoss over k tenths of a second after the last
// loss, then rises beyond it. For 1000, cubeRoot(500 * 1000) is 79, so 7.9 s. capped freezes the
// result until the next loss.
void Rls::recomputeWindow(Stream& s) {
  if (s.capped) return;
  uint32_t k = cubeRoot(uint32_t((uint32_t(s.windowAtLoss) * 200 / 400) * 1000));
  uint32_t t = uint32_t(clock_.nowUs() - s.epochStartUs);
  // 64-bit steps: the 32-bit products overflow after about half an hour.
  int64_t d = int64_t(int32_t(t - k * 100000));
  // At the moment of a loss with 1000, d is -7900000, a -7900, b -7, c 55, e -434 and f -173, so w
  // is 827.
  int64_t a = d / 1000, b = d / 1000000;
  int64_t c = (b * a) / 1000, e = (c * a) / 1000, f = (e * 400) / 1000;
  int64_t w = int64_t(s.windowAtLoss) + f;
  int64_t floor = created_ ? 80 / created_ : 80;
  if (w >= 65001) {
    s.window = 65000;
    s.capped = true;
  } else if (w > int64_t(s.queued)) {
    // The window is held to the queue's length: with 10 nodes queued, a w of 827 gives 10.
    s.window = uint16_t(s.queued);
  } else {
    s.window = uint16_t(std::max(w, floor));
  }
}

// Copies the bytes and returns without waiting for acknowledgements. From an empty buffer, one
// full payload plus 10 bytes queues a frame and leaves 10 pending for the stream thread.
int Rls::write(int id, const uint8_t* data, int size) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
  Stream* s = stream(id);
  if (!s) return RLS_RESULT_INVALID_ID;
  if (s->error < 0) return s->error;
  if (!s->inUse || s->streamState != 2) return RLS_RESULT_INVALID_ID;
  if (s->peerAborted) return RLS_RESULT_PEER_ABORTED;
  if (!s->established) return RLS_RESULT_NOT_CONNECTED;
  if (s->aborted) return RLS_RESULT_ABORTING;
  if (size < 0) return RLS_RESULT_INVALID_ARGUMENT;
  if (size > 0 && !data) return RLS_RESULT_INVALID_ARGUMENT;
  try {
    size_t done = 0, total = size_t(size);
    while (done < total) {
      size_t room = kRlsMaxPayload - s->pending;
      size_t n = std::min(room, total - done);
      std::memcpy(s->sendBuffer.data() + s->pending, data + done, n);
      s->pending += n;
      done += n;
      if (s->pending == kRlsMaxPayload) flush(*s);
    }
  } catch (const std::bad_alloc&) {
    return RLS_RESULT_NO_MEMORY;  // said out loud, never a silent gap in the stream
  }
  return size;
}

// The first block turns away states from which no data can come; the loop then polls and returns
// as soon as it has at least one byte, not only when the buffer is full.
int Rls::read(int id, uint8_t* buffer, int size, uint32_t timeoutMs) {
  Participant part(clock_);
  uint64_t deadline = clock_.nowUs() + uint64_t(timeoutMs) * 1000;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
    Stream* s = stream(id);
    if (!s || !s->inUse) return RLS_RESULT_INVALID_ID;
    if (s->peerAborted) return RLS_RESULT_PEER_ABORTED;
    if (s->error < 0) return s->error;
    if (size < 0 || (size > 0 && !buffer)) return RLS_RESULT_INVALID_ARGUMENT;
    if (s->aborted) return RLS_RESULT_ABORTING;
    bool bufferEmpty = s->receivePos >= s->receiveFill;
    if (bufferEmpty && s->receiveQueue.empty() && s->streamState != 2) return RLS_RESULT_NOT_CONNECTED;
    // A closed path takes no more frames, so a gap before the first stored one cannot fill.
    if (s->streamState == 3 && bufferEmpty &&
        (s->receiveQueue.empty() || !(s->receiveQueue.begin()->first == s->expected)))
      return RLS_RESULT_NOT_CONNECTED;
    if (s->peerFinished && bufferEmpty && s->receiveQueue.empty()) return RLS_RESULT_PEER_FINISHED;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
      // Looked up anew in each pass, since the slot can be released while this sleeps.
      Stream* s = stream(id);
      if (!s || !s->inUse) return RLS_RESULT_INVALID_ID;
      size_t want = size_t(size), got = 0;
      for (;;) {
        // With 300 bytes left over, a next frame of 500 and size 600, the passes copy 300 and 300
        // and leave 200 in receiveBuffer.
        size_t avail = s->receiveFill - s->receivePos;
        size_t n = std::min(avail, want - got);
        if (n) std::memcpy(buffer + got, s->receiveBuffer.data() + s->receivePos, n);
        s->receivePos += n;
        got += n;
        if (got == want) break;
        auto head = s->receiveQueue.begin();
        if (head == s->receiveQueue.end() || !(head->first == s->expected) || head->second.empty()) break;
        advanceIndex(s->expected);
        std::memcpy(s->receiveBuffer.data(), head->second.data(), head->second.size());
        s->receiveFill = head->second.size();
        s->receivePos = 0;
        s->receiveQueue.erase(head);
      }
      s->unread -= std::min<uint32_t>(s->unread, uint32_t(got));
      if (got > 0) return int(got);
      if (timeoutMs == 0 || s->peerFinished) return RLS_RESULT_TIMEOUT;
      if (s->aborted) return RLS_RESULT_ABORTING;
      if (s->peerAborted) return RLS_RESULT_PEER_ABORTED;
      if (s->peerCancelled) return RLS_RESULT_PEER_CANCELLED;
      if (s->error < 0) return s->error;
      if (s->sid < 0) return RLS_RESULT_INVALID_ID;
    }
    uint64_t now = clock_.nowUs();
    if (now >= deadline) return RLS_RESULT_TIMEOUT;
    clock_.sleepUntil(std::min(deadline, now + 10000));
  }
}

// The orderly end: queues the last bytes and a FIN, then blocks until the thread has drained the
// queue or given up.
int Rls::destroy(int id) {
  Stream* s;
  bool peerAborted;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
    s = stream(id);
    if (!s || !s->inUse || !s->ready) return RLS_RESULT_INVALID_ID;
    s->destroying = true;
    // A silent peer holds the join for about 5 seconds, one count per keep-alive.
    if (s->countdown > 5) s->countdown = 5;
    peerAborted = s->peerAborted;
    if (!peerAborted && s->established && s->threadState == 2 && s->streamState == 2) {
      flush(*s);
      // From here write is refused, and the thread may end once its queue is empty.
      s->established = false;
      Node fin;
      // All ones sorts after the data indexes, whose low word stops at 0xF0000000.
      fin.header = RlsHeader{kRlsMagic, kRlsFin, kRlsVersion, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, s->peerTag, 0};
      queueFrame(*s, std::move(fin));
    }
  }
  joinThread(*s);
  std::lock_guard lock(mutex_);
  sendControl(*s, kRlsRst, FrameIndex{}, s->peerTag);
  release(*s);
  return peerAborted ? RLS_RESULT_PEER_ABORTED : 0;
}

// The abrupt end: unlike destroy it throws away both queues and waits for no acknowledgement.
int Rls::abort(int id) {
  Stream* s;
  int result = 0;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
    s = stream(id);
    if (!s || !s->inUse || !s->ready) return RLS_RESULT_INVALID_ID;
    s->sendQueue.clear();
    s->lastSent = s->sendQueue.end();
    s->queued = 0;
    s->unacked = 0;
    s->receiveQueue.clear();
    if (!s->peerAborted) {
      sendControl(*s, kRlsAbort, FrameIndex{}, s->peerTag);
      sendControl(*s, kRlsRst, FrameIndex{}, s->peerTag);
    } else {
      result = RLS_RESULT_PEER_ABORTED;
    }
    s->closing = s->aborted = true;
    stopThread(*s);
    // Makes onFrame ignore frames that arrive during the join.
    s->streamState = 3;
    s->established = false;
  }
  joinThread(*s);
  std::lock_guard lock(mutex_);
  engine_.channelOff(s->sid, s->channel);
  release(*s);
  return result;
}

int Rls::createExit(int sid, uint8_t channel) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
  if (sid < 0 || channel >= 32) return RLS_RESULT_INVALID_ARGUMENT;
  for (uint32_t i = 0; i < tableSize_ && i < table_.size(); ++i) {
    Stream& s = *table_[i];
    if (!s.inUse || s.sid != sid || s.channel != channel) continue;
    // Only a signal: the create that is polling in wait sees it, joins the thread and releases the
    // slot.
    s.createCancelled = true;
    sendControl(s, kRlsCreateExit, FrameIndex{}, s.peerTag);
    sendControl(s, kRlsRst, FrameIndex{}, s.peerTag);
    return 0;
  }
  return RLS_RESULT_INVALID_ID;
}

int Rls::statusCheck(int id, st_RLS_Status* status) {
  std::lock_guard lock(mutex_);
  if (!initialized_) return RLS_RESULT_NOT_INITIALIZED;
  Stream* s = stream(id);
  if (!s || !s->inUse) return RLS_RESULT_INVALID_ID;
  if (s->streamState == 3 && s->threadState == 3) return RLS_RESULT_NOT_CONNECTED;
  if (status) {
    // A countdown of 17 reads as 3 unanswered; the clamp keeps a larger one from going below 0.
    status->unansweredKeepAlives = uint16_t(20 - std::min<uint8_t>(s->countdown, 20));
    status->keepAliveLimit = 20;
    status->unacknowledgedBytes = s->unacked;
    status->unreadBytes = s->unread;
  }
  return 0;
}

int Rls::privateStatusCheck(uint32_t access, int id, st_RLS_PrivateStatus* status) {
  // A wrong word returns 0 too and leaves status untouched.
  if (access != RLS_ACCESS_WORD) return 0;
  st_RLS_Status st{};
  int r = statusCheck(id, &st);
  if (r < 0) return r;
  std::lock_guard lock(mutex_);
  if (status) {
    status->unansweredKeepAlives = st.unansweredKeepAlives;
    status->keepAliveLimit = st.keepAliveLimit;
    status->unacknowledgedBytes = st.unacknowledgedBytes;
    status->unreadBytes = st.unreadBytes;
    status->window = table_[size_t(id)]->window;
    status->streamsCreated = uint16_t(created_);
  }
  return 0;
}

void Rls::writeUrgent(uint32_t access, int id, const uint8_t* data, int size) {
  if (access != RLS_ACCESS_WORD || size <= 0 || !data) return;
  std::lock_guard lock(mutex_);
  if (!initialized_) return;
  Stream* s = stream(id);
  if (!s || !s->inUse || s->error < 0 || s->streamState != 2) return;
  // Ordinary bytes written earlier go first, which keeps the order and empties sendBuffer for the
  // urgent ones.
  flush(*s);
  // One frame at most; bytes beyond kRlsMaxPayload are not sent.
  size_t n = std::min<size_t>(size_t(size), kRlsMaxPayload);
  std::memcpy(s->sendBuffer.data(), data, n);
  s->pending = n;
  flush(*s, true);
}

int Rls::streamState(int id) {
  std::lock_guard lock(mutex_);
  // Works before initialize too: the empty table gives -1.
  Stream* s = stream(id);
  return s && s->inUse ? s->streamState : -1;
}

}  // namespace pplb
