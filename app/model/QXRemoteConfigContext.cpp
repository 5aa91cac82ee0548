/*
 * Runs one remote read or write at a time and settles how it ends: by the device's answer, a
 * failed send or a deadline. A call goes to the state object for the current status; idle states
 * pass requests on to start(), busy ones refuse them and pass completions to finish(). All three
 * endings compete for one atomic word holding request generation and status, so just one of them
 * takes effect for a request. That word lives in a shared block that scheduled deadlines keep
 * alive, so a deadline can still run after the context is gone.
 */
#include "QXRemoteConfigContext.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <thread>

#include "QXModelLog.h"

namespace {

using namespace std::chrono_literals;

// The state word: request generation above bit 16, bit 8 set while the end
// of that request is being carried out (status still busy), status below.
constexpr uint64_t kClaimed = 1u << 8;
// Generation 3 with status 1 (reading) gives 0x30001, and 0x30101 once its end is claimed. The
// generation is what lets an old deadline see that the word now belongs to a later request.
uint64_t makeWord(uint64_t generation, QXRemoteConfigStatus s) { return generation << 16 | uint64_t(s); }
uint64_t generationOf(uint64_t w) { return w >> 16; }
// The mask drops the claim bit, so a request whose end is being carried out still reads as busy
// and start() refuses a new one.
QXRemoteConfigStatus statusOf(uint64_t w) { return QXRemoteConfigStatus(w & 0xFF); }
bool isBusy(QXRemoteConfigStatus s) {
  return s == QXRemoteConfigStatusReading || s == QXRemoteConfigStatusWriting;
}

// The real timer: one thread that runs due deadlines itself (they only
// swap a word and tell the owner).
class WatchThreadTimer : public QXRemoteConfigTimer {
 public:
  WatchThreadTimer() : thread_([this] { loop(); }) {}
  // May be called from any thread, also from a running callback, as the loop holds no lock while
  // it runs one. The wake-up makes the loop look again, since the new entry may be due before the
  // one it waits for.
  void schedule(std::chrono::milliseconds delay, std::function<void()> poll) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back({std::chrono::steady_clock::now() + delay, order_++, std::move(poll)});
    }
    wake_.notify_one();
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t order;
    std::function<void()> poll;
  };
  void loop() {
    pthread_setname_np(pthread_self(), "config-watch");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      // Equal times fall back to the order of scheduling, so callbacks due together run first
      // come, first served.
      auto first = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      // The wait gives up the lock, and a push_back meanwhile may move the entries, which would
      // leave the iterator and a reference into the entry dangling.
      const auto due = first->due;  // the list may grow while we wait
      if (due > std::chrono::steady_clock::now()) {
        // After each wait the search starts over, so a spurious wake-up or an earlier new entry
        // needs no special case.
        wake_.wait_until(lock, due);
        continue;
      }
      // Taken out of the list before the lock is released, so each entry runs once and the
      // callback is free to schedule more. Callbacks run one after another here: a slow one holds
      // up those behind it.
      std::function<void()> poll = std::move(first->poll);
      entries_.erase(first);
      lock.unlock();
      poll();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;
  uint64_t order_ = 0;
  // Declared last on purpose: members are built in this order, and the thread starts using the
  // mutex, the condition and the list as soon as it exists.
  std::thread thread_;
};

std::mutex gTimerMutex;
// Null means the real timer is used.
std::shared_ptr<QXRemoteConfigTimer> gTimer;

}  // namespace

std::shared_ptr<QXRemoteConfigTimer> QXRemoteConfigTimer::current() {
  // Lives to the end of the process: its thread never stops and is never joined.
  static auto* real = new std::shared_ptr<QXRemoteConfigTimer>(std::make_shared<WatchThreadTimer>());
  std::lock_guard<std::mutex> lock(gTimerMutex);
  // Returned as a shared pointer, so the caller's timer stays alive even if setCurrent() replaces
  // it meanwhile. The real timer and its thread are created at the first call even when a
  // replacement is set.
  return gTimer ? gTimer : *real;
}

// Null brings back the real timer. Deadlines already scheduled stay with the timer that took them.
void QXRemoteConfigTimer::setCurrent(std::shared_ptr<QXRemoteConfigTimer> timer) {
  std::lock_guard<std::mutex> lock(gTimerMutex);
  gTimer = std::move(timer);
}

// Counts time from its own clock, which moves only in advance(); scheduled_ goes on counting
// entries that have since run, while pending() counts those still waiting.
void QXManualRemoteConfigTimer::schedule(std::chrono::milliseconds delay, std::function<void()> poll) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({now_ + delay, order_++, std::move(poll)});
  ++scheduled_;
}

