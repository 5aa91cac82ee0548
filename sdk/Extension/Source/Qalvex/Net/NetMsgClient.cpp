#include "Net/NetMsgClient.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <new>

#include "Net/P2PUidForm.h"
#include "device/P2PInit.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/QXSessionQueueDelegate.h"
#include "log/QxLog.h"
#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "Net";
constexpr uint32_t kSlotSizes[NetMsgClient::kSlotCount] = {512, 512, 512, 512, 512, 2048, 2048,
                                                           NetMsgClient::kLargestSlot};
constexpr uint32_t kLogoutMsgId = 2;

// Library-B slots reserved by the transports of this process, each with the
// transport whose connect runs into it. A connect that fails frees its slot
// inside the library, so another transport may reserve the same id before
// the first one has returned; the newer claim then wins, and the older
// transport's disconnect no longer stops that slot.
class PplbSlotClaims {
 public:
  static PplbSlotClaims& instance() {
    static PplbSlotClaims claims;
    return claims;
  }
  int32_t claim(const NetMsgClient* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t sid = PPLB_Session_Alloc();
    if (sid >= 0) owners_[sid] = owner;
    return sid;
  }
  void release(const NetMsgClient* owner, int32_t sid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = owners_.find(sid);
    if (it != owners_.end() && it->second == owner) owners_.erase(it);
  }
  // Stops the connects of this owner only; the library is not called back
  // into us, so calling it under the lock is safe.
  int stop(const NetMsgClient* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    int stopped = 0;
    for (const auto& [sid, who] : owners_) {
      if (who != owner) continue;
      PPLB_Connect_Stop_Session(sid);
      ++stopped;
    }
    return stopped;
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, const NetMsgClient*> owners_;
};

}  // namespace

// Feeds the TCP framing from the socket; any byte that arrives counts as traffic.
class NetMsgClient::SocketSource : public qx::MsgByteSource {
 public:
  explicit SocketSource(NetMsgClient& client) : client_(client) {}
  int32_t receive(uint8_t* dst, uint32_t length) override {
    const int32_t n = client_.socket_.receive(dst, length);
    if (n > 0) client_.setLastRecvTime(time(nullptr));
    return n;
  }

 private:
  NetMsgClient& client_;
};

NetMsgClient::NetMsgClient() {
  const time_t t = time(nullptr);
  cleanTime_ = t;
  lastRecvTime_ = t;
  // Without it netWaitForInput does not wait: receives poll as they did.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  try {
    for (int i = 0; i < kSlotCount; ++i) {
      slotMemory_[i].assign(kSlotSizes[i], 0);
      slots_[i].capacity = kSlotSizes[i];
      slots_[i].buffer = slotMemory_[i].data();
    }
    ready_ = true;
  } catch (const std::bad_alloc&) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. ", __func__, __LINE__);
  }
}

