/*
 * Keeps a connection's commands and received replies in one fixed pool of slots and drives them
 * from a single scheduler loop. A request is copied into a slot as queued, taken and built by
 * tick(), left awaiting, matched to its reply by handle, then queued again for a next step or
 * finished and reported. mutex_ guards the slot states, but the buffer of a taken slot is written
 * by the scheduler without it. Other threads place work and then call wake(); a periodic sweep
 * ends slots that outlive their time-out. onStart() must come before sending, since requests are
 * refused while running_ is false.
 */
#include "Session/QXSessionQueue.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Body/ElementRegistry.h"
#include "Protocol/QxCommand.h"
#include "Session/StorageUserCommands.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "Net";
constexpr size_t kHeader = sizeof(SESSION_DATA_HEADER);
// Stands in qxCmd of free slots and of reply slots, which carry no command of their own.
constexpr uint32_t kNoCmd = 0xFFFFFFFFu;

// Slot buffer sizes by index: class 0 is 0-3, class 1 (replies) 4-90, class 2 91-177.
uint64_t slotCapacity(int i) {
  // Sizes rise with the index inside each class, so a search from the class's first slot meets the
  // smallest fitting buffer of that class first. A class 2 request needing 3000 bytes skips 91 to
  // 159 and lands in 160 to 167, or in 168 to 177 when those are taken.
  if (i < 4) return i < 2 ? 2048 : (i == 2 ? 8192 : 40020);
  if (i < 91) return i <= 72 ? 2048 : (i <= 80 ? 8192 : 40020);
  return i <= 159 ? 2048 : (i <= 167 ? 8192 : 40020);
}

uint32_t slotClassOf(int i) { return i < 4 ? 0 : (i < 91 ? 1 : 2); }

// Commands whose replies need a large slot whatever their request size.
uint64_t minimumCapacity(uint32_t cmd) {
  // A request's slot also has to hold its result, and its capacity never changes after
  // construction, so the room must be reserved when the request is placed. Command 2002 with 100
  // bytes of data therefore passes over every 2048 and 8192 byte slot.
  switch (cmd) {
    case 2002: case 2004: case 2006: case 2007: case 2008: case 2010: case 2012:
    case 2024: case 2073: case 2087: case 2124: case 2132: case 2135:
      return 40020;
    case 2014: case 2076: case 2102: case 2113: case 2126:
      return 8192;
    default:
      return 0;
  }
}

bool isLongRunning(uint32_t cmd) {
  switch (cmd) {
    case 2016: case 2022: case 2044: case 2046: case 2059: case 2073:
    case 2102: case 2104: case 2134: case 2135:
      return true;
    default:
      return false;
  }
}

// Writes three little-endian 64-bit fields, 24 bytes in all. The request data follows the header
// and result data follows the request data, so inSize also locates the result.
void putHeader(uint8_t* buf, uint64_t inSize, uint64_t outSize) {
  qx::putLE64(buf, 0);
  qx::putLE64(buf + 8, inSize);
  qx::putLE64(buf + 16, outSize);
}

}  // namespace

QXSessionQueue::QXSessionQueue(SessionCommandSet& commands, const SessionClock& clock)
    : commands_(commands), clock_(clock) {
  // Counting from now keeps the first tick from sweeping at once.
  lastClean_ = clock_.now().tv_sec;
  cgi_param_table_init();
  for (int i = 0; i < kSlotCount; ++i) {
    SESSION_SLOT& s = slots_[i];
    s.state = SESSION_SLOT_FREE;
    s.slotClass = slotClassOf(i);
    s.buf.handle = 0xFFFFFFFFu;
    s.buf.qxCmd = kNoCmd;
    s.buf.capacity = slotCapacity(i);
    // Buffers are allocated when a slot is first used, by slotBufferLocked.
    s.buf.data = nullptr;
  }
  ready_ = true;
  // The handler captures this, so the destructor has to remove it before the queue goes away.
  commands_.setSendFailedHandler([this](uint32_t msgHandle) { failAwaitingRequest(msgHandle); });
}

QXSessionQueue::~QXSessionQueue() {
  stop();
  commands_.setSendFailedHandler({});
  std::lock_guard<std::mutex> lock(mutex_);
  ready_ = false;
}

void QXSessionQueue::wake() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    // The flag remembers a wake that arrives while the scheduler is busy in tick(); a bare notify
    // would be lost then. The work itself must be in the pool before this is set.
    wakePending_ = true;
  }
  wakeCv_.notify_one();
}

int64_t QXSessionQueue::ageMs(const struct timeval& start) const { return clock_.msSince(start); }

int QXSessionQueue::QXSessionSnd(const SESSION_BUF* request) { return QXSessionSnd(request, nullptr); }

