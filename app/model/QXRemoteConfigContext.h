#pragma once
// One remote setting's request state machine: one get or set at a time,
// handed to the delegate (the device or channel that owns the context),
// ended by the command's completion event or by the request's time-out.
//
// Thread use: requests from any thread (normally the device's queue);
// handleCallback() on the SDK thread that reports the command; status()
// from any thread. Each accepted request has one deadline (through
// QXRemoteConfigTimer) at its time-out, after which it has timed out. A
// request ends exactly once: the state word carries the request's
// generation and every end is a compare-and-set against it. Each end of an
// accepted request is told to the notifier the delegate gave at its start.
// No delegate call is made under a lock.

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"

enum QXRemoteConfigStatus : int32_t {
  QXRemoteConfigStatusNone = 0,
  QXRemoteConfigStatusReading = 1,
  QXRemoteConfigStatusReadSuccess = 2,
  QXRemoteConfigStatusReadFailed = 3,
  QXRemoteConfigStatusReadTimeout = 4,
  QXRemoteConfigStatusWriting = 5,
  QXRemoteConfigStatusWriteSuccess = 6,
  QXRemoteConfigStatusWriteFailed = 7,
  QXRemoteConfigStatusWriteTimeout = 8,
};

class QXRemoteConfigContext;

class QXRemoteConfigContextDelegate {
 public:
  virtual ~QXRemoteConfigContextDelegate() = default;
  // Sends a configuration get now; true when the SDK accepted it.
  virtual bool remoteConfigContextRead(QXRemoteConfigContext& context, int32_t cmd, const void* externData) = 0;
  // Sends a configuration set now; true when the SDK accepted it.
  virtual bool remoteConfigContextWrite(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                        int32_t length) = 0;
  // Keeps a result: the reply after a get, the written bytes after a set.
  // False when the owner cannot take it (a reply of the wrong length).
  virtual bool remoteConfigContextSuccess(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                          int32_t length) = 0;
  // Asked at each start: what to call once the request has ended (its
  // status then says how). It may run on any thread, after the owner has
  // gone, so it holds nothing the owner owns.
  virtual std::function<void()> remoteConfigContextEndNotifier() { return {}; }
};

// How the deadlines wait: runs poll after delay on the timer's own thread
// ("config-watch", started at first use, lives to the end of the process).
// Tests install a manual timer.
class QXRemoteConfigTimer {
 public:
  virtual ~QXRemoteConfigTimer() = default;
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> poll) = 0;

  // Shared, so that a timer a test replaces stays alive for a poll in progress.
  static std::shared_ptr<QXRemoteConfigTimer> current();
  static void setCurrent(std::shared_ptr<QXRemoteConfigTimer> timer);  // null: the real one
};

// Time moves only in advance(); due polls run on the advancing thread.
class QXManualRemoteConfigTimer : public QXRemoteConfigTimer {
 public:
  void schedule(std::chrono::milliseconds delay, std::function<void()> poll) override;
  void advance(std::chrono::milliseconds by);
  size_t scheduledCount() const;  // every schedule() call so far
  size_t pending() const;
  std::chrono::milliseconds now() const;

 private:
  struct Entry {
    std::chrono::milliseconds due;
    uint64_t order;
    std::function<void()> poll;
  };
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  uint64_t order_ = 0;
  size_t scheduled_ = 0;
  std::vector<Entry> entries_;
};

class QXRemoteConfigState {
 public:
  QXRemoteConfigState(QXRemoteConfigContext& context, QXRemoteConfigContextDelegate* delegate)
      : context_(context), delegate_(delegate) {}
  virtual ~QXRemoteConfigState() = default;
  virtual QXRemoteConfigStatus status() const = 0;
  virtual const char* className() const = 0;
  virtual bool remoteRead(int32_t cmd, const void* extra, int32_t timeout) = 0;
  virtual bool remoteWrite(int32_t cmd, const void* data, int32_t length, int32_t timeout) = 0;
  virtual void handleCallback(const DEVICE_STATUS_DESC& event) = 0;

  QXRemoteConfigContext& context() const { return context_; }
  QXRemoteConfigContextDelegate* delegate() const { return delegate_; }

 protected:
  bool realRead(int32_t cmd, const void* extra, int32_t timeout);
  bool realWrite(int32_t cmd, const void* data, int32_t length, int32_t timeout);

 private:
  QXRemoteConfigContext& context_;
  QXRemoteConfigContextDelegate* delegate_;
};

class QXRemoteConfigContext {
 public:
  explicit QXRemoteConfigContext(QXRemoteConfigContextDelegate* delegate);
  ~QXRemoteConfigContext();
  QXRemoteConfigContext(const QXRemoteConfigContext&) = delete;
  QXRemoteConfigContext& operator=(const QXRemoteConfigContext&) = delete;

  // True when the request was sent and the context is now busy. extra goes
  // unchanged to the delegate; the written data is copied before return.
  bool remoteRead(int32_t cmd, const void* extra, int32_t timeoutSeconds);
  bool remoteWrite(int32_t cmd, const void* data, int32_t length, int32_t timeoutSeconds);
  // The completion event of this context's command and target.
  void handleCallback(const DEVICE_STATUS_DESC& event);

  QXRemoteConfigStatus status() const;
  QXRemoteConfigState& currentState() const;
  QXRemoteConfigState& state(QXRemoteConfigStatus status) const { return *states_[size_t(status)]; }

 private:
  friend class QXRemoteConfigState;
  friend class QXRemoteConfigBusyState;
  struct Request;
  struct Shared;

  bool start(bool write, int32_t cmd, const void* data, int32_t length, int32_t timeoutSeconds);
  void finish(bool write, const DEVICE_STATUS_DESC& event);

  std::array<std::unique_ptr<QXRemoteConfigState>, 9> states_;
  QXRemoteConfigContextDelegate* delegate_;
  // Shared with the deadlines still scheduled, which may outlive the context.
  std::shared_ptr<Shared> shared_;
};

// The text of a status for logs and tests ("QXRemoteConfigStateReading").
const char* qxRemoteConfigStateName(int status);