// Steps the clock from one due entry to the next and runs each on the calling thread. From 0,
// advancing 10 s with an entry due at 5 s runs it with now() at 5 s; if it schedules 3 s more,
// that one runs at 8 s in the same call, while one 6 s later stays pending.
void QXManualRemoteConfigTimer::advance(std::chrono::milliseconds by) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto target = now_ + by;
  for (;;) {
    auto first = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (first == entries_.end() || first->due > target) break;
    // The maximum keeps the clock from going back for an entry whose due time already lies behind
    // it.
    now_ = std::max(now_, first->due);
    std::function<void()> poll = std::move(first->poll);
    entries_.erase(first);
    // Unlocked for the call, because a callback may use schedule() or now(), which take the same
    // mutex.
    lock.unlock();
    poll();
    lock.lock();
  }
  now_ = target;
}

size_t QXManualRemoteConfigTimer::scheduledCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scheduled_;
}

size_t QXManualRemoteConfigTimer::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

std::chrono::milliseconds QXManualRemoteConfigTimer::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

const char* qxRemoteConfigStateName(int status) {
  // Indexed by the status number, so the order here must match the enum's values.
  static constexpr const char* kNames[] = {
      "QXRemoteConfigStateNone",         "QXRemoteConfigStateReading",      "QXRemoteConfigStateReadSuccess",
      "QXRemoteConfigStateReadFailed",   "QXRemoteConfigStateReadTimeout",  "QXRemoteConfigStateWriting",
      "QXRemoteConfigStateWriteSuccess", "QXRemoteConfigStateWriteFailed",  "QXRemoteConfigStateWriteTimeout"};
  return status >= 0 && status <= 8 ? kNames[status] : "QXRemoteConfigState";
}

// ---- the request record and what outlives the context ----

struct QXRemoteConfigContext::Request {
  uint64_t generation = 0;
  int32_t cmd = 0;
  std::vector<uint8_t> written;  // a write's own copy of the caller's bytes
  std::function<void()> ended;   // the delegate's notifier; may be empty
};

// What a request's deadline needs after the context is destroyed; it holds no pointer back to the
// context.
struct QXRemoteConfigContext::Shared {
  std::atomic<uint64_t> word{makeWord(0, QXRemoteConfigStatusNone)};
  std::mutex mutex;  // the switch into busy, and current
  std::shared_ptr<const Request> current;
};

namespace {

// The deadline of one request: times it out unless it has ended already.
// It owns the word (not the context): the compare-and-set also orders the
// answer's store before the word is freed here.
void deadline(std::atomic<uint64_t>* word, uint64_t generation, QXRemoteConfigStatus busy,
              QXRemoteConfigStatus timedOut, const std::function<void()>& ended) {
  // The expected word has no claim bit, so the exchange fails when the request has ended, when
  // finish() has claimed it, and when a later generation has begun. Only the winner sends the end
  // notice.
  uint64_t expected = makeWord(generation, busy);
  if (!word->compare_exchange_strong(expected, makeWord(generation, timedOut))) return;
  if (ended) ended();
}

}  // namespace

// ---- states ----

bool QXRemoteConfigState::realRead(int32_t cmd, const void* extra, int32_t timeout) {
  // start() calls the delegate without a check of its own, so a missing one is turned away here.
  if (delegate_ == nullptr) return false;
  return context_.start(false, cmd, extra, 0, timeout);
}

bool QXRemoteConfigState::realWrite(int32_t cmd, const void* data, int32_t length, int32_t timeout) {
  if (delegate_ == nullptr) return false;
  return context_.start(true, cmd, data, length, timeout);
}

namespace {

// None, the successes and the failures: any request starts at once; a
// completion event belongs to no request and is ignored.
class IdleState : public QXRemoteConfigState {
 public:
  IdleState(QXRemoteConfigContext& c, QXRemoteConfigContextDelegate* d, QXRemoteConfigStatus s)
      : QXRemoteConfigState(c, d), status_(s) {}
  QXRemoteConfigStatus status() const override { return status_; }
  const char* className() const override { return qxRemoteConfigStateName(status_); }
  bool remoteRead(int32_t cmd, const void* extra, int32_t timeout) override { return realRead(cmd, extra, timeout); }
  bool remoteWrite(int32_t cmd, const void* data, int32_t length, int32_t timeout) override {
    return realWrite(cmd, data, length, timeout);
  }
  void handleCallback(const DEVICE_STATUS_DESC&) override {}

 private:
  QXRemoteConfigStatus status_;
};

// The time-outs: like idle, but an answer that comes too late is logged.
class TimeoutState : public IdleState {
 public:
  using IdleState::IdleState;
  void handleCallback(const DEVICE_STATUS_DESC&) override {
    qCInfo(lcModel, "Error state %s handle call back ...", className());
  }
};

}  // namespace