// Returns 0 when the request was queued, but also when it was merged into a waiting one, dropped
// as a repeat, or cancelled together with its opposite; only the last sets *cancelled. Returns -2
// when the queue is not ready and -1 for other refusals. The data is copied, so the caller keeps
// its own buffer.
int QXSessionQueue::QXSessionSnd(const SESSION_BUF* request, bool* cancelled) {
  if (cancelled) *cancelled = false;
  if (!running_.load()) return -1;
  if (request == nullptr || request->length >= kMaxRequest) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSessionBuf(%p)", __func__, __LINE__, (const void*)request);
    return -1;
  }
  if (request->length != 0 && request->data == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSessionBuf(%p)", __func__, __LINE__, (const void*)request);
    return -1;
  }
  SessionCmdInfo row;
  if (!commands_.find(request->qxCmd, netVersion_.load(), &row)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(request->qxCmd));
    return -1;
  }
  const uint64_t minCap = minimumCapacity(request->qxCmd);
  uint64_t delay = request->delayTime;

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return -2;

    if (request->mergeHandle != 0) {
      // A request still waiting for the same stream: cancel or replace it.
      for (int i = 0; i < kSlotCount; ++i) {
        SESSION_SLOT& s = slots_[i];
        // A slot is placed with step equal to its command's steps, so a different step marks a
        // request already begun. Such a request is left alone here and considered by the search
        // further down.
        if (s.state != SESSION_SLOT_QUEUED || s.buf.step != row.steps || s.buf.mergeHandle != request->mergeHandle)
          continue;
        if (s.buf.qxCmd != request->qxCmd) {
          if (s.buf.qxCmd == E_QX_CMD_PREVIEW_STOP || request->qxCmd == E_QX_CMD_PREVIEW_STOP) {
            popLocked(i);
            qx::log(kModule, __func__, "Func(%s) Line(%d): different commands cancel each other", __func__, __LINE__);
            if (cancelled) *cancelled = true;
            return 0;
          }
          // Two different starts of one stream: the first one already asks for it.
          qx::log(kModule, __func__, "Func(%s) Line(%d): stream already requested", __func__, __LINE__);
          return 0;
        }
        // The comparison includes the data header, which shares the slot's buffer with the request
        // data.
        if (request->length + kHeader > s.buf.capacity) {
          // The newer request does not fit the old slot: it replaces the old one
          // by taking a slot of its own below.
          popLocked(i);
          qx::log(kModule, __func__, "Func(%s) Line(%d): replacement of %lu bytes needs a larger slot", __func__,
                  __LINE__, (unsigned long)request->length);
          break;
        }
        // The waiting slot keeps its handle and its place in order_, so the newer request takes
        // the old one's turn. Its delay counts again from the new start time, which lets a burst
        // of repeats collapse into one send.
        s.buf.startTime = request->startTime;
        s.buf.delayTime = request->delayTime;
        s.buf.timeout = request->timeout;
        s.buf.result = request->result;
        s.buf.length = request->length + kHeader;
        putHeader(s.buf.data, request->length, 0);
        if (request->length) std::memcpy(s.buf.data + kHeader, request->data, request->length);
        qx::log(kModule, __func__, "Func(%s) Line(%d): same command, only the newest is kept", __func__, __LINE__);
        return 0;
      }
      // The newest request of that stream already under way.
      int newest = -1;
      int64_t newestAge = 0;
      for (int i = 0; i < kSlotCount; ++i) {
        const SESSION_SLOT& s = slots_[i];
        if (s.state == SESSION_SLOT_FREE || s.buf.mergeHandle != request->mergeHandle) continue;
        int64_t age = ageMs(s.buf.startTime);
        if (newest < 0 || age < newestAge) {
          newest = i;
          newestAge = age;
        }
      }
      if (newest < 0) {
        // With nothing of this stream in the pool there is nothing to wait for, so the requested
        // delay is dropped. When a different command is under way the delay stays, and
        // slotDueLocked also holds the request until that one is done.
        delay = 0;
      } else if (slots_[newest].buf.qxCmd == request->qxCmd) {
        return 0;  // repeats what is already under way
      }
    }

    // A class may spill into the slots of higher classes but not into lower ones: class 0 searches
    // from 0, class 1 from 4, class 2 from 91. Heavy class 2 traffic thus cannot use up the slots
    // below 91.
    const uint32_t first = row.slotClass == 0 ? 0 : (row.slotClass == 1 ? 4 : 91);
    int found = -1;
    for (int i = int(first); i < kSlotCount; ++i) {
      const SESSION_SLOT& s = slots_[i];
      if (s.state == SESSION_SLOT_FREE && s.buf.capacity >= request->length + kHeader && s.buf.capacity >= minCap) {
        found = i;
        break;
      }
    }
    // A failed allocation leaves the slot free, since its state changes only after the buffer
    // exists.
    if (found < 0 || !slotBufferLocked(found)) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
      return -1;
    }

    // The sequence runs from 1 to 255 and then starts at 1 again. It fills the top byte of the
    // handle, so two requests on one channel get different handles and a reply finds its own:
    // sequence 3 on channel 5 gives 0x03000005. A negative handle counts as channel 0.
    sequence_ = sequence_ >= 255 ? 1 : sequence_ + 1;
    const uint32_t handle = int32_t(request->handle) < 0 ? 0 : (request->handle & 0x00FFFFFFu);

    SESSION_SLOT& s = slots_[found];
    s.buf.handle = (sequence_ << 24) | handle;
    s.buf.reserved = request->reserved;
    s.buf.qxCmd = request->qxCmd;
    s.buf.step = row.steps;
    s.buf.delayTime = delay;
    s.buf.mergeHandle = request->mergeHandle;
    s.buf.startTime = request->startTime;
    s.buf.timeout = request->timeout;
    s.buf.result = request->result;
    s.buf.length = request->length + kHeader;
    putHeader(s.buf.data, request->length, 0);
    if (request->length) std::memcpy(s.buf.data + kHeader, request->data, request->length);
    s.state = SESSION_SLOT_QUEUED;
    // order_ gives the arrival order and rank_ the command's class. The rank is stored apart from
    // the slot's own class because the request may have spilled into a higher one.
    order_[size_t(found)] = ++nextOrder_;
    rank_[size_t(found)] = uint8_t(row.slotClass);
  }
  wake();
  return 0;
}

