#include "Device/QalvexDevice.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Protocol/QxCommand.h"
#include "Session/QXResponsedProc.h"
#include "Session/RecordFileCommands.h"
#include "Session/QXSessionLink.h"
#include "log/QxLog.h"

namespace {

constexpr const char* kModule = "QalvexDevice";
constexpr size_t kUserOffset = 138;
constexpr size_t kPasswordOffset = 202;
constexpr size_t kCredentialMax = 63;
// A failed receive quicker than this did not wait for data.
constexpr auto kQuickFailure = std::chrono::milliseconds(5);
// Bounds the receive thread's idle wait (an injected clock may jump meanwhile).
constexpr int64_t kLongestIdleMs = 250;

std::unique_ptr<SessionCommandSet> orNetworkLink(std::unique_ptr<SessionCommandSet> link) {
  return link ? std::move(link) : qx::makeNetSessionLink();
}

}  // namespace

QalvexDevice::QalvexDevice(std::unique_ptr<SessionCommandSet> link, QalvexDeviceTiming timing)
    : timing_(timing), link_(orNetworkLink(std::move(link))), queue_(*link_, *timing_.clock) {
  if (timing_.clock == nullptr) timing_.clock = &SessionClock::system();
  queue_.QXSessionSetDelegate(this);
  ownTransfer_ = std::make_unique<QalvexConfigTransfer>(
      [this] { return queue_.QXSessionGetNetVersion(); },
      [this](const uint8_t* reply, uint32_t length) { queue_.QXSessionResponsed(reply, length); });
  transfer_ = ownTransfer_.get();
  queue_.setReplyProc(&qx::processReply);
  queue_.setSearchProc(
      [](QXSessionQueue& q, SESSION_BUF* slot) { return QXSessionSearchRecFilesCallBack(&q, slot); });
  for (auto& ch : streams_)
    for (auto& st : ch) st.handle = 0xFFFFFFFFu;
  for (auto& id : channelPlaybackId) id.store(0xFFFFFFFFu);
  lastHeartbeatMs_ = nowMs();
  lastActivityMs_.store(nowMs());
}

QalvexDevice::~QalvexDevice() {
  qx::log(kModule, __func__, "QalvexDevice::~QalvexDevice(), device %p ", (void*)this);
  shutdownThreads();
  queue_.QXSessionDisconnect();
  freeSinks();
}

