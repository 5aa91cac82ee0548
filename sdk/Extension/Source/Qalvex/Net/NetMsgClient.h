// The byte transport of one device connection: TCP to a host and port, or a
// P2P session by device UID. An eight-slot queue of outgoing messages is
// written out by the object's own send thread in the order they were queued;
// the receive operations read whole incoming messages of either protocol
// generation. It knows nothing of commands: the session queue hands it
// finished messages.
//
// Threads: the session queue's scheduler calls netMsgSnd; the send thread runs
// run(); the device's receive thread calls the receive operations; connect and
// disconnect come from the device's caller or the scheduler (disconnect also
// from the send thread, through sessionDidLogout). A connect must not overlap
// a receive call: both touch the receive bank.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include "Net/NetMsgReader.h"
#include "oscl/Socket.h"
#include "oscl/Thread.h"

class QXSessionQueueDelegate;

extern "C" {

// One outgoing message as the builders hand it over.
typedef struct NET_MSG_DESC {
  uint64_t reserved;  // 0
  int64_t queueTime;  // time() seconds
  int64_t timeout;    // seconds a queued message may wait (builders pass 4)
  uint64_t capacity;  // builders pass 40000; not read here
  uint64_t length;    // header and body
  uint8_t* data;
} NET_MSG_DESC;

typedef struct NET_SEND_SLOT {
  uint32_t state;  // NET_SLOT_*
  uint64_t reserved;
  int64_t queueTime;
  int64_t timeout;
  uint64_t capacity;
  uint64_t length;
  uint8_t* buffer;
} NET_SEND_SLOT;

}  // extern "C"

static_assert(sizeof(NET_MSG_DESC) == 48, "NET_MSG_DESC is 48 bytes");
static_assert(offsetof(NET_MSG_DESC, queueTime) == 8);
static_assert(offsetof(NET_MSG_DESC, length) == 32);
static_assert(offsetof(NET_MSG_DESC, data) == 40);

enum { NET_SLOT_FREE = 0, NET_SLOT_QUEUED = 1, NET_SLOT_TAKEN = 2 };

// Why a message that netMsgSnd accepted did not reach the connection.
enum class NetSendFailure {
  Stale,       // waited in the queue longer than its time-out
  SendFailed,  // the connection refused the bytes (or was not connected)
  BadLength,   // a length the send thread cannot send
  AfterLogout,  // the connection's logout had already left: nothing may follow it
};

struct NetSendFailureReport {
  int slot;
  uint32_t msgId;      // second header word
  uint32_t msgHandle;  // fourth header word: lets the session queue fail its request at once
  uint64_t length;
  NetSendFailure reason;
};

class NetMsgClient : public oscl::Thread {
 public:
  static constexpr int kSlotCount = 8;
  static constexpr uint32_t kMinMessage = 20;
  static constexpr uint32_t kLargestSlot = 40020;
  // How long a message may wait for room in library A's write queue.
  static constexpr time_t kPtpWriteSeconds = 5;
  static constexpr int kPtpWriteWaitMs = 10;

  NetMsgClient();
  ~NetMsgClient() override;

  void setDelegate(QXSessionQueueDelegate* delegate) { delegate_ = delegate; }
  // Called on the send thread, without any lock of this object, for every
  // accepted message that was dropped or could not be written.
  using SendFailureHandler = std::function<void(const NetSendFailureReport&)>;
  void setSendFailureHandler(SendFailureHandler handler);

  int setVersion(int version);
  int version() const { return version_; }
  // A TCP connection that the device ended counts as gone.
  bool isConnected() const { return isConnected_ && (usePtop_ || !socket_.peerClosed()); }
  time_t getLastRecvTime();
  int setLastRecvTime(time_t t);
  int getPplbCreatedCount() const { return pplbCreated_; }
  int getPplbClosedCount() const { return pplbClosed_; }

  // TCP; timeout in seconds. 0 / -1.
  int netConnect(const char* host, const char* port, uint32_t timeout);
  // P2P by UID: shorter than 20 characters library A, else library B. 0 / -1.
  int netPtpConnect(const char* uid);
  int netDisconnect();

  // Queues a copy of the message: the slot index 0-7, -1 (bad descriptor, a
  // message of 40000 bytes or more, or queue full after three 100 ms waits) or
  // -2 (not ready).
  int netMsgSnd(const NET_MSG_DESC* desc);

