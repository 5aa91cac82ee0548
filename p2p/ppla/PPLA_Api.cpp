// The PPLA_ session calls of library A and the QXP2P_ names that forward to them.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "../QXP2P.h"
#include "PPLA.h"
#include "PPLA_Clock.h"
#include "PPLA_Drw.h"
#include "PPLA_Log.h"
#include "PPLA_Session.h"
#include "PPLA_SuperDevice.h"

using namespace ppla;

namespace {

constexpr int kCloseDrainMs = 10000;  // a close waits this long for the peer to take queued data

// Runs the checks shared by the session calls and sets *out only when it returns 0. The pointer
// leads into the shared session table, not to a copy, so callers still have to look at the close
// flags and take the mutex before they touch channel data.
int checkedSession(int32_t handle, uint8_t channel, Session** out) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (channel >= PPLA_CHANNELS) return PPLA_ERR_INVALID_PARAMETER;
  if (!validHandle(handle)) return PPLA_ERR_INVALID_SESSION_HANDLE;
  *out = &state().sessions[handle];
  return 0;
}

// Runs with the library mutex held, since it rewrites the shared server table. A null serverString
// leaves the text all zero, and that text is still handed to the decoder. Only the family and port
// of each address are filled in here.
void decodeServers(const char* serverString) {
  State& st = state();
  memset(st.serverString, 0, sizeof st.serverString);
  if (serverString) strncpy(st.serverString, serverString, 256);
  st.serverCount = decodeServerString(st.serverString, st.servers);
  for (int i = 0; i < 3; ++i) {
    st.serverAddrs[i] = sockaddr_in{};
    st.serverAddrs[i].sin_family = AF_INET;
    // Slots past the decoded count still get a port: with two servers decoded, slot 2 takes the
    // default one.
    st.serverAddrs[i].sin_port = htons(i < st.serverCount ? st.servers[i].port : PPLA_DEFAULT_SERVER_PORT);
    PPLA_Log(PPLA_LOG_STEPS, "P2PServer %d name: %s\n", i, i < st.serverCount ? st.servers[i].host : "");
  }
}

// True once no written byte is left at any stage: gather block, write queue, blocks to send, and
// blocks sent but still listed. The caller holds the mutex.
bool channelDrained(const Channel& c) {
  return c.gatherFill == 0 && !c.writeQueue.head() && !c.toSend.head() && !c.sent.head();
}

}  // namespace

int32_t PPLA_Initialize(const char* serverString) {
  PPLA_Log_SetMask(0);
  PPLA_Log_SetPath("./debug.log");
  State& st = state();
  if (st.initialised) return PPLA_ERR_ALREADY_INITIALIZED;
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Initialize() Enter.\n");
  st.initialised = true;
  st.LastResolveTime = 0;
  st.gLastSuccessLoginTime = 0;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    decodeServers(serverString);
    for (Session& s : st.sessions) {
      // A socket of -1 marks a free slot, so slots that still have a socket are left as they are.
      if (s.Skt.load() == -1) resetSlotLocked(s);
    }
    st.netInfo = NetInfo{};
  }
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Initialize() Exit.\n");
  return PPLA_OK;
}

int32_t PPLA_DeInitialize() {
  State& st = state();
  if (!st.initialised) return PPLA_ERR_NOT_INITIALIZED;
  for (int i = 0; i < PPLA_MAX_SESSIONS; ++i) {
    // Sessions go first because PPLA_ForceClose refuses to work once the initialised flag is
    // cleared below.
    if (st.sessions[i].Skt.load() >= 0) PPLA_ForceClose(i);
  }
  superDeviceStop();
  st.initialised = false;
  return PPLA_OK;
}

uint32_t PPLA_Get_Version() { return PPLA_VERSION; }

// Folds every non-zero result of checkDid into -1; this call does not look at the initialised
// flag.
int32_t PPLA_DID_Check(const char* didText) { return checkDid(didText) == 0 ? 0 : PPLA_ERR_NOT_INITIALIZED; }