int64_t QalvexDevice::nowMs() const {
  struct timeval t = timing_.clock->now();
  return int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

void QalvexDevice::noteActivity() { lastActivityMs_.store(nowMs()); }

int QalvexDevice::queueCommand(uint32_t qxCmd, uint32_t handle, const void* data, uint32_t length,
                               uint64_t timeoutSec, uint64_t delayMs, uint64_t mergeHandle) {
  SESSION_BUF b{};
  b.handle = handle;
  b.reserved = 1;
  b.qxCmd = qxCmd;
  b.step = 1;
  b.startTime = queue_.QXSessionGetCurTime();
  b.delayTime = delayMs;
  b.mergeHandle = mergeHandle;
  b.timeout = timeoutSec;
  b.capacity = length;
  b.length = length;
  b.data = static_cast<uint8_t*>(const_cast<void*>(data));
  return queue_.QXSessionSnd(&b);
}

int32_t QalvexDevice::deviceOpen(DEVICE_OPEN_PARAM* param) {
  if (param == nullptr) return -102;
  if (threadsStarted_) return -1;  // already open
  std::memcpy(loginRequest_, param, QX_LOGIN_REQUEST_SIZE);
  qx::log(kModule, __func__, "device %p deviceOpen maxChn=%d", (void*)this, kMaxChannels);
  recvCount_ = 0;
  upgrading_.store(false);
  longTimeCmdCount_.store(0);
  motion_.fill(0);
  download_state_.downloading.store(false);
  download_state_.started.store(false);
  download_state_.endTimerStartMs = 0;
  download_state_.endDelayMs = 0;
  useP2P_.store(param->useP2P != 0);

  // Texts of the open record are taken up to their field size, NUL or not.
  char host[129], port[11];
  qx::copyFixedText(host, sizeof host, reinterpret_cast<const uint8_t*>(param->host), sizeof param->host);
  qx::copyFixedText(port, sizeof port, reinterpret_cast<const uint8_t*>(param->port), sizeof param->port);

  int r = useP2P_.load() ? queue_.QXSessionPtpConnect(host) : queue_.QXSessionConnect(host, port, 10);
  if (r != 0) {
    qx::log(kModule, __func__, useP2P_.load() ? "ptp connect fail." : "connect fail.");
    recvBuf_.clear();
    return -1;
  }
  // Made once connected: a device that cannot be reached costs no buffer.
  try {
    recvBuf_.assign(size_t(kRecvCapacity) + 1, 0);
  } catch (const std::bad_alloc&) {
    queue_.QXSessionDisconnect();
    return -100;
  }
  callback_ = param->statusCallback;
  callbackContext_ = param->statusContext;
  queue_.QXSessionSetCallBack(&QalvexDevice::queueEventProc, this);
  noteActivity();
  lastHeartbeatMs_ = nowMs();

  const char* failure = nullptr;
  if (queue_.start() != 0) {
    failure = "start netMsgClient thread fail.";
  } else if (start() != 0) {
    failure = "start thread fail.";
  } else {
    threadsStarted_ = true;
    if (queueCommand(E_QX_CMD_LOGIN, 0xFFFFFFFFu, loginRequest_, QX_LOGIN_REQUEST_SIZE, 8) != 0) {
      qx::log("Net", __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
      failure = "";
    }
  }
  if (failure != nullptr) {
    if (*failure) qx::log(kModule, __func__, "%s", failure);
    // Nothing of a failed open may outlive it: the caller frees the object.
    shutdownThreads();
    queue_.QXSessionDisconnect();
    recvBuf_.clear();
    return -1;
  }
  return 0;
}

void QalvexDevice::shutdownThreads() {
  running_.store(false);
  queue_.stop();  // also stops the transport's send thread
  stop();
  threadsStarted_ = false;
}

void QalvexDevice::deviceClose() {
  running_.store(false);
  upgrading_.store(false);
  longTimeCmdCount_.store(0);
  download_state_.downloading.store(false);
  download_state_.started.store(false);
  download_state_.endTimerStartMs = 0;
  download_state_.endDelayMs = 0;

  if (loggedIn_.load()) {
    logout();
    // The send thread clears loggedIn once the logout has left.
    std::unique_lock<std::mutex> lock(logoutMutex_);
    logoutSent_.wait_for(lock, std::chrono::milliseconds(timing_.logoutWaitMs), [this] { return !loggedIn_.load(); });
  }
  queue_.stop();
  stop();
  threadsStarted_ = false;
  // The connection closes once no thread reads or writes it any more, also
  // when the logout never left.
  queue_.QXSessionDisconnect();
  loggedIn_.store(false);
  queue_.setLoggedIn(false);
  recvBuf_.clear();
  freeSinks();
}

void QalvexDevice::logout() {
  // Only the user name and password of the login record go with the logout.
  uint8_t record[QX_LOGIN_REQUEST_SIZE] = {};
  const size_t userLen = strnlen(reinterpret_cast<const char*>(loginRequest_ + kUserOffset), kCredentialMax);
  const size_t passLen = strnlen(reinterpret_cast<const char*>(loginRequest_ + kPasswordOffset), kCredentialMax);
  std::memcpy(record + kUserOffset, loginRequest_ + kUserOffset, userLen);
  std::memcpy(record + kPasswordOffset, loginRequest_ + kPasswordOffset, passLen);
  if (queueCommand(E_QX_CMD_LOGOUT, 0xFFFFFFFFu, record, sizeof record, 6) != 0)
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
  std::memset(record, 0, sizeof record);
}

void QalvexDevice::connectionTest() {
  lastHeartbeatMs_ = nowMs();
  if (queueCommand(E_QX_CMD_HEARTBEAT, 0xFFFFFFFFu, nullptr, 0, 6) != 0)
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
}

void QalvexDevice::reconnectionCallback(int64_t silenceMs) {
  qx::log(kModule, __func__, "Connection no respond about %d second, reconnect now!", int(silenceMs / 1000));
  // The event repeats at most once per loss interval while the silence lasts;
  // the interval starts before the handler hears of the loss.
  queue_.QXSessionSetRecvTime(time(nullptr));
  noteActivity();
  raiseEvent(E_QX_CMD_RECONNECT, 0, -1, nullptr, 0);
}

void QalvexDevice::raiseEvent(int cmd, int result, int channel, const void* data, size_t length) {
  if (callback_ == nullptr) return;
  DEVICE_STATUS_DESC ev{};
  ev.cmd = cmd;
  ev.result = result;
  ev.channel = channel;
  ev.data = length ? const_cast<void*>(data) : nullptr;
  ev.length = data ? length : 0;
  callback_(callbackContext_, ev);
}

int QalvexDevice::receiveMessage() {
  // The link frames by its own connection kind (TCP keeps a running count, P2P a bank).
  return queue_.QXSessionRcvCmd(recvBuf_.data(), &recvCount_, kRecvCapacity) == 0 ? 0 : -206;
}

void QalvexDevice::run() {
  pthread_setname_np(pthread_self(), "qx-receive");  // for debuggers and per-thread CPU figures
  const int64_t lossMs = lossIntervalMs();
  const double lossLimit = double(lossMs) / 1000.0;
  const double heartbeatLimit = lossLimit / 2.0;

  bool closeReported = false;  // the loss of the connection the peer closed was told
  while (running_.load()) {
    // Idle, the thread sleeps until input comes or a check falls due
    // instead of turning at the socket's silence limit.
    const int64_t restMs = restBeforeReceiveMs(lossMs);
    const bool ready = restMs < 0 || queue_.QXSessionWaitForInput(int(restMs));
    if (!running_.load()) break;
    const auto t0 = std::chrono::steady_clock::now();
    const bool got = ready && receiveMessage() == 0;
    const bool connected = queue_.link().connected();
    // A connection the peer closed is lost now: no need to wait out the
    // silence. Told once per connection; the loss interval repeats it.
    if (connected) closeReported = false;
    if (!got && !connected && !closeReported && !upgrading_.load() && longTimeCmdCount_.load() == 0) {
      closeReported = true;
      qx::log(kModule, __func__, "device %p: the connection was closed by the peer", (void*)this);
      reconnectionCallback(nowMs() - lastActivityMs_.load());
    }
    // A transport with nothing to wait on (a closed connection, a failing
    // session) returns at once: block instead of spinning on it.
    if (!got && ready && (std::chrono::steady_clock::now() - t0 < kQuickFailure || !connected))
      idleUntilNextCheck(lossMs);

    // Only a whole message proves the device alive: some transports stamp
    // their receive time on idle polls as well.
    if (got) noteActivity();
    const int64_t now = nowMs();
    const double silence = double(now - lastActivityMs_.load()) / 1000.0;
    const bool suspended = upgrading_.load() || longTimeCmdCount_.load() > 0;
    if (!suspended && silence > lossLimit) reconnectionCallback(now - lastActivityMs_.load());
    if (!suspended && silence > heartbeatLimit && double(now - lastHeartbeatMs_) / 1000.0 > heartbeatLimit)
      connectionTest();

    if (got) {
      // The transport delivers whole messages; the handlers still check every
      // length against the buffer.
      if (queue_.QXSessionGetNetVersion() == 2)
        handleResponseV20(kRecvCapacity);
      else
        handleResponseV10(kRecvCapacity);
      recvCount_ = 0;
    }

    checkDownloadEnd();
    receivePasses_.fetch_add(1);
  }
  exited_.store(true);
  qx::log(kModule, __func__, "device %p receive thread exit...", (void*)this);
}

int64_t QalvexDevice::nextSilenceCheckMs(int64_t lossMs) const {
  const int64_t last = lastActivityMs_.load();
  // The checks compare the silence with "more than": one ms past each threshold.
  return std::min(std::max(last, lastHeartbeatMs_) + lossMs / 2 + 1, last + lossMs + 1);
}

int64_t QalvexDevice::restBeforeReceiveMs(int64_t lossMs) const {
  // An injected clock may jump while the thread waits in real time.
  if (timing_.clock != &SessionClock::system()) return -1;
  if (upgrading_.load() || longTimeCmdCount_.load() != 0 || download_state_.downloading.load()) return -1;
  return std::clamp<int64_t>(nextSilenceCheckMs(lossMs) - nowMs(), 1, lossMs + 1);
}

void QalvexDevice::idleUntilNextCheck(int64_t lossMs) {
  const int64_t now = nowMs();
  int64_t due = now + kLongestIdleMs;
  if (!upgrading_.load() && longTimeCmdCount_.load() == 0) due = std::min(due, nextSilenceCheckMs(lossMs));
  const DownloadState& d = download_state_;
  if (d.downloading.load() && d.endDelayMs != 0) due = std::min(due, int64_t(d.endTimerStartMs + d.endDelayMs));
  const int64_t waitMs = std::clamp<int64_t>(due - now, 1, kLongestIdleMs);
  std::unique_lock<std::mutex> lock(idleMutex_);
  idleWake_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !running_.load(); });
}