// Reading and writing: requests are refused, the completion ends the request.
class QXRemoteConfigBusyState : public QXRemoteConfigState {
 public:
  // One class serves both directions; the flag picks the status reported and tells finish() which
  // kind of request the event is to end.
  QXRemoteConfigBusyState(QXRemoteConfigContext& c, QXRemoteConfigContextDelegate* d, bool write)
      : QXRemoteConfigState(c, d), write_(write) {}
  QXRemoteConfigStatus status() const override {
    return write_ ? QXRemoteConfigStatusWriting : QXRemoteConfigStatusReading;
  }
  const char* className() const override { return qxRemoteConfigStateName(status()); }
  bool remoteRead(int32_t, const void*, int32_t) override {
    qCInfo(lcModel, "%s skip read ....", className());
    return false;
  }
  bool remoteWrite(int32_t, const void*, int32_t, int32_t) override {
    qCInfo(lcModel, "%s skip write ....", className());
    return false;
  }
  void handleCallback(const DEVICE_STATUS_DESC& event) override { context().finish(write_, event); }

 private:
  bool write_;
};

// ---- the context ----

QXRemoteConfigContext::QXRemoteConfigContext(QXRemoteConfigContextDelegate* delegate)
    : delegate_(delegate), shared_(std::make_shared<Shared>()) {
  // The array is indexed by status, so each value status() can give needs its object here. The
  // objects hold no request data and stay the same for the life of the context.
  auto idle = [&](QXRemoteConfigStatus s) { return std::make_unique<IdleState>(*this, delegate, s); };
  auto timeout = [&](QXRemoteConfigStatus s) { return std::make_unique<TimeoutState>(*this, delegate, s); };
  states_[QXRemoteConfigStatusNone] = idle(QXRemoteConfigStatusNone);
  states_[QXRemoteConfigStatusReading] = std::make_unique<QXRemoteConfigBusyState>(*this, delegate, false);
  states_[QXRemoteConfigStatusReadSuccess] = idle(QXRemoteConfigStatusReadSuccess);
  states_[QXRemoteConfigStatusReadFailed] = idle(QXRemoteConfigStatusReadFailed);
  states_[QXRemoteConfigStatusReadTimeout] = timeout(QXRemoteConfigStatusReadTimeout);
  states_[QXRemoteConfigStatusWriting] = std::make_unique<QXRemoteConfigBusyState>(*this, delegate, true);
  states_[QXRemoteConfigStatusWriteSuccess] = idle(QXRemoteConfigStatusWriteSuccess);
  states_[QXRemoteConfigStatusWriteFailed] = idle(QXRemoteConfigStatusWriteFailed);
  states_[QXRemoteConfigStatusWriteTimeout] = timeout(QXRemoteConfigStatusWriteTimeout);
}

QXRemoteConfigContext::~QXRemoteConfigContext() = default;

QXRemoteConfigStatus QXRemoteConfigContext::status() const { return statusOf(shared_->word.load()); }

// The status may change right after this look-up, so the chosen state can be out of date. That is
// why start() and finish() test the word again themselves.
QXRemoteConfigState& QXRemoteConfigContext::currentState() const { return state(status()); }

bool QXRemoteConfigContext::remoteRead(int32_t cmd, const void* extra, int32_t timeoutSeconds) {
  return currentState().remoteRead(cmd, extra, timeoutSeconds);
}

bool QXRemoteConfigContext::remoteWrite(int32_t cmd, const void* data, int32_t length, int32_t timeoutSeconds) {
  return currentState().remoteWrite(cmd, data, length, timeoutSeconds);
}

void QXRemoteConfigContext::handleCallback(const DEVICE_STATUS_DESC& event) { currentState().handleCallback(event); }