// Returns the number of bytes accepted, which can be less than size and even 0 when both the
// gather block and the write queue are full. Small writes collect in the gather block. With 10
// bytes of room there, a 50-byte write copies 10, queues the full block, then starts the gather
// block again with the other 40.
int32_t PPLA_Write(int32_t handle, uint8_t channel, const uint8_t* data, int32_t size) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (channel >= PPLA_CHANNELS || !data || size <= 0) return PPLA_ERR_INVALID_PARAMETER;
  Session* s = nullptr;
  if (int r = checkedSession(handle, channel, &s)) return r;
  if (int r = closeFlagResult(*s)) return r;
  std::lock_guard<std::mutex> lock(state().mutex);
  Channel& c = s->ch[channel];
  const uint32_t room = PPLA_DRW_BLOCK - c.gatherFill;
  // A write that fits exactly leaves the gather block full but not queued; the next write finds no
  // room and queues it first.
  if (uint32_t(size) <= room) {
    memcpy(c.gather + c.gatherFill, data, size_t(size));
    c.gatherFill = uint16_t(c.gatherFill + size);
    return size;
  }
  // Only what the bounded write queue takes is accepted; the caller writes the rest later.
  int32_t done = 0;
  while (done < size) {
    const int32_t left = size - done;
    // Whole blocks go straight from the caller's buffer only while the gather block is empty;
    // otherwise they would overtake the bytes waiting in it.
    if (c.gatherFill == 0 && left >= int32_t(PPLA_DRW_BLOCK)) {
      const int32_t r = PPLA_Write_Block(handle, channel, data + done, PPLA_DRW_BLOCK);
      if (r >= 0) {
        done += PPLA_DRW_BLOCK;
        continue;
      }
      if (r != PPLA_ERR_WRITE_QUEUE_FULL) {
        PPLA_Log(PPLA_LOG_CALLS, "PPLA_Write_Block failed, memory allocate failed\n");
        // Any failure other than a full queue ends the whole session, and the bytes this call had
        // already taken are not reported.
        s->outOfMemory = 1;
        setDataExit(*s);
        return PPLA_ERR_SESSION_CLOSED_INSUFFICIENT_MEMORY;
      }
      // The queue is full: what fits in the gather block is still taken.
    }
    const int32_t take = std::min<int32_t>(left, int32_t(PPLA_DRW_BLOCK - c.gatherFill));
    memcpy(c.gather + c.gatherFill, data + done, size_t(take));
    c.gatherFill = uint16_t(c.gatherFill + take);
    done += take;
    if (done == size) break;
    // The gather block is full and more follows: it becomes a block.
    const int32_t r = PPLA_Write_Block(handle, channel, c.gather, c.gatherFill);
    // The gather block stays full here because its bytes are already counted in done. The next
    // call has room 0, copies nothing and offers this same block again before any new data.
    if (r == PPLA_ERR_WRITE_QUEUE_FULL) break;
    if (r < 0) {
      PPLA_Log(PPLA_LOG_CALLS, "PPLA_Write_Block failed, memory allocate failed\n");
      s->outOfMemory = 1;
      setDataExit(*s);
      return PPLA_ERR_SESSION_CLOSED_INSUFFICIENT_MEMORY;
    }
    c.gatherFill = 0;
  }
  return done;
}

int32_t PPLA_Wait_Writable(int32_t handle, uint8_t channel, uint32_t timeoutMs) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (channel >= PPLA_CHANNELS) return PPLA_ERR_INVALID_PARAMETER;
  Session* s = nullptr;
  if (int r = checkedSession(handle, channel, &s)) return r;
  Clock& clk = ppla::clock();
  // With timeoutMs 0 the deadline is now, so the loop looks once and returns without waiting.
  const int64_t deadline = clk.nowMs() + int64_t(timeoutMs);
  std::unique_lock<std::mutex> lock(state().mutex);
  const Channel& c = s->ch[channel];
  for (;;) {
    // A session closed meanwhile may already have been cleared.
    if (!validHandle(handle)) return PPLA_ERR_INVALID_SESSION_HANDLE;
    if (int r = closeFlagResult(*s)) return r;
    // A write is taken while the queue has room or the gather block does.
    if (c.writeQueue.count() < PPLA_WRITE_QUEUE_MAX || c.gatherFill < PPLA_DRW_BLOCK) return PPLA_OK;
    const int64_t left = deadline - clk.nowMs();
    if (left <= 0) return PPLA_ERR_TIMEOUT;
    // Waits in slices of at most 10 ms, so a change that comes without a notification is still
    // noticed soon.
    clk.waitOn(s->changed, lock, int(std::min<int64_t>(left, 10)));
  }
}