void QalvexDevice::onStart() {
  running_.store(true);
  exited_.store(false);
}

void QalvexDevice::onStop() {
  std::lock_guard<std::mutex> lock(idleMutex_);
  running_.store(false);
  idleWake_.notify_all();
  queue_.QXSessionWakeReceiver();
}

void QalvexDevice::freeSinks() {
  // Released outside the lock: the last reference may be a user's.
  std::array<std::shared_ptr<QalvexLiveSink>, kMaxChannels> live, record;
  std::array<std::shared_ptr<QalvexFileSink>, kMaxChannels> playback;
  std::shared_ptr<QalvexFileSink> download;
  std::lock_guard<std::mutex> lock(sinksMutex_);
  live.swap(live_);
  record.swap(record_);
  playback.swap(playback_);
  download.swap(download_);
}

std::shared_ptr<QalvexLiveSink> QalvexDevice::liveSink(int channel) const {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  return live_[size_t(channel & 31)];
}

std::shared_ptr<QalvexLiveSink> QalvexDevice::recordSink(int channel) const {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  return record_[size_t(channel & 31)];
}

std::shared_ptr<QalvexFileSink> QalvexDevice::playbackSink(int channel) const {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  return playback_[size_t(channel & 31)];
}

std::shared_ptr<QalvexFileSink> QalvexDevice::downloadSink() const {
  std::lock_guard<std::mutex> lock(sinksMutex_);
  return download_;
}