bool QXRemoteConfigContext::start(bool write, int32_t cmd, const void* data, int32_t length,
                                  int32_t timeoutSeconds) {
  const QXRemoteConfigStatus busy = write ? QXRemoteConfigStatusWriting : QXRemoteConfigStatusReading;
  uint64_t generation = 0;
  {
    // Busy before the send: a reply that comes back at once, on another
    // thread, must find the request it belongs to.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    const uint64_t w = shared_->word.load();
    if (isBusy(statusOf(w))) {
      qCInfo(lcModel, "%s skip %s ....", qxRemoteConfigStateName(statusOf(w)), write ? "write" : "read");
      return false;
    }
    // A plain store is enough below: a word that is not busy is changed only here, under the
    // mutex. Deadlines and completions act on busy words alone.
    generation = generationOf(w) + 1;
    auto request = std::make_shared<Request>();
    request->generation = generation;
    request->cmd = cmd;
    request->ended = delegate_->remoteConfigContextEndNotifier();
    // Kept because the caller's buffer need not outlast this call, while finish() hands the bytes
    // to the delegate when the device confirms the write.
    if (write && data != nullptr && length > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      request->written.assign(bytes, bytes + length);
    }
    shared_->current = std::move(request);
    shared_->word.store(makeWord(generation, busy));
  }
  // Called without the mutex, so an answer arriving during the send can go through finish(), which
  // locks it.
  const bool sent = write ? delegate_->remoteConfigContextWrite(*this, cmd, data, length)
                          : delegate_->remoteConfigContextRead(*this, cmd, data);
  if (!sent) {
    uint64_t expected = makeWord(generation, busy);
    // An exchange, not a store: if a completion has already ended the request during the send, its
    // status stands. No end notice is sent from here; the caller learns of the failure from the
    // return value.
    shared_->word.compare_exchange_strong(
        expected, makeWord(generation, write ? QXRemoteConfigStatusWriteFailed : QXRemoteConfigStatusReadFailed));
    return false;
  }
  const QXRemoteConfigStatus timedOut = write ? QXRemoteConfigStatusWriteTimeout : QXRemoteConfigStatusReadTimeout;
  // Zero or a negative timeout gives a deadline that is due at once.
  const int64_t seconds = timeoutSeconds > 0 ? std::min<int64_t>(timeoutSeconds, INT_MAX) : 0;
  // Holds the shared block for as long as the timer holds the callback, since the raw pointer to
  // the word points into it.
  std::shared_ptr<void> keep = shared_;
  std::atomic<uint64_t>* word = &shared_->word;
  std::function<void()> ended;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // A quick answer may have ended this request already and a new one may have taken its place.
    // The notifier then stays empty, which does no harm, as the deadline will find another
    // generation.
    if (shared_->current && shared_->current->generation == generation) ended = shared_->current->ended;
  }
  QXRemoteConfigTimer::current()->schedule(std::chrono::seconds(seconds),
                                           [keep, word, generation, busy, timedOut, ended = std::move(ended)] {
                                             (void)keep;
                                             deadline(word, generation, busy, timedOut, ended);
                                           });
  return true;
}

void QXRemoteConfigContext::finish(bool write, const DEVICE_STATUS_DESC& event) {
  const QXRemoteConfigStatus busy = write ? QXRemoteConfigStatusWriting : QXRemoteConfigStatusReading;
  uint64_t w = shared_->word.load();
  // The event may have been passed on by a state that is out of date, or be a second completion
  // for the same request; neither may end anything.
  if (statusOf(w) != busy || (w & kClaimed) != 0) return;
  // Claim the end: the watch and any second completion now find the word
  // changed and leave it alone; readers still see the busy status.
  if (!shared_->word.compare_exchange_strong(w, w | kClaimed)) return;
  const uint64_t generation = generationOf(w);

  std::shared_ptr<const Request> request;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The local pointer keeps the record and its written bytes alive even if the notifier below
    // starts a new request that replaces current.
    request = shared_->current;
  }
  if (request && request->generation != generation) request.reset();

  QXRemoteConfigStatus end;
  if (event.result == QX_SESSION_OK) {
    if (write) {
      // The cache takes the written bytes before the status says 6.
      if (request)
        delegate_->remoteConfigContextSuccess(*this, request->cmd,
                                              request->written.empty() ? nullptr : request->written.data(),
                                              int32_t(request->written.size()));
      end = QXRemoteConfigStatusWriteSuccess;
    } else {
      // The event's length is 64 bits wide and the delegate takes 32, so larger values are capped
      // instead of wrapping negative. Without data the length passed is 0.
      const int32_t length = event.length > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(event.length);
      const bool kept =
          delegate_->remoteConfigContextSuccess(*this, event.cmd, event.data, event.data ? length : 0);
      if (!kept) qCInfo(lcModel, "config read %d: answer of %d bytes not taken", int(event.cmd), int(length));
      // An answer the delegate does not take counts as a failed read, although the session result
      // was OK.
      end = kept ? QXRemoteConfigStatusReadSuccess : QXRemoteConfigStatusReadFailed;
    }
  } else if (event.result == QX_SESSION_TIMEOUT) {
    end = write ? QXRemoteConfigStatusWriteTimeout : QXRemoteConfigStatusReadTimeout;
  } else {
    end = write ? QXRemoteConfigStatusWriteFailed : QXRemoteConfigStatusReadFailed;
  }
  // Stored after the delegate has taken the data, so whoever sees success can rely on that step
  // being over. It also drops the claim bit, and from here a new request can start.
  shared_->word.store(makeWord(generation, end));
  // Comes after the store, so the notifier sees the final status and may start the next request
  // itself.
  if (request && request->ended) request->ended();
}