NetMsgClient::~NetMsgClient() {
  // The send thread reads the slots: it ends before they go.
  stop();
  {
    std::lock_guard<std::mutex> lock(slotMutex_);
    ready_ = false;
    int unsent = 0;
    for (NET_SEND_SLOT& s : slots_) {
      if (s.state != NET_SLOT_FREE) ++unsent;
      s = NET_SEND_SLOT{};
    }
    if (unsent) qx::log(kModule, "~NetMsgClient", "%d queued message(s) not sent at close", unsent);
  }
  if (usePtop_ && ptopType_ == 0 && (sid_ >= 0 || rlsId_ >= 0)) {
    closeLibraryB();
    qx::log(kModule, "~NetMsgClient", "Func(%s) PPLB_session_Close cre=%d,close=%d", "~NetMsgClient",
            int(pplbCreated_), int(pplbClosed_));
  }
  // A library-A session still open goes too, or the library keeps it for good.
  if (usePtop_ && ptopType_ == 1) {
    const int32_t sid = sid_.exchange(-1);
    if (sid >= 0) {
      QXP2P_ForceClose(sid);
      qx::log(kModule, "~NetMsgClient", "Func(%s) QXP2P_ForceClose sid=%d", "~NetMsgClient", int(sid));
    }
  }
  socket_.close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void NetMsgClient::setSendFailureHandler(SendFailureHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  failureHandler_ = std::move(handler);
}

void NetMsgClient::setClockForTesting(std::function<time_t()> clock) { clock_ = std::move(clock); }

time_t NetMsgClient::now() const { return clock_ ? clock_() : time(nullptr); }

int NetMsgClient::setVersion(int version) {
  version_ = version;
  return 0;
}

time_t NetMsgClient::getLastRecvTime() {
  std::lock_guard<std::mutex> lock(recvTimeMutex_);
  return lastRecvTime_;
}

int NetMsgClient::setLastRecvTime(time_t t) {
  std::lock_guard<std::mutex> lock(recvTimeMutex_);
  lastRecvTime_ = t;
  return 0;
}

qx::FramingStats NetMsgClient::framingStats() const {
  std::lock_guard<std::mutex> lock(statsMutex_);
  return stats_;
}

void NetMsgClient::addStats(const qx::FramingStats& seen) {
  if (seen.skippedBytes == 0 && seen.droppedMessages == 0) return;
  std::lock_guard<std::mutex> lock(statsMutex_);
  stats_.skippedBytes += seen.skippedBytes;
  stats_.droppedMessages += seen.droppedMessages;
  if (seen.droppedMessages) qx::log(kModule, "netRecv", "%llu message(s) too large for the buffer skipped",
                                    static_cast<unsigned long long>(seen.droppedMessages));
}

int NetMsgClient::slotState(int slot) {
  if (slot < 0 || slot >= kSlotCount) return -1;
  std::lock_guard<std::mutex> lock(slotMutex_);
  return int(slots_[slot].state);
}

bool NetMsgClient::isWaitingForWorkForTesting() {
  std::lock_guard<std::mutex> lock(slotMutex_);
  return waitingForWork_;
}

// ---- Connections ----

int NetMsgClient::netConnect(const char* host, const char* port, uint32_t timeout) {
  if (host == nullptr || port == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) host(%p) serv(%p). ", __func__, __LINE__,
            static_cast<const void*>(host), static_cast<const void*>(port));
    return -1;
  }
  version_ = 1;
  usePtop_ = false;
  isConnected_ = false;
  loggedOut_ = false;
  socket_.close();
  if (socket_.connect(host, port, int32_t(timeout)) != 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. ", __func__, __LINE__);
    return -1;
  }
  socket_.setReceiveTimeout(int32_t(timeout));
  socket_.setSendTimeout(int32_t(timeout));
  isConnected_ = true;
  return 0;
}

int NetMsgClient::netPtpConnect(const char* uid) {
  if (uid == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. ", __func__, __LINE__);
    return -1;
  }
  version_ = 1;
  usePtop_ = true;
  isConnected_ = false;
  loggedOut_ = false;
  const bool libraryA = std::strlen(uid) < qx::kLibraryAUidLimit;
  ptopType_ = libraryA ? 1 : 0;
  const int r = libraryA ? ptpConnectA(uid) : ptpConnectB(uid);
  if (r != 0) return -1;
  if (!bank_.allocate()) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. ", __func__, __LINE__);
    return -1;
  }
  isConnected_ = true;
  return 0;
}

int NetMsgClient::ptpConnectA(const char* uid) {
  const std::string list = qx::p2pServerList();
  std::memset(serverString_, 0, sizeof serverString_);
  std::memcpy(serverString_, list.data(), std::min(list.size(), sizeof serverString_ - 1));
  if (qx::p2pEnsureLibraryA() < 0) {
    qx::log(kModule, __func__, "QXP2P_Initialize failed, _sid=%d", int(sid_));
    return -1;
  }
  const int32_t sid = QXP2P_ConnectByServer(uid, 1, 0, serverString_);
  if (sid < 0) {
    qx::log(kModule, __func__, "QXP2P_ConnectByServer failed, _sid=%d", sid);
    return -1;
  }
  sid_ = sid;
  qx::log(kModule, __func__, "QXP2P_ConnectByServer ok _sid=%d", sid);
  return 0;
}

void NetMsgClient::closeLibraryB() {
  const int32_t sid = sid_.exchange(-1);
  if (sid >= 0) {
    PPLB_Session_Close(sid);
    ++pplbClosed_;
  }
  const int32_t rls = rlsId_.exchange(-1);
  if (rls >= 0) RLS_Destroy(rls);
}