// Turns a received message into a reply slot. At least 20 bytes are needed because the handle is
// read at offset 12 and the status later at offset 16.
int QXSessionQueue::QXSessionResponsed(const uint8_t* message, uint32_t length) {
  if (message == nullptr || length < 20) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  SESSION_BUF reply{};
  reply.handle = qx::getLE32(message + 12);
  reply.reserved = 1;
  reply.qxCmd = kNoCmd;
  reply.step = 0;
  reply.startTime = clock_.now();
  // A reply that stays unprocessed longer than this many seconds is dropped by the sweep.
  reply.timeout = 4;
  reply.capacity = length;
  reply.length = length;
  // The const is cast away only to fit the struct; QXSessionSndByRsp copies from the pointer and
  // does not write through it.
  reply.data = const_cast<uint8_t*>(message);
  if (QXSessionSndByRsp(&reply) != 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  return 0;
}

// Copies a reply into a slot, blocking its caller for up to kReplyWaitMs when none is free. It
// must not be called on the scheduler thread, which would then be waiting for slots that it frees
// itself.
int QXSessionQueue::QXSessionSndByRsp(const SESSION_BUF* reply) {
  if (!running_.load()) return -1;
  if (reply == nullptr || reply->length >= kMaxRequest || (reply->length && reply->data == nullptr)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSessionBuf(%p)", __func__, __LINE__, (const void*)reply);
    return -1;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full pool gets a short grace: the scheduler frees slots as it goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    bool noMemory = false;
    for (;;) {
      if (!ready_) return -2;
      // Replies stay out of slots 0 to 3, which are left to class 0 commands, but they may spill
      // past 90 into the class 2 range.
      for (int i = 4; i < kSlotCount; ++i) {
        SESSION_SLOT& s = slots_[i];
        if (s.state != SESSION_SLOT_FREE || s.buf.capacity < reply->length + kHeader) continue;
        if (!slotBufferLocked(i)) {
          noMemory = true;
          break;
        }
        s.buf.handle = reply->handle;
        s.buf.reserved = reply->reserved;
        s.buf.qxCmd = reply->qxCmd;
        s.buf.step = 0;
        s.buf.delayTime = 0;
        s.buf.mergeHandle = 0;
        s.buf.startTime = reply->startTime;
        s.buf.timeout = reply->timeout;
        s.buf.result = reply->result;
        s.buf.length = reply->length + kHeader;
        // The whole message, its own header included, counts as request data here, so readers find
        // the message header right after the data header.
        putHeader(s.buf.data, reply->length, 0);
        if (reply->length) std::memcpy(s.buf.data + kHeader, reply->data, reply->length);
        s.state = SESSION_SLOT_REPLY;
        order_[size_t(i)] = ++nextOrder_;
        // Ranked as class 1 even when the slot lies in the class 2 range, so a reply is taken
        // before waiting class 2 commands.
        rank_[size_t(i)] = 1;
        goto placed;
      }
      // The wait releases mutex_, so the scheduler can free slots meanwhile. A wake only leads to
      // another scan, because the freed slot may be too small or already taken again; the deadline
      // is fixed once and does not restart with each scan.
      if (noMemory || !running_.load() || slotFreed_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
  }
  qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
  return -1;
placed:
  wake();
  return 0;
}

// Allocates the buffer zeroed on first use and keeps it for the life of the queue. Returns false
// when memory runs out; a slot that is not free therefore has non-null data.
bool QXSessionQueue::slotBufferLocked(int index) {
  SESSION_SLOT& s = slots_[index];
  if (s.buf.data != nullptr) return true;
  buffers_[size_t(index)].reset(new (std::nothrow) uint8_t[s.buf.capacity]());
  s.buf.data = buffers_[size_t(index)].get();
  return s.buf.data != nullptr;
}

void QXSessionQueue::popLocked(int index) {
  SESSION_SLOT& s = slots_[index];
  // Notifying before the slot is cleared does no harm: the caller holds mutex_, and a waiter must
  // get it back before it can look.
  slotFreed_.notify_all();
  s.state = SESSION_SLOT_FREE;
  s.buf.handle = 0xFFFFFFFFu;
  s.buf.reserved = 0;
  s.buf.qxCmd = kNoCmd;
  s.buf.step = 0;
  s.buf.startTime = {};
  s.buf.delayTime = 0;
  s.buf.mergeHandle = 0;
  s.buf.timeout = 0;
  s.buf.length = 0;
  s.buf.result = 0;
  // The buffer is kept for reuse, and clearing its whole capacity keeps one command's data from
  // showing up in the next.
  if (s.buf.data != nullptr) std::memset(s.buf.data, 0, s.buf.capacity);
}

int QXSessionQueue::QXSessionPop(int index) {
  if (index < 0 || index >= kSlotCount) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) sessionIndex(%d)", __func__, __LINE__, index);
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_ || slots_[index].state == SESSION_SLOT_FREE) return -1;
  popLocked(index);
  return 0;
}

// Only looks the slot up. The state may change once the lock is released, so processing a reply
// goes through claimAwaitingRequest instead.
int QXSessionQueue::QXSessionFindIndexByHandle(int skipIndex, uint32_t msgHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kSlotCount; ++i) {
    if (i != skipIndex && slots_[i].state == SESSION_SLOT_AWAITING && slots_[i].buf.handle == msgHandle) return i;
  }
  return -1;
}