// Serves the read block's leftovers first, then takes received blocks strictly by index, one per
// pass, and keeps the unread rest of the last one for the next call. On return *inOutSize holds
// the bytes copied, also after a time-out; an uninitialised library or a bad argument leaves it
// untouched.
int32_t PPLA_Read(int32_t handle, uint8_t channel, uint8_t* buffer, int32_t* inOutSize, uint32_t timeoutMs) {
  Clock& clk = ppla::clock();
  const uint32_t startWall = clk.wallSeconds();
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (channel >= PPLA_CHANNELS || !buffer || !inOutSize || *inOutSize <= 0) return PPLA_ERR_INVALID_PARAMETER;
  if (!validHandle(handle)) {
    *inOutSize = 0;
    return PPLA_ERR_INVALID_SESSION_HANDLE;
  }
  Session& s = state().sessions[handle];
  Channel& c = s.ch[channel];
  const int32_t wanted = *inOutSize;
  int32_t copied = 0;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // These endings stop the read even if data is still waiting, while a close by the peer, tested
    // next, lets the reader empty the channel first.
    if (s.closedCaller || s.outOfMemory || s.closedTimeout) {
      *inOutSize = 0;
      return closeFlagResult(s);
    }
    if (s.closedPeer && !c.recv.head() && c.readPos >= c.readFill) {
      *inOutSize = 0;
      return PPLA_ERR_SESSION_CLOSED_REMOTE;
    }
    const int32_t avail = c.readFill - c.readPos;
    const int32_t n = std::min(avail, wanted);
    memcpy(buffer, c.readBlock + c.readPos, size_t(n));
    c.readPos = uint16_t(c.readPos + n);
    copied = n;
  }
  if (copied >= wanted) {
    // Served from the read block: delivered in full, so not a time-out.
    *inOutSize = copied;
    return PPLA_OK;
  }
  // The loop gives up once less than 10 ms remain, so a shorter timeout is raised to 10 to allow
  // one wait.
  int64_t timeout = std::max<int64_t>(timeoutMs, 10);
  // Second limit, in whole wall-clock seconds: 2500 ms gives 3, so the read ends once more than 3
  // seconds have gone by on that clock.
  const uint32_t limit = uint32_t(timeout / 1000 + 1);
  for (;;) {
    bool matched = false;
    {
      std::unique_lock<std::mutex> lock(state().mutex);
      BlockNode* h = c.recv.head();
      // A head with any other index means an earlier block has not arrived yet, so the reader
      // waits instead of delivering data out of order.
      if (h && uint16_t(h->Idx) == c.readIndex) {
        BlockNode* b = c.recv.pop(0);
        // Overwriting the read block loses nothing, since this point is reached only after all its
        // bytes were copied out. For 1000 wanted bytes and two blocks of 600, the second pass
        // copies 400 and leaves 200 for the next call.
        memcpy(c.readBlock, b->DataBuf, b->Size);
        c.readFill = uint16_t(b->Size);
        c.readPos = 0;
        freeNode(b);
        ++c.readIndex;
        const int32_t n = std::min<int32_t>(wanted - copied, c.readFill);
        memcpy(buffer + copied, c.readBlock, size_t(n));
        c.readPos = uint16_t(n);
        copied += n;
        matched = true;
      }
      if (s.closedCaller || s.outOfMemory) break;
      bool wait = false;
      if (!c.recv.head()) {
        // Waits only when this pass delivered nothing; after a delivery the loop goes round at
        // once for the next block.
        if (!s.closedTimeout && !s.closedPeer) {
          if (!matched) {
            wait = true;
            PPLA_Log(PPLA_LOG_CALLS, "Waiting for Data come in. A. Data read=%d, Total to read=%d, timeout=%d\n",
                     copied, wanted, int(timeout));
          }
        } else if (c.readPos >= c.readFill) {
          break;
        }
      } else if (!matched) {
        wait = true;
        PPLA_Log(PPLA_LOG_CALLS, "Waiting for Data come in. B. Data read=%d, Total to read=%d, timeout=%d\n",
                 copied, wanted, int(timeout));
      }
      if (wait) {
        // The block at the read index (or the end) wakes the wait before the
        // 10 ms are up; only the time that passed counts against the timeout.
        const int64_t before = clk.nowMs();
        clk.waitOn(s.changed, lock, 10);
        timeout -= std::max<int64_t>(clk.nowMs() - before, 0);
      }
    }
    if (clk.wallSeconds() - startWall > limit) {
      PPLA_Log(PPLA_LOG_CALLS, "Trouble!! sleep time is too long\n");
      *inOutSize = copied;
      return PPLA_ERR_TIMEOUT;
    }
    if (timeout < 10 || copied >= wanted) break;
  }
  *inOutSize = copied;
  if (copied < wanted && timeout < 10) return PPLA_ERR_TIMEOUT;
  std::lock_guard<std::mutex> lock(state().mutex);
  // An ending by the peer or by time-out is reported only by a call that copied nothing. A short
  // last read with time left therefore returns PPLA_OK with fewer bytes, and the next call gets
  // the closing code.
  const bool drained = copied == 0 && !c.recv.head() && c.readPos >= c.readFill;
  if (s.closedTimeout && drained) return PPLA_ERR_SESSION_CLOSED_TIMEOUT;
  if (s.closedPeer && drained) return PPLA_ERR_SESSION_CLOSED_REMOTE;
  if (s.closedCaller) return PPLA_ERR_SESSION_CLOSED_CALLED;
  if (s.outOfMemory) return PPLA_ERR_SESSION_CLOSED_INSUFFICIENT_MEMORY;
  return PPLA_OK;
}

