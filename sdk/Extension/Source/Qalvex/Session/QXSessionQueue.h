// The per-device command queue: a fixed pool of request slots, the merge rule
// for stream starts and stops, the scheduler thread that sends requests in
// class order and, within a class, in the order they came, matches replies,
// times requests out and reports their results.
//
// Threads: QXSessionSnd from any thread; QXSessionResponsed and the receive
// pass-throughs from the device's receive thread; builders, reply processing,
// the delegate and the event callback on the scheduler thread, never under the
// pool lock, so a callback may queue the next request at once.
//
// Slot ownership: a slot's state changes only under the pool lock. Other
// threads touch only free, queued and awaiting slots (failAwaitingRequest and
// connectionLost finish awaiting ones). A slot the scheduler is working on is
// taken first, under the lock: a due request while its builder runs, and the
// awaiting request a reply matched while the reply is processed. Until the
// scheduler sets its next state, no other thread writes it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"
#include "oscl/Thread.h"
#include "Session/QXSessionQueueDelegate.h"
#include "Session/SessionBuf.h"
#include "Session/SessionClock.h"
#include "Session/SessionCommandSet.h"

class QXSessionQueue : public oscl::Thread {
 public:
  static constexpr int kSlotCount = 178;
  static constexpr uint64_t kMaxRequest = 40020;  // request data at or above this are refused
  // How long a reply may wait for a free slot in a full pool.
  static constexpr int kReplyWaitMs = 120;

  // Processes a reply for the request awaiting it: writes the result record and
  // request->result, and returns the request's next state (SESSION_SLOT_QUEUED
  // for its next step, SESSION_SLOT_FINISHED when done).
  using ReplyProc = std::function<uint32_t(QXSessionQueue& queue, SESSION_BUF* request, const SESSION_BUF* reply)>;
  // Handles a finished record search page; 0 means another page was asked for.
  using SearchProc = std::function<int(QXSessionQueue& queue, SESSION_BUF* slot)>;

  // commands and clock must outlive the queue.
  explicit QXSessionQueue(SessionCommandSet& commands, const SessionClock& clock = SessionClock::system());
  ~QXSessionQueue() override;
  QXSessionQueue(const QXSessionQueue&) = delete;
  QXSessionQueue& operator=(const QXSessionQueue&) = delete;

  // Request entry (any thread). 0 queued, merged or dropped by the merge rule;
  // -1 refused; -2 pool not ready.
  int QXSessionSnd(const SESSION_BUF* request);
  // The same; *cancelled tells whether the request only cancelled a queued
  // one of the same stream (a start that met a stop not yet sent, or the reverse).
  int QXSessionSnd(const SESSION_BUF* request, bool* cancelled);
  // A received message (header and body) becomes a reply slot; 0 or -1.
  int QXSessionResponsed(const uint8_t* message, uint32_t length);
  int QXSessionSndByRsp(const SESSION_BUF* reply);
  int QXSessionPop(int index);
  int QXSessionFindIndexByHandle(int skipIndex, uint32_t msgHandle);
  // The message of an awaiting request never left: finish it as failed now
  // instead of at its time-out.
  void failAwaitingRequest(uint32_t msgHandle);
  // The connection ended under the queue: the login flag goes, a login under
  // way fails at once.
  void connectionLost();

  // Pass-throughs to the link's connection.
  int QXSessionConnect(const char* host, const char* port, uint32_t timeoutSec);
  int QXSessionPtpConnect(const char* uid);
  int QXSessionDisconnect();
  // One message for the device's receive thread, framed by the current generation.
  int QXSessionRcvCmd(uint8_t* buffer, uint32_t* buffered, uint32_t capacity);
  int QXSessionPtpRcvCmd(uint8_t* buffer, uint32_t capacity);
  time_t QXSessionGetRecvTime() { return commands_.lastRecvTime(); }
  int QXSessionSetRecvTime(time_t seconds);
  // Receive thread: waits up to timeoutMs for something to receive, or for
  // QXSessionWakeReceiver or a generation switch; false on time-out.
  bool QXSessionWaitForInput(int timeoutMs);
  void QXSessionWakeReceiver() { commands_.wakeReceiver(); }
  SessionCommandSet& link() { return commands_; }