// Finds and takes the request in one locked step. Returns -1 when no request awaits that handle,
// for example because it has already timed out.
int QXSessionQueue::claimAwaitingRequest(int replyIndex, uint32_t msgHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < kSlotCount; ++i) {
    SESSION_SLOT& s = slots_[i];
    if (i == replyIndex || s.state != SESSION_SLOT_AWAITING || s.buf.handle != msgHandle) continue;
    // Taken, the slot is the scheduler's alone until its reply is processed:
    // failAwaitingRequest and connectionLost only change awaiting slots.
    s.state = SESSION_SLOT_TAKEN;
    return i;
  }
  return -1;
}

// Called through the link's send-failure hook. The request is only marked here; the next tick
// reports it and frees its slot, so the application's callback does not run on the caller's
// thread.
void QXSessionQueue::failAwaitingRequest(uint32_t msgHandle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return;
    for (auto& s : slots_) {
      if (s.state == SESSION_SLOT_AWAITING && s.buf.handle == msgHandle) {
        s.state = SESSION_SLOT_FINISHED;
        s.buf.result = E_QX_SESSION_FAILED;
        break;
      }
    }
  }
  wake();
}

void QXSessionQueue::setState(int index, uint32_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[index].state = state;
}

int QXSessionQueue::QXSessionConnect(const char* host, const char* port, uint32_t timeoutSec) {
  return commands_.connect(host, port, timeoutSec);
}

int QXSessionQueue::QXSessionPtpConnect(const char* uid) { return commands_.ptpConnect(uid); }

int QXSessionQueue::QXSessionDisconnect() {
  // A login does not outlive its connection.
  loggedIn_.store(false);
  return commands_.disconnect();
}

// Only logins are ended here; other requests stay in the pool until a reply, a failure or their
// time-out.
void QXSessionQueue::connectionLost() {
  loggedIn_.store(false);
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return;
    // No answer can come any more: a login under way ends now rather than at its time-out.
    for (auto& s : slots_) {
      if (s.buf.qxCmd == E_QX_CMD_LOGIN && (s.state == SESSION_SLOT_AWAITING || s.state == SESSION_SLOT_QUEUED)) {
        s.state = SESSION_SLOT_FINISHED;
        s.buf.result = E_QX_SESSION_FAILED;
        failed = true;
      }
    }
  }
  if (failed) wake();
}

// Receives through the link and watches the outcome for a lost connection. Generations 0 to 2 are
// accepted.
int QXSessionQueue::QXSessionRcvCmd(uint8_t* buffer, uint32_t* buffered, uint32_t capacity) {
  const int version = netVersion_.load();
  if (buffer == nullptr || buffered == nullptr || capacity < 24 || version < 0 || version > 2) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  int r = commands_.receive(buffer, buffered, capacity, version);
  // One completed receive call, whatever its result, is what waitVersionSwitch waits for.
  if (versionSwitchWait_.load()) setVersionSwitchWait(false);
  // A failed receive alone does not end the session; the link must also report that it is no
  // longer connected.
  if (r != 0 && !commands_.connected()) connectionLost();
  return r;
}

int QXSessionQueue::QXSessionPtpRcvCmd(uint8_t* buffer, uint32_t capacity) {
  uint32_t unused = 0;
  return QXSessionRcvCmd(buffer, &unused, capacity);
}

bool QXSessionQueue::QXSessionWaitForInput(int timeoutMs) {
  // A switch waits for a receive to pass: it must not wait out the rest.
  if (versionSwitchWait_.load()) return true;
  return commands_.waitForInput(timeoutMs);
}

int QXSessionQueue::QXSessionSetRecvTime(time_t seconds) {
  commands_.setLastRecvTime(seconds);
  return 0;
}

void QXSessionQueue::QXSessionSetCallBack(DeviceStatusCallbackFn callback, void* context) {
  callback_ = callback;
  callbackContext_ = context;
}

void QXSessionQueue::QXSessionSetDelegate(QXSessionQueueDelegate* delegate) {
  delegate_ = delegate;
  commands_.setDelegate(delegate);
}
void QXSessionQueue::setReplyProc(ReplyProc proc) { replyProc_ = std::move(proc); }
void QXSessionQueue::setSearchProc(SearchProc proc) { searchProc_ = std::move(proc); }

// Raising the flag also wakes a receiver blocked on input, so that its receive call can pass soon
// and clear the flag again.
void QXSessionQueue::setVersionSwitchWait(bool v) {
  {
    std::lock_guard<std::mutex> lock(switchMutex_);
    // Stored under switchMutex_ so that a waiter cannot test the flag, miss this change and then
    // go to sleep.
    versionSwitchWait_.store(v);
  }
  switchCv_.notify_all();
  if (v) commands_.wakeReceiver();
}