int QalvexDevice::sessionDidLogin(int channelCount) {
  const uint32_t n = uint32_t(std::clamp(channelCount, 0, kMaxChannels));
  channelCount_.store(n);
  loggedIn_.store(true);
  queue_.setLoggedIn(true);
  freeSinks();
  if (sinkFactory_ == nullptr) return 0;
  // Made outside the lock, then put in place together.
  std::array<std::shared_ptr<QalvexLiveSink>, kMaxChannels> live, record;
  std::array<std::shared_ptr<QalvexFileSink>, kMaxChannels> playback;
  for (uint32_t ch = 0; ch < n; ++ch) {
    live[ch] = sinkFactory_->makeLive(int(ch), QalvexSinkFactory::kLiveView);
    record[ch] = sinkFactory_->makeLive(int(ch), QalvexSinkFactory::kLocalRecord);
    if (!live[ch] || !record[ch]) return -100;
    playback[ch] = sinkFactory_->makePlayback(int(ch));
  }
  std::shared_ptr<QalvexFileSink> download = sinkFactory_->makeDownload();
  std::lock_guard<std::mutex> lock(sinksMutex_);
  live_.swap(live);
  record_.swap(record);
  playback_.swap(playback);
  download_.swap(download);
  return 0;
}

void QalvexDevice::sessionDidLogout() {
  // Runs on the send thread while the receive thread may sit in a read of the
  // same socket: the close waits for deviceClose, after both have stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> lock(logoutMutex_);
    loggedIn_.store(false);
  }
  logoutSent_.notify_all();
}

void QalvexDevice::sessionDidCompleteUpgrade(int) { upgrading_.store(false); }

void QalvexDevice::sessionDidCompleteLongTimeCmd() {
  int cur = longTimeCmdCount_.load();
  while (cur > 0 && !longTimeCmdCount_.compare_exchange_weak(cur, cur - 1)) {
  }
  const int left = cur > 0 ? cur - 1 : 0;
  qx::log(kModule, __func__, "_iLongTimeCmdCount:(%d)", left);
  if (left == 0) {
    // The silence the long command caused does not count.
    queue_.QXSessionSetRecvTime(time(nullptr));
    noteActivity();
  }
}

void QalvexDevice::sessionDidCompleteExportConfig(int) {
  if (transfer_ != nullptr) transfer_->ended(QalvexTransferSink::kExport);
}
void QalvexDevice::sessionDidCompleteGetLog(int) {
  if (transfer_ != nullptr) transfer_->ended(QalvexTransferSink::kLog);
}

int QalvexDevice::sessionDidCompletePreview(uint32_t msgHandle, int result) {
  if (result == 0) return 0;
  notifyPreviewJoiners(msgHandle, result);
  const int slot = streamKindSlot((msgHandle >> 8) & 0xFF);
  if (slot < 0) return -1;
  std::lock_guard<std::mutex> lock(streamMutex_);
  streams_[msgHandle & 31][size_t(slot)].clear();
  return 0;
}

int QalvexDevice::sessionDidReceiveDownloadInfo(const uint8_t* info, int length) {
  if (info == nullptr || length != int(kDownloadRecordSize)) return -1;
  download_state_.total = int64_t(qx::getLE64(info + 520));
  std::memcpy(download_state_.record + 520, info + 520, 8);
  return 0;
}

int QalvexDevice::sessionDidReceiveDownloadTimeInfo(const uint8_t* info, int length) {
  if (info == nullptr || length != int(kDownloadTimeRecordSize)) return -1;
  std::memcpy(download_state_.timeRecord + 312, info + 312, 8);
  return 0;
}