  void QXSessionSetCallBack(DeviceStatusCallbackFn callback, void* context);
  // Reports an event through the session callback (the search pages report themselves).
  void QXSessionReport(const DEVICE_STATUS_DESC& event) const {
    if (callback_) callback_(callbackContext_, event);
  }
  void QXSessionSetDelegate(QXSessionQueueDelegate* delegate);
  QXSessionQueueDelegate* delegate() const { return delegate_; }
  void setReplyProc(ReplyProc proc);
  void setSearchProc(SearchProc proc);

  int QXSessionGetNetVersion() const { return netVersion_.load(); }
  int QXSessionSetNetVersion(int version);
  bool isLoggedIn() const { return loggedIn_.load(); }
  void setLoggedIn(bool v) { loggedIn_.store(v); }
  bool versionSwitchWait() const { return versionSwitchWait_.load(); }
  void setVersionSwitchWait(bool v);
  // Waits until the receive path clears the version-switch flag: true, or
  // false after ms or once the queue stops (the flag is cleared then).
  bool waitVersionSwitch(int64_t ms);
  int videoStandard() const { return videoStandard_.load(); }
  void setVideoStandard(int v) { videoStandard_.store(v); }

  struct timeval QXSessionGetCurTime() const { return clock_.now(); }
  int64_t QXSessionGetCleanTime();
  int QXSessionSetCleanTime(int64_t seconds);

  bool ready() const { return ready_; }
  bool running() const { return running_.load(); }
  bool ended() const { return ended_.load(); }

  // One scheduler round without sleeping: the unit of run(), public so that
  // tests can drive the scheduler on their own thread with a fake clock.
  // Returns true when a slot was handled.
  bool tick();
  // Sets the running flag without a thread, for tests driving tick().
  void setRunningForTest(bool v) { running_.store(v); }

  // Snapshot of one slot for tests and diagnostics (copy, taken under the lock;
  // of a slot the scheduler has taken, only its state, class, handles and command).
  SESSION_SLOT slotSnapshot(int index);
  int usedSlots();

 protected:
  void run() override;
  void onStart() override;
  void onStop() override;

 private:
  struct Due {
    int index;
    uint32_t state;
  };

  int QXSessionRcv();
  // The request awaiting the reply in replyIndex, taken for the scheduler; -1 when none.
  int claimAwaitingRequest(int replyIndex, uint32_t msgHandle);
  int QXSessionCmdProc(SESSION_BUF* slot);
  int QXSessionCallBackDispatch(SESSION_BUF* slot);
  int QXSessionSetNextCmdDelayTime(int index);
  void QXSessionClean();
  uint32_t defaultReplyProc(SESSION_BUF* request, const SESSION_BUF* reply);

  // The buffer of slot index, made now if it has none; false when there
  // was no memory for it.
  bool slotBufferLocked(int index);
  void popLocked(int index);
  void setState(int index, uint32_t state);
  int64_t ageMs(const struct timeval& start) const;
  bool slotDueLocked(int index);
  // How long the scheduler may sleep when a tick found nothing due: -1 with an
  // empty pool (until woken), else until the next delay or sweep falls due.
  int64_t idleWaitMs();
  void wake();

  SessionCommandSet& commands_;
  const SessionClock& clock_;

  std::mutex mutex_;  // the pool and the queue state
  std::condition_variable slotFreed_;  // with mutex_: a reply waiting for room
  std::array<SESSION_SLOT, kSlotCount> slots_{};
  // Each slot's buffer, made (zeroed) when the slot is first taken: a login
  // uses a few slots of the pool, and devices that never connect none.
  std::array<std::unique_ptr<uint8_t[]>, kSlotCount> buffers_;
  bool ready_ = false;
  uint32_t sequence_ = 0;
  bool searching_ = false;
  int64_t lastClean_ = 0;
  // Arrival order and command class of each slot's request, for the scheduler.
  std::array<uint64_t, kSlotCount> order_{};
  std::array<uint8_t, kSlotCount> rank_{};
  uint64_t nextOrder_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{true};
  std::atomic<int> netVersion_{0};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> versionSwitchWait_{false};
  std::atomic<int> videoStandard_{0};

  // Callback targets are set before the thread starts and read on it.
  DeviceStatusCallbackFn callback_ = nullptr;
  void* callbackContext_ = nullptr;
  QXSessionQueueDelegate* delegate_ = nullptr;
  ReplyProc replyProc_;
  SearchProc searchProc_;

  std::mutex switchMutex_;
  std::condition_variable switchCv_;

  // Wakes the scheduler as soon as work arrives.
  std::mutex wakeMutex_;
  std::condition_variable wakeCv_;
  bool wakePending_ = false;
};