// Returns true only when a receive cleared the flag in time. The second test after the wait tells
// that apart from a stop, which also ends the wait, and the flag is lowered in either case so that
// later receives are not hurried.
bool QXSessionQueue::waitVersionSwitch(int64_t ms) {
  std::unique_lock<std::mutex> lock(switchMutex_);
  const bool cleared = switchCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] {
    return !versionSwitchWait_.load() || !running_.load();
  }) && !versionSwitchWait_.load();
  versionSwitchWait_.store(false);
  return cleared;
}

int QXSessionQueue::QXSessionSetNetVersion(int version) {
  netVersion_.store(version);
  return 0;
}

int64_t QXSessionQueue::QXSessionGetCleanTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ready_ ? lastClean_ : -1;
}

int QXSessionQueue::QXSessionSetCleanTime(int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_) return -1;
  lastClean_ = seconds;
  return 0;
}

// An index outside the pool throws std::out_of_range. In a copy of a slot that is not taken,
// buf.data still points at the queue's own buffer, which is cleared when the slot is popped.
SESSION_SLOT QXSessionQueue::slotSnapshot(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SESSION_SLOT& s = slots_.at(size_t(index));
  if (s.state != SESSION_SLOT_TAKEN) return s;
  // The scheduler writes a taken slot's buffer without the lock: only what it
  // leaves alone is copied.
  SESSION_SLOT taken{};
  taken.state = s.state;
  taken.slotClass = s.slotClass;
  taken.buf.handle = s.buf.handle;
  taken.buf.qxCmd = s.buf.qxCmd;
  taken.buf.mergeHandle = s.buf.mergeHandle;
  return taken;
}

int QXSessionQueue::usedSlots() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& s : slots_) n += s.state != SESSION_SLOT_FREE;
  return n;
}

// Tells whether the scheduler may take the slot now. Free, awaiting and taken slots never are due;
// a slot without delay is due at once, and a delayed one needs both its age and a stream with
// nothing under way.
bool QXSessionQueue::slotDueLocked(int index) {
  SESSION_SLOT& s = slots_[index];
  if (s.state != SESSION_SLOT_QUEUED && s.state != SESSION_SLOT_FINISHED && s.state != SESSION_SLOT_REPLY) return false;
  if (s.buf.delayTime == 0) return true;
  int64_t age = ageMs(s.buf.startTime);
  if (age < int64_t(s.buf.delayTime)) return false;
  SessionCmdInfo row;
  if (!commands_.find(s.buf.qxCmd, netVersion_.load(), &row)) {
    qx::log(kModule, "QXSessionRcv", "Func(%s) Line(%d) qxCmd(%d)", "QXSessionRcv", __LINE__, int(s.buf.qxCmd));
    return false;
  }
  // Wait while another request of the same stream is under way.
  for (int i = 0; i < kSlotCount; ++i) {
    if (i == index || slots_[i].state == SESSION_SLOT_FREE) continue;
    if (slots_[i].buf.mergeHandle == s.buf.mergeHandle && slots_[i].buf.step != row.steps) return false;
  }
  qx::log(kModule, "QXSessionRcv", "Func(%s) Line(%d) sub(%ld) delayTime(%lu) qxCmd(%d)", "QXSessionRcv", __LINE__,
          long(age), (unsigned long)s.buf.delayTime, int(s.buf.qxCmd));
  return true;
}

// Picks the next slot to work on, or -1. A queued slot comes back as taken, while finished and
// reply slots keep their state, which tells tick() what to do with them.
int QXSessionQueue::QXSessionRcv() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_) return -1;
  // A logout is the last message of its connection: what was queued before
  // it leaves first, at once, whatever delay or busy stream held it back.
  uint64_t logoutOrder = UINT64_MAX;
  for (int i = 0; i < kSlotCount; ++i)
    if (slots_[i].state == SESSION_SLOT_QUEUED && slots_[i].buf.qxCmd == E_QX_CMD_LOGOUT)
      logoutOrder = std::min(logoutOrder, order_[size_t(i)]);
  if (logoutOrder != UINT64_MAX) {
    int first = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      // Slots ordered 5 and 7 before a logout ordered 9 leave as 5, then 7; once nothing queued is
      // older, the logout goes through the normal choice below.
      if (slots_[i].state != SESSION_SLOT_QUEUED || order_[size_t(i)] >= logoutOrder) continue;
      if (first < 0 || order_[size_t(i)] < order_[size_t(first)]) first = i;
    }
    if (first >= 0) {
      slots_[first].buf.delayTime = 0;
      slots_[first].state = SESSION_SLOT_TAKEN;
      return first;
    }
  }
  // Class 0 first, then 1, then 2 (the command's class, wherever its slot
  // lies); within a class in the order of arrival, so a request never
  // overtakes one queued before it (a PTZ stop its move).
  int best = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    // Slots that could not beat the current best are skipped before the due test, which may look
    // up a command and scan the pool. Rank decides first: rank 1 with order 40 goes before rank 2
    // with order 12.
    if (best >= 0 && (rank_[size_t(i)] > rank_[size_t(best)] ||
                      (rank_[size_t(i)] == rank_[size_t(best)] && order_[size_t(i)] > order_[size_t(best)])))
      continue;
    if (!slotDueLocked(i)) continue;
    best = i;
  }
  if (best < 0) return -1;
  // The delay applies only to the first send. Left in place, it would be tested again when the
  // slot is queued for its next step or finished.
  slots_[best].buf.delayTime = 0;
  if (slots_[best].state == SESSION_SLOT_QUEUED) slots_[best].state = SESSION_SLOT_TAKEN;
  return best;
}