int32_t PPLA_Buffer_Check(int32_t handle, uint8_t channel, uint32_t* unackedOut, uint32_t* readableOut) {
  Session* s = nullptr;
  if (int r = checkedSession(handle, channel, &s)) return r;
  if (int r = closeFlagResult(*s)) return r;
  std::lock_guard<std::mutex> lock(state().mutex);
  const Channel& c = s->ch[channel];
  // Bytes still in the gather block are not counted, so a small write may not show up here.
  if (unackedOut) *unackedOut = c.writeQueue.bytes() + c.toSend.bytes() + c.sent.bytes();
  // Blocks waiting behind a missing one count as readable too, so a non-zero value does not
  // promise that PPLA_Read can deliver at once.
  if (readableOut) *readableOut = uint32_t(c.readFill - c.readPos) + c.recv.bytes();
  return PPLA_OK;
}

int32_t PPLA_Check(int32_t handle, st_PPLA_SessionInfo* infoOut) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!infoOut) return PPLA_ERR_INVALID_PARAMETER;
  if (!validHandle(handle)) return PPLA_ERR_INVALID_SESSION_HANDLE;
  Session& s = state().sessions[handle];
  if (int r = closeFlagResult(s)) return r;
  std::lock_guard<std::mutex> lock(state().mutex);
  *infoOut = st_PPLA_SessionInfo{};
  infoOut->Skt = s.Skt;
  infoOut->RemoteAddr = s.RemoteAddr.get();
  infoOut->MyLocalAddr = s.MyLocalAddr.get();
  infoOut->MyWanAddr = s.MyWanAddr.get();
  // The session stores the wall-clock second it became ready; the caller gets the seconds elapsed
  // since then.
  infoOut->ConnectTime = ppla::clock().wallSeconds() - s.ConnectTime;
  memcpy(infoOut->DID, s.DID, sizeof infoOut->DID);
  infoOut->DID[sizeof infoOut->DID - 1] = '\0';
  infoOut->bCorD = s.role;
  infoOut->bMode = s.mode;
  return PPLA_OK;
}