int NetMsgClient::ptpConnectB(const char* uid) {
  if (sid_ >= 0) {
    PPLB_Session_Close(sid_.exchange(-1));
    ++pplbClosed_;
    qx::log(kModule, __func__, "PPLB_session_Close cre=%d,close=%d", int(pplbCreated_), int(pplbClosed_));
  }
  const int32_t rls = rlsId_.exchange(-1);
  if (rls >= 0) RLS_Destroy(rls);
  PPLB_Set_Max_Session_Count(32);
  // Failures here are logged and the connect goes on: the library may have
  // been initialised by another path.
  if (const int32_t r = qx::p2pEnsureLibraryB(); r == 0) {
    qx::log(kModule, __func__, "PPLB_Initialize2 ok");
  } else {
    qx::log(kModule, __func__, "PPLB_Initialize2 failed,ret=%d", r);
  }
  if (const int32_t r = qx::p2pEnsureReliableStreams(); r >= 0) {
    qx::log(kModule, __func__, "RLS_Initialize ok,ret=%d", r);
  } else {
    qx::log(kModule, __func__, "RLS_Initialize failed, ret=%d", r);
  }
  // A connect into a slot of its own: only this transport's disconnect
  // stops it, and it need not wait for other devices' connects.
  const int32_t slot = PplbSlotClaims::instance().claim(this);
  if (slot < 0) {
    qx::log(kModule, __func__, "PPLB_Session_Alloc failed, sid=%d,cre=%d,close=%d", slot, int(pplbCreated_),
            int(pplbClosed_));
    return -1;
  }
  const int32_t sid = PPLB_Connect_ByUID_Session(uid, slot);
  PplbSlotClaims::instance().release(this, slot);
  if (sid < 0) {
    qx::log(kModule, __func__, "PPLB_Connect_ByUID failed, sid=%d,cre=%d,close=%d", sid, int(pplbCreated_),
            int(pplbClosed_));
    return -1;
  }
  sid_ = sid;
  ++pplbCreated_;
  const int32_t stream = RLS_Create(sid, 30000, 0);
  if (stream < 0) {
    qx::log(kModule, __func__, "RLS_Create failed, rls_id=%d", stream);
    return -1;
  }
  rlsId_ = stream;
  return 0;
}

int NetMsgClient::netDisconnect() {
  qx::log(kModule, __func__, "Func(%s) Line(%d) _usePtop(%d) _ptopType(%d) _sid(%d) _rls_id(%d). ", __func__,
          __LINE__, int(usePtop_.load()), int(ptopType_), int(sid_), int(rlsId_));
  if (!usePtop_) {
    socket_.close();
  } else if (ptopType_ == 1) {
    const int32_t sid = sid_.exchange(-1);
    if (sid >= 0) {
      // Give queued bytes a moment to leave before the session goes.
      uint32_t unsent = 0;
      for (int i = 0; i < 3 && QXP2P_Buffer_Check(sid, 0, &unsent, nullptr) == 0 && unsent > 0; ++i) {
        oscl::sleepMs(100);
      }
      QXP2P_ForceClose(sid);
    }
  } else {
    const int32_t sid = sid_.exchange(-1);
    if (sid >= 0) {
      PPLB_Session_Close(sid);
      ++pplbClosed_;
      qx::log(kModule, __func__, "netMsgClient=%p,PPLB_Session_Close cre=%d,close=%d", static_cast<void*>(this),
              int(pplbCreated_), int(pplbClosed_));
    }
    // Only this transport's own connect: another device's must go on.
    PplbSlotClaims::instance().stop(this);
    const int32_t rls = rlsId_.exchange(-1);
    if (rls >= 0) RLS_Destroy(rls);
  }
  isConnected_ = false;
  return 0;
}

// ---- Send queue ----

int NetMsgClient::netMsgSnd(const NET_MSG_DESC* desc) {
  if (desc == nullptr || desc->length < kMinMessage || desc->data == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) type(%d)", __func__, __LINE__, -1);
    return -1;
  }
  // Such a message could never be sent: refuse it now instead of letting it age out.
  if (desc->length >= QX_NET_MSG_REQUEST_LIMIT) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) type(%d) length(%llu)", __func__, __LINE__, -1,
            static_cast<unsigned long long>(desc->length));
    return -1;
  }
  std::unique_lock<std::mutex> lock(slotMutex_);
  for (int round = 0; round < 3; ++round) {
    {
      if (!ready_) return -2;
      for (int i = 0; i < kSlotCount; ++i) {
        NET_SEND_SLOT& s = slots_[i];
        if (s.state != NET_SLOT_FREE || s.capacity < desc->length) continue;
        std::memcpy(s.buffer, desc->data, size_t(desc->length));
        s.reserved = desc->reserved;
        s.queueTime = desc->queueTime;
        s.timeout = desc->timeout;
        s.length = desc->length;
        s.state = NET_SLOT_QUEUED;
        queuedOrder_[i] = ++nextOrder_;
        // Woken after the unlock, so the send thread does not wake only to
        // wait for this lock.
        lock.unlock();
        sendWake_.notify_one();
        return i;
      }
    }
    // Three rounds of at most 100 ms, each ended early when the send thread frees a slot.
    slotFreed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
  return -1;
}