// Checks connection, generation, command and login before the builder runs. A nonzero return makes
// tick() finish the request as failed, except for a heartbeat, which is simply dropped.
int QXSessionQueue::QXSessionCmdProc(SESSION_BUF* slot) {
  if (slot == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSessionBuf(%p)", __func__, __LINE__, (void*)slot);
    return -1;
  }
  if (!commands_.connected()) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) QXSession(%p) is no connect", __func__, __LINE__, (void*)this);
    return -1;
  }
  const int version = netVersion_.load();
  if (version < 0 || version > 2) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. qxCmd(%d) _netVersion(%d)", __func__, __LINE__,
            int(slot->qxCmd), version);
    return -1;
  }
  SessionCmdInfo row;
  if (!commands_.find(slot->qxCmd, version, &row)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d) _netVersion(%d)", __func__, __LINE__, int(slot->qxCmd),
            version);
    return -1;
  }
  // Until loggedIn_ is set, the login is the only command let through; even a logout is refused
  // and then reported as failed.
  if (!loggedIn_.load() && slot->qxCmd != E_QX_CMD_LOGIN) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d) _netVersion(%d) is no login yet", __func__, __LINE__,
            int(slot->qxCmd), version);
    return -1;
  }
  return commands_.build(slot, version);
}

// Reports a finished or timed-out request on the calling thread, with mutex_ not held so that the
// application may call back into the queue.
int QXSessionQueue::QXSessionCallBackDispatch(SESSION_BUF* slot) {
  if (slot == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSessionBuf(%p)", __func__, __LINE__, (void*)slot);
    return -1;
  }
  // Other users' passwords that a legacy user change fetched stay in the SDK.
  qx::scrubUserListForEvent(slot);
  const uint32_t cmd = slot->qxCmd;
  // A successful logout or preview stop is not announced to the delegate or the callback; a failed
  // one goes on and is.
  if ((cmd == E_QX_CMD_LOGOUT || cmd == E_QX_CMD_PREVIEW_STOP) && slot->result == E_QX_SESSION_OK) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) stop preview", __func__, __LINE__);
    return 0;
  }
  // The search procedure takes over the reporting, and its return value tells tick() whether
  // another page is awaited.
  if (cmd == E_QX_CMD_SEARCH_REC_FILES && searchProc_) return searchProc_(*this, slot);

  if (delegate_) {
    const int result = int(slot->result);
    switch (cmd) {
      case E_QX_CMD_PREVIEW_START:
      case E_QX_CMD_PREVIEW_START_FOR_RECORD:
      case E_QX_CMD_PREVIEW_START_FOR_CONFIG:
        delegate_->sessionDidCompletePreview(slot->handle, result);
        break;
      case E_QX_CMD_UPGRADE:
        delegate_->sessionDidCompleteUpgrade(result);
        break;
      case E_QX_CMD_GET_LOG:
        delegate_->sessionDidCompleteGetLog(result);
        break;
      case E_QX_CMD_EXPORT_CONFIG:
        delegate_->sessionDidCompleteExportConfig(result);
        break;
      default:
        // Reached only by commands without a case of their own above, so no command triggers two
        // delegate calls.
        if (isLongRunning(cmd)) delegate_->sessionDidCompleteLongTimeCmd();
        break;
    }
  }

  if (callback_) {
    DEVICE_STATUS_DESC ev{};
    ev.cmd = int32_t(cmd);
    ev.result = int32_t(slot->result);
    ev.channel = int32_t(slot->handle & 0x00FFFFFFu);
    uint64_t inSize = qx::getLE64(slot->data + 8);
    uint64_t outSize = qx::getLE64(slot->data + 16);
    // Only hand out result bytes that lie inside the slot buffer.
    if (outSize != 0 && inSize <= slot->capacity - kHeader && outSize <= slot->capacity - kHeader - inSize) {
      // Points into the slot's buffer, which is cleared or released after the callback returns; a
      // receiver that needs the data longer must copy it.
      ev.data = slot->data + kHeader + inSize;
      ev.length = outSize;
    }
    callback_(callbackContext_, ev);
  }
  return 0;
}

// When a stream's request ends, lets the next waiting one go without sitting out its delay. It
// must run before the slot is popped, since it reads the stream and command from it.
int QXSessionQueue::QXSessionSetNextCmdDelayTime(int index) {
  if (index < 0 || index >= kSlotCount) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) sessionIndex(%d)", __func__, __LINE__, index);
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_) return -2;
  const SESSION_SLOT& done = slots_[index];
  if (done.buf.mergeHandle == 0) return 0;
  SessionCmdInfo row;
  if (!commands_.find(done.buf.qxCmd, netVersion_.load(), &row)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) qxCmd(%d)", __func__, __LINE__, int(done.buf.qxCmd));
    return -1;
  }
  for (int i = 0; i < kSlotCount; ++i) {
    SESSION_SLOT& s = slots_[i];
    if (i == index || s.state != SESSION_SLOT_QUEUED) continue;
    if (s.buf.step == row.steps && s.buf.mergeHandle == done.buf.mergeHandle) {
      s.buf.delayTime = 0;
      // Only one request is released; any other of the stream waits for its own delay or for the
      // next completion.
      break;
    }
  }
  return 0;
}