  // TCP, generation 1 and 2 headers: 0 when buf holds one whole message; *count
  // carries the bytes already held across calls (set it to 0 after a message).
  int netRecvCmd(uint8_t* buf, uint32_t* count, uint32_t capacity);
  int netRecvCmdV20(uint8_t* buf, uint32_t* count, uint32_t capacity);
  // TCP: waits up to timeoutMs until the connection has something to read
  // or netWakeReceiver was called; false on time-out only. P2P and a closed
  // connection return true at once: their receive does its own waiting.
  bool netWaitForInput(int timeoutMs);
  // Ends a netWaitForInput under way in another thread, or the next one.
  void netWakeReceiver();
  // P2P: 0 when buf holds one whole message; waits at most 4 s per call.
  int netPtpRecvCmd(uint8_t* buf, uint32_t capacity);
  int netPtpRecvCmdV20(uint8_t* buf, uint32_t capacity);

  qx::FramingStats framingStats() const;

  // Test seams: the clock of the queue's time-outs (time() seconds), the
  // per-call limit of the P2P receive, and the socket's silence limit.
  void setClockForTesting(std::function<time_t()> clock);
  void setPtpReceiveLimitMsForTesting(int ms) { ptpLimitMs_ = ms; }
  void setReceiveWaitMsForTesting(int ms) { socket_.setReceiveWaitMs(ms); }
  // Replaces the wait between library A writes while its queue is full.
  void setPtpWriteWaitForTesting(std::function<void()> wait) { ptpWriteWait_ = std::move(wait); }
  int slotState(int slot);
  // True while the send thread sleeps for want of a queued message.
  bool isWaitingForWorkForTesting();

 protected:
  void run() override;
  void onStart() override;
  void onStop() override;

 private:
  class SocketSource;

  time_t now() const;
  // Steps of the send thread, each under the slot mutex.
  int netMsgRcv(NET_SEND_SLOT* taken);
  // Blocks until a slot is queued or the thread shall stop.
  void waitForWork();
  int netMsgPop(int slot);
  int netMsgSndBack(int slot);
  time_t netMsgGetCleanTime();
  int netMsgSetCleanTime(time_t t);
  void netMsgClean(std::vector<NetSendFailureReport>* dropped);
  int netSend(const uint8_t* data, uint64_t size);
  // Waits a little for library A's write queue to drain; false when the
  // send thread shall stop.
  bool waitForPtpQueue();
  void report(const std::vector<NetSendFailureReport>& reports);
  void addStats(const qx::FramingStats& seen);
  int ptpRecv(uint8_t* buf, uint32_t capacity, int generation);
  int ptpConnectA(const char* uid);
  int ptpConnectB(const char* uid);
  void closeLibraryB();

  // Thread state.
  std::atomic<bool> ready_{false};
  std::atomic<bool> exited_{true};
  std::atomic<bool> running_{false};

  std::atomic<int> version_{1};

  std::mutex slotMutex_;  // slots and their queue order, sweep time, ready
  // Signalled when a slot is queued (after its state changed under
  // slotMutex_) and, under slotMutex_, when the thread shall stop.
  std::condition_variable sendWake_;
  // Signalled under slotMutex_ when a slot is freed: netMsgSnd waits for one.
  std::condition_variable slotFreed_;
  time_t cleanTime_ = 0;
  bool waitingForWork_ = false;
  NET_SEND_SLOT slots_[kSlotCount] = {};
  // When each slot was queued: messages leave in that order, whatever slot
  // their length put them in (a preview stop before the next start).
  uint64_t queuedOrder_[kSlotCount] = {};
  uint64_t nextOrder_ = 0;
  std::vector<uint8_t> slotMemory_[kSlotCount];

  qx::RecvBank bank_;  // receive thread only
  qx::FramingStats stats_;
  mutable std::mutex statsMutex_;

  std::atomic<bool> usePtop_{true};
  std::atomic<int> ptopType_{0};  // 1 library A, 0 library B
  char serverString_[83] = {};
  std::atomic<int32_t> sid_{-1};
  std::atomic<int32_t> rlsId_{-1};
  std::atomic<int> pplbClosed_{0};
  std::atomic<int> pplbCreated_{0};
  std::atomic<bool> isConnected_{false};
  // A logout has left on this connection: later messages are dropped. Send
  // thread and connects only.
  std::atomic<bool> loggedOut_{false};
  oscl::StreamSocket socket_;
  int wakeFd_ = -1;  // an eventfd for netWakeReceiver, this object's whole life

  std::mutex recvTimeMutex_;
  time_t lastRecvTime_ = 0;

  std::atomic<QXSessionQueueDelegate*> delegate_{nullptr};
  std::mutex handlerMutex_;
  SendFailureHandler failureHandler_;
  std::function<time_t()> clock_;
  std::atomic<int> ptpLimitMs_{4000};
  std::function<void()> ptpWriteWait_;  // set before start()
};