int NetMsgClient::netMsgRcv(NET_SEND_SLOT* taken) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  if (!ready_) return -1;
  // The oldest queued message: going round the slots would let a later
  // message in a lower slot (a short one, or one queued after a slot was
  // freed) leave before an earlier one.
  int oldest = -1;
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots_[i].state != NET_SLOT_QUEUED) continue;
    if (oldest < 0 || queuedOrder_[i] < queuedOrder_[oldest]) oldest = i;
  }
  if (oldest < 0) return -1;
  slots_[oldest].state = NET_SLOT_TAKEN;
  *taken = slots_[oldest];
  return oldest;
}

int NetMsgClient::netMsgPop(int slot) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  if (!ready_ || slot < 0 || slot >= kSlotCount) return -1;
  NET_SEND_SLOT& s = slots_[slot];
  s.state = NET_SLOT_FREE;
  s.reserved = 0;
  s.queueTime = 0;
  s.timeout = 0;
  s.length = 0;
  slotFreed_.notify_all();
  return 0;
}

int NetMsgClient::netMsgSndBack(int slot) {
  {
    std::lock_guard<std::mutex> lock(slotMutex_);
    if (!ready_ || slot < 0 || slot >= kSlotCount) return -1;
    slots_[slot].state = NET_SLOT_QUEUED;
  }
  sendWake_.notify_one();
  return 0;
}

void NetMsgClient::waitForWork() {
  std::unique_lock<std::mutex> lock(slotMutex_);
  // Only queued slots can go stale, so with none the sweep has nothing to do
  // either: sleep until netMsgSnd or onStop.
  sendWake_.wait(lock, [this] {
    bool go = !running_;
    if (!go && ready_) {
      for (const NET_SEND_SLOT& s : slots_)
        if (s.state == NET_SLOT_QUEUED) go = true;
    }
    waitingForWork_ = !go;
    return go;
  });
}

time_t NetMsgClient::netMsgGetCleanTime() {
  std::lock_guard<std::mutex> lock(slotMutex_);
  return ready_ ? cleanTime_ : time_t(-1);
}

int NetMsgClient::netMsgSetCleanTime(time_t t) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  if (!ready_) return -1;
  cleanTime_ = t;
  return 0;
}

void NetMsgClient::netMsgClean(std::vector<NetSendFailureReport>* dropped) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  if (!ready_) return;
  const time_t t = now();
  for (int i = 0; i < kSlotCount; ++i) {
    NET_SEND_SLOT& s = slots_[i];
    // Only queued slots: the sweep runs on the send thread between sends.
    if (s.state != NET_SLOT_QUEUED) continue;
    const int64_t age = int64_t(t) - s.queueTime;
    if (age <= s.timeout) continue;
    qx::log(kModule, __func__, "Func(%s) Line(%d) type(%d) messageid(%d) timeout(%ld)", __func__, __LINE__, i,
            int(qx::getLE32(s.buffer + 4)), long(age));
    dropped->push_back({i, qx::getLE32(s.buffer + 4), qx::getLE32(s.buffer + 12), s.length, NetSendFailure::Stale});
    std::memset(s.buffer, 0, size_t(s.capacity));
    s.state = NET_SLOT_FREE;
    slotFreed_.notify_all();
    s.reserved = 0;
    s.queueTime = 0;
    s.timeout = 0;
    s.length = 0;
  }
}

void NetMsgClient::report(const std::vector<NetSendFailureReport>& reports) {
  if (reports.empty()) return;
  SendFailureHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler = failureHandler_;
  }
  for (const NetSendFailureReport& r : reports) {
    if (handler) handler(r);
  }
}