void QXSessionQueue::QXSessionClean() {
  // Overdue slots are copied out and freed under the lock, and reported after
  // it is released: the application's callback may call back into the queue.
  struct Overdue {
    SESSION_BUF buf;
    std::unique_ptr<uint8_t[]> data;
  };
  std::vector<Overdue> overdue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready_) return;
    const int64_t now = clock_.now().tv_sec;
    for (int i = 0; i < kSlotCount; ++i) {
      SESSION_SLOT& s = slots_[i];
      if (s.state == SESSION_SLOT_FREE) continue;
      // Whole seconds are compared and the limit itself still counts as in time: with start 100
      // and time-out 4, the slot survives at 104 and goes at 105.
      if (now - int64_t(s.buf.startTime.tv_sec) <= int64_t(s.buf.timeout)) continue;
      Overdue o{s.buf, std::unique_ptr<uint8_t[]>(new uint8_t[s.buf.capacity])};
      std::memcpy(o.data.get(), s.buf.data, s.buf.capacity);
      // The copied descriptor still points at the slot's buffer, which popLocked is about to
      // clear, so it is turned to the private copy.
      o.buf.data = o.data.get();
      o.buf.result = E_QX_SESSION_TIMEOUT;
      if (s.buf.qxCmd == E_QX_CMD_SEARCH_REC_FILES) searching_ = false;
      // Replies that waited in vain are only dropped.
      const bool isReply = s.state == SESSION_SLOT_REPLY;
      popLocked(i);
      if (!isReply) overdue.push_back(std::move(o));
    }
  }
  for (auto& o : overdue) QXSessionCallBackDispatch(&o.buf);
}

// Used when no reply procedure is set. It judges the reply by its status alone and copies no
// result data.
uint32_t QXSessionQueue::defaultReplyProc(SESSION_BUF* request, const SESSION_BUF* reply) {
  // The reply slot holds its data header, then the received message header.
  uint32_t status = 0;
  // A reply too short to hold a status keeps 0 and so ends as failed.
  if (reply->length >= kHeader + 20) status = qx::getLE32(reply->data + kHeader + 16);
  if (status == 200 || status == 300) {
    request->result = E_QX_SESSION_OK;
    // Steps left over mean another message has to be built, so the request returns to the queue
    // instead of being reported.
    return request->step > 0 ? SESSION_SLOT_QUEUED : SESSION_SLOT_FINISHED;
  }
  request->result = E_QX_SESSION_FAILED;
  return SESSION_SLOT_FINISHED;
}

// Does one round: at most one slot is processed, then the sweep runs if it is time. Returns true
// when work was done, which makes run() look again without sleeping.
bool QXSessionQueue::tick() {
  const int index = QXSessionRcv();
  bool handled = false;
  if (index >= 0 && index < kSlotCount) {
    handled = true;
    SESSION_SLOT& s = slots_[index];
    // The scheduler owns a due slot: other threads only touch free, queued and awaiting slots.
    uint32_t state;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state = s.state;
    }
    if (state == SESSION_SLOT_REPLY) {
      // A reply that no request awaits is dropped by the pop below without being reported.
      const int req = claimAwaitingRequest(index, s.buf.handle);
      if (req >= 0) {
        SESSION_BUF* request = &slots_[req].buf;
        uint32_t next = replyProc_ ? replyProc_(*this, request, &s.buf) : defaultReplyProc(request, &s.buf);
        // Any other state from the procedure ends the request; left as taken, it would not be
        // picked again and would sit there until its time-out.
        if (next != SESSION_SLOT_QUEUED && next != SESSION_SLOT_FINISHED && next != SESSION_SLOT_AWAITING)
          next = SESSION_SLOT_FINISHED;
        setState(req, next);
      }
      QXSessionPop(index);
    } else if (state == SESSION_SLOT_FINISHED) {
      // mutex_ is not held here, because the dispatch runs application code.
      int r = QXSessionCallBackDispatch(&s.buf);
      bool again = false;
      if (s.buf.qxCmd == E_QX_CMD_SEARCH_REC_FILES) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (r == 0 && searchProc_) {
          s.state = SESSION_SLOT_AWAITING;  // the next page is on its way
          again = true;
        } else {
          searching_ = false;
        }
      }
      if (!again) {
        QXSessionSetNextCmdDelayTime(index);
        QXSessionPop(index);
      }
    } else if (state == SESSION_SLOT_TAKEN) {
      bool held = false;
      if (s.buf.qxCmd == E_QX_CMD_SEARCH_REC_FILES) {
        std::lock_guard<std::mutex> lock(mutex_);
        // One search runs at a time. A search that finds another running and still has step 2 is
        // put back, while one at a different step is already part of the running search and must
        // go on.
        if (!searching_) {
          searching_ = true;
        } else if (s.buf.step == 2) {
          s.state = SESSION_SLOT_QUEUED;
          // Restarting the clock keeps the time spent waiting for the other search from counting
          // towards this one's time-out.
          s.buf.startTime = clock_.now();
          // Back to the end of the line, so it does not hold up those behind it.
          order_[size_t(index)] = ++nextOrder_;
          held = true;
        }
      }
      // A held search is not progress: let the loop wait its period.
      if (held) handled = false;
      if (!held) {
        const int r = QXSessionCmdProc(&s.buf);
        const uint32_t cmd = s.buf.qxCmd;
        std::lock_guard<std::mutex> lock(mutex_);
        if (cmd == E_QX_CMD_HEARTBEAT) {
          // A heartbeat awaits no reply and reports nothing, so its slot is free again right after
          // sending.
          popLocked(index);
        } else if (cmd == E_QX_CMD_LOGOUT || cmd == E_QX_CMD_PREVIEW_STOP) {
          // Nothing is built after a logout: the device would refuse it.
          if (cmd == E_QX_CMD_LOGOUT) loggedIn_.store(false);
          // No reply is awaited; a stop that could not be sent is reported as failed.
          s.state = SESSION_SLOT_FINISHED;
          s.buf.result = r == 0 ? E_QX_SESSION_OK : E_QX_SESSION_FAILED;
        } else if (r == 0) {
          // A quick answer may already lie in a reply slot, but it is matched only by a later tick
          // on this same thread, when the request is already awaiting.
          s.state = SESSION_SLOT_AWAITING;
        } else {
          s.state = SESSION_SLOT_FINISHED;
          s.buf.result = E_QX_SESSION_FAILED;
        }
      }
    }
  }

  const int64_t now = clock_.now().tv_sec;
  bool sweep = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a sweep at second 100 the next one comes at 103. idleWaitMs computes the same moment,
    // so the two have to change together.
    if (now > lastClean_ + 2) {
      lastClean_ = now;
      sweep = true;
    }
  }
  // Running after the slot work means this tick has no slot left in the taken state that the sweep
  // could free under it.
  if (sweep) QXSessionClean();
  return handled;
}