int32_t PPLA_Close(int32_t handle) {
  State& st = state();
  if (!st.initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!validHandle(handle, true)) return PPLA_ERR_INVALID_SESSION_HANDLE;
  Session& s = st.sessions[handle];
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    // One close per session; a second caller finds it already going.
    if (s.closing) return PPLA_ERR_INVALID_SESSION_HANDLE;
    s.closing = 1;
    s.closedCaller = 1;
    // Wakes a PPLA_Read waiting on this session, which then sees closedCaller and leaves.
    s.changed.notify_all();
  }
  PPLA_Log(PPLA_LOG_CALLS, "Wait for writen data to be sent ...");
  // Bounded: a peer that keeps the session alive but never acknowledges
  // cannot hold the caller.
  Clock& clk = ppla::clock();
  // One deadline covers all channels together. Once it has passed, each remaining channel is
  // looked at once and then given up.
  const int64_t deadline = clk.nowMs() + kCloseDrainMs;
  for (int ch = 0; ch < PPLA_CHANNELS; ++ch) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (s.bExitData || channelDrained(s.ch[ch])) break;
      }
      if (clk.nowMs() >= deadline) break;
      clk.sleepMs(10);
    }
  }
  sendClose(s.Skt, s.RemoteAddr.get());
  // The data threads are stopped before the lists are emptied and the socket is closed, so neither
  // disappears while they run.
  stopDataThreads(s);
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (Channel& c : s.ch) {
      c.writeQueue.empty();
      c.toSend.empty();
      c.sent.empty();
      c.recv.empty();
    }
  }
  close(s.Skt);
  std::lock_guard<std::mutex> lock(st.mutex);
  // Comes last because -1 marks the slot as free for reuse.
  s.Skt = -1;
  s.closing = 0;
  return PPLA_OK;
}

// Asks the data side to stop first, then takes the normal close path, whose drain loop gives up as
// soon as bExitData is set. The result is that of PPLA_Close, so a session already being closed
// gives an invalid handle.
int32_t PPLA_ForceClose(int32_t handle) {
  State& st = state();
  if (!st.initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!validHandle(handle, true)) return PPLA_ERR_INVALID_SESSION_HANDLE;
  Session& s = st.sessions[handle];
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    s.closedCaller = 1;
    setDataExit(s);
  }
  // The mutex is released before the close takes it again.
  return PPLA_Close(handle);
}

extern "C" {

int32_t QXP2P_Initialize(const char* serverList) { return PPLA_Initialize(serverList); }

int32_t QXP2P_Write(int32_t session, uint8_t channel, const uint8_t* data, int32_t size) {
  return PPLA_Write(session, channel, data, size);
}

int32_t QXP2P_Read(int32_t session, uint8_t channel, uint8_t* buffer, uint32_t* size, uint32_t timeoutMs) {
  if (!size) return PPLA_ERR_INVALID_PARAMETER;
  // PPLA_Read takes a signed size, so larger requests are cut to the highest positive value
  // instead of turning negative.
  int32_t n = *size > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(*size);
  const int32_t r = PPLA_Read(session, channel, buffer, &n, timeoutMs);
  // After these two errors n is still the request, possibly cut, so the caller's *size is left
  // alone.
  if (r != PPLA_ERR_INVALID_PARAMETER && r != PPLA_ERR_NOT_INITIALIZED) *size = uint32_t(n);
  return r;
}

int32_t QXP2P_Buffer_Check(int32_t session, uint8_t channel, uint32_t* unsentWrite, uint32_t* readable) {
  return PPLA_Buffer_Check(session, channel, unsentWrite, readable);
}

int32_t QXP2P_ForceClose(int32_t session) { return PPLA_ForceClose(session); }

}  // extern "C"