int NetMsgClient::netSend(const uint8_t* data, uint64_t size) {
  if (data == nullptr || size < 1 || size > QX_NET_MSG_REQUEST_LIMIT || !isConnected_) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed pBuf(%p) sendSize(%d) _isConnected(%d)", __func__,
            __LINE__, static_cast<const void*>(data), int(size), int(isConnected_.load()));
    return -1;
  }
  const int32_t n = int32_t(size);
  if (!usePtop_) return socket_.send(data, uint32_t(n)) == n ? 0 : -1;
  if (ptopType_ == 1) {
    const int32_t sid = sid_;
    if (sid < 0) return -1;
    // The library takes only what its bounded write queue holds: the rest
    // is written as the queue drains, or the message fails at the deadline.
    // A short acceptance must never pass for a sent message.
    const time_t deadline = now() + kPtpWriteSeconds;
    int32_t done = 0;
    while (done < n) {
      const int32_t w = QXP2P_Write(sid, 0, data + done, n - done);
      if (w < 0) return -1;
      if (w > 0) {
        done += w;
        continue;
      }
      if (now() >= deadline || !waitForPtpQueue()) {
        qx::log(kModule, __func__, "Func(%s) Line(%d) write queue stayed full, %d of %d bytes sent", __func__,
                __LINE__, int(done), int(n));
        return -1;
      }
    }
    return 0;
  }
  const int32_t rls = rlsId_;
  if (rls < 0) return -1;
  return RLS_Write(rls, data, n) == n ? 0 : -1;
}

bool NetMsgClient::waitForPtpQueue() {
  std::unique_lock<std::mutex> lock(slotMutex_);
  if (ptpWriteWait_) {
    lock.unlock();
    ptpWriteWait_();
    lock.lock();
  } else {
    // onStop wakes this at once; a queued message only makes it retry early.
    sendWake_.wait_for(lock, std::chrono::milliseconds(kPtpWriteWaitMs));
  }
  return running_;
}

void NetMsgClient::onStart() {
  running_ = true;
  exited_ = false;
}

void NetMsgClient::onStop() {
  // Under the slot mutex, so a send thread about to wait cannot miss it.
  std::lock_guard<std::mutex> lock(slotMutex_);
  running_ = false;
  sendWake_.notify_all();
}

void NetMsgClient::run() {
  pthread_setname_np(pthread_self(), "qx-send");  // for debuggers and per-thread CPU figures
  qx::log(kModule, __func__, "Func(%s) Line(%d) NetMsgClient %p send thread start...", __func__, __LINE__,
          static_cast<void*>(this));
  // Without slots nothing is ever queued: waitForWork then sleeps until onStop.
  while (running_) {
    std::vector<NetSendFailureReport> failures;
    const time_t sweep = netMsgGetCleanTime();
    const time_t t = now();
    if (sweep > 0 && t > sweep + 2) {
      netMsgClean(&failures);
      netMsgSetCleanTime(t);
    }
    NET_SEND_SLOT taken{};
    const int slot = netMsgRcv(&taken);
    if (slot >= 0) {
      const uint32_t msgId = qx::getLE32(taken.buffer + 4);
      const uint32_t msgHandle = qx::getLE32(taken.buffer + 12);
      if (taken.length < kMinMessage || taken.length >= QX_NET_MSG_REQUEST_LIMIT) {
        QX_LOG_FAIL(kModule);
        netMsgPop(slot);
        failures.push_back({slot, msgId, msgHandle, taken.length, NetSendFailure::BadLength});
      } else if (loggedOut_) {
        // The device ended the session with the logout and would refuse this.
        qx::log(kModule, __func__, "Func(%s) Line(%d) messageid(%d) after the logout dropped", __func__, __LINE__,
                int(msgId));
        netMsgPop(slot);
        failures.push_back({slot, msgId, msgHandle, taken.length, NetSendFailure::AfterLogout});
      } else {
        const int sent = netSend(taken.buffer, taken.length);
        netMsgPop(slot);
        if (sent != 0) failures.push_back({slot, msgId, msgHandle, taken.length, NetSendFailure::SendFailed});
        if (msgId == kLogoutMsgId) {
          loggedOut_ = true;
          if (QXSessionQueueDelegate* d = delegate_.load()) d->sessionDidLogout();
        }
      }
    }
    report(failures);
    // More may be queued: look again at once, else wait for work.
    if (slot < 0) waitForWork();
  }
  exited_ = true;
  qx::log(kModule, __func__, "Func(%s) Line(%d) NetMsgClient %p send thread exit...", __func__, __LINE__,
          static_cast<void*>(this));
}

// ---- Receive ----