// Returns how long run() may sleep in milliseconds, or -1 for no limit. Awaiting slots do not
// shorten the wait by themselves, as a reply or failure wakes the loop and their time-out is found
// by the sweep.
int64_t QXSessionQueue::idleWaitMs() {
  constexpr int64_t kTickMs = 10;
  // Bounds the wait for changes that do not wake the scheduler (login state, generation).
  constexpr int64_t kLongestMs = 500;
  std::lock_guard<std::mutex> lock(mutex_);
  bool used = false;
  for (const auto& s : slots_) used = used || s.state != SESSION_SLOT_FREE;
  // With nothing in the pool there is nothing to time out: sleep until work arrives.
  if (!used) return -1;
  // An injected clock can jump without a wake: look at it every tick.
  if (&clock_ != &SessionClock::system()) return kTickMs;
  const struct timeval now = clock_.now();
  const int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
  // The sweep runs once the clock's seconds pass the last sweep by more than 2.
  int64_t wait = (lastClean_ + 3) * 1000 - nowMs;
  // A slot with delay 300 and age 120 asks for 180 ms; the shortest wait wins.
  for (const auto& s : slots_) {
    if (s.state != SESSION_SLOT_QUEUED && s.state != SESSION_SLOT_FINISHED && s.state != SESSION_SLOT_REPLY) continue;
    // Due already but held back (a waiting search, a busy stream): retry at the tick.
    const int64_t left = s.buf.delayTime == 0 ? 0 : int64_t(s.buf.delayTime) - ageMs(s.buf.startTime);
    wait = std::min(wait, left);
  }
  // With the last sweep at second 100 and the clock at 101.4 s, 1600 ms remain and are cut to 500.
  // Overdue or negative waits become 10, which keeps a held-back slot from spinning the loop.
  return std::clamp(wait, kTickMs, kLongestMs);
}

void QXSessionQueue::run() {
  pthread_setname_np(pthread_self(), "qx-session");  // for debuggers and per-thread CPU figures
  while (running_.load()) {
    if (tick()) continue;  // more may be due: look again at once
    const int64_t waitMs = idleWaitMs();
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // Work placed after the last tick has set the flag already, so the sleep is skipped even
    // though waitMs was computed without that work.
    if (!wakePending_ && running_.load()) {
      if (waitMs < 0)
        wakeCv_.wait(lock, [this] { return wakePending_ || !running_.load(); });
      else
        wakeCv_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return wakePending_ || !running_.load(); });
    }
    // Cleared under wakeMutex_ and before the next tick, so whatever set it is already in the pool
    // when that tick looks.
    wakePending_ = false;
  }
  ended_.store(true);
  qx::log(kModule, __func__, "Func(%s) Line(%d) QXSession %p thread exit...", __func__, __LINE__, (void*)this);
}

void QXSessionQueue::onStart() {
  // Set before the transport starts, because replies arriving while running_ is false would be
  // refused.
  running_.store(true);
  ended_.store(false);
  commands_.startTransport();
}

void QXSessionQueue::onStop() {
  // Comes first: from here on new requests and replies are refused, and the waits woken below find
  // their end condition true.
  running_.store(false);
  {
    // A login waiting for the generation switch gives up now.
    std::lock_guard<std::mutex> lock(switchMutex_);
    // running_ is changed without switchMutex_, so taking it here ensures a waiter is either
    // asleep and gets this notification or has yet to test the new value.
    switchCv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakePending_ = true;
  }
  wakeCv_.notify_all();
  commands_.stopTransport();
}