int NetMsgClient::netRecvCmd(uint8_t* buf, uint32_t* count, uint32_t capacity) {
  if (buf == nullptr || count == nullptr || capacity < QX_NET_MSG_HEADER_SIZE_V10 || usePtop_) return -1;
  SocketSource source(*this);
  qx::FramingStats seen;
  const int r = qx::readStreamMessage(source, buf, count, capacity, QX_NET_MSG_HEADER_SIZE_V10, &seen);
  addStats(seen);
  return r;
}

int NetMsgClient::netRecvCmdV20(uint8_t* buf, uint32_t* count, uint32_t capacity) {
  if (buf == nullptr || count == nullptr || capacity < QX_NET_MSG_HEADER_SIZE_V20 || usePtop_) return -1;
  SocketSource source(*this);
  qx::FramingStats seen;
  const int r = qx::readStreamMessage(source, buf, count, capacity, QX_NET_MSG_HEADER_SIZE_V20, &seen);
  addStats(seen);
  return r;
}

bool NetMsgClient::netWaitForInput(int timeoutMs) {
  if (usePtop_ || wakeFd_ < 0 || !isConnected()) return true;
  const int r = socket_.waitReadable(timeoutMs, wakeFd_);
  if (r == oscl::StreamSocket::kWoken) {
    uint64_t count = 0;
    if (::read(wakeFd_, &count, sizeof count) < 0) {
      // Already drained by an earlier wake: nothing to do.
    }
  }
  return r != 0;
}

void NetMsgClient::netWakeReceiver() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is full: the reader is woken already.
  }
}

int NetMsgClient::netPtpRecvCmd(uint8_t* buf, uint32_t capacity) { return ptpRecv(buf, capacity, 1); }

int NetMsgClient::netPtpRecvCmdV20(uint8_t* buf, uint32_t capacity) { return ptpRecv(buf, capacity, 2); }

int NetMsgClient::ptpRecv(uint8_t* buf, uint32_t capacity, int generation) {
  const size_t head = qx::netMsgHeaderSize(generation);
  if (capacity < head || buf == nullptr || !usePtop_) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed, _useptop(%d)", __func__, __LINE__, int(usePtop_.load()));
    return -1;
  }
  if (!running_ || !bank_.allocated()) return -1;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(ptpLimitMs_.load());
  // Each operation serves only the generation it frames.
  auto sameGeneration = [&] { return generation == 2 ? version_ == 2 : version_ != 2; };
  while (running_ && sameGeneration()) {
    if (std::chrono::steady_clock::now() - start > limit) return -1;
    uint32_t length = 0;
    qx::FramingStats seen;
    const int taken = bank_.take(buf, capacity, head, &length, &seen);
    addStats(seen);
    if (taken == 1) return 0;
    if (taken < 0) return -1;

    const uint32_t room = bank_.prepareRoom(head);
    if (room < QX_NET_MSG_REQUEST_LIMIT + head) {
      qx::log(kModule, __func__, "error, _bankwritepos=%d,recv_bank_buf_len=%d,net_buf_size=%d",
              int(bank_.writePos()), int(qx::RecvBank::kSize), int(QX_NET_MSG_REQUEST_LIMIT));
    }
    if (room == 0) return -1;
    uint32_t got = 0;
    if (ptopType_ == 1) {
      uint32_t available = 0;
      if (QXP2P_Buffer_Check(sid_, 0, nullptr, &available) < 0) return -1;
      if (available == 0) {
        // Wait inside the library for the first byte, at most 100 ms; the rest
        // of what arrives is taken by the next round.
        uint32_t one = 1;
        const int32_t r = QXP2P_Read(sid_, 0, bank_.writePtr(), &one, 100);
        if (r != 0 && r != QXP2P_ERR_TIMEOUT) return -1;
        if (one > 0) {
          setLastRecvTime(time(nullptr));
          bank_.commit(one < room ? one : room);
        }
        continue;
      }
      uint32_t n = available < room ? available : room;
      const int32_t r = QXP2P_Read(sid_, 0, bank_.writePtr(), &n, 1000);
      if (r != 0 && r != QXP2P_ERR_TIMEOUT) return -1;
      got = n < room ? n : room;
    } else {
      const int32_t r = RLS_Read(rlsId_, bank_.writePtr(), int32_t(room), 1000);
      if (r < 0) return -1;
      got = uint32_t(r) < room ? uint32_t(r) : room;
    }
    // Only bytes count as traffic, so a silent session is seen as lost.
    if (got > 0) {
      setLastRecvTime(time(nullptr));
      bank_.commit(got);
    }
  }
  return -1;
}
