// The device object of one camera or recorder: opens the connection, queues the
// login, runs the receive thread (message handling, heartbeat, loss detection)
// and implements what the command queue reports back.
//
// Threads: open, close and the operations on the caller's thread; delegate
// operations on the scheduler thread (sessionDidLogout on the send thread);
// message routing, pushes and event 2115 on the receive thread. Events are
// raised without any lock of this object held.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Device/QalvexConfigTransfer.h"
#include "Device/QalvexStreamSinks.h"
#include "Device/QalvexStreamState.h"
#include "Session/QXSessionQueue.h"
#include "Stream/LiveSinkFactory.h"
#include "Session/SessionClock.h"
#include "Session/SessionCommandSet.h"
#include "SurveillanceSDK.h"
#include "device/QalvexDeviceOps.h"
#include "oscl/Thread.h"

struct QalvexDeviceTiming {
  const SessionClock* clock = &SessionClock::system();
  // Silence after which the connection counts as lost; 0: 10 s over TCP, 20 s over P2P.
  // A heartbeat goes out after half of it.
  int64_t lossIntervalMs = 0;
  // How long a close waits for the logout to leave.
  int64_t logoutWaitMs = 4000;
};

class QalvexDevice : public QalvexDeviceOps, public oscl::Thread, public QXSessionQueueDelegate {
 public:
  static constexpr int kMaxChannels = 32;
  static constexpr uint32_t kRecvCapacity = 40960;
  static constexpr size_t kDownloadRecordSize = 536;
  static constexpr size_t kDownloadTimeRecordSize = 328;
  static constexpr size_t kSerialRecordSize = 804;
  static constexpr size_t kChannelRecordSize = 20;

  // link: the connection and command tables (null: the network link over NetMsgClient).
  explicit QalvexDevice(std::unique_ptr<SessionCommandSet> link = nullptr, QalvexDeviceTiming timing = {});
  ~QalvexDevice() override;

  // 0, -1, -100 (no memory), -102 (null argument).
  int32_t deviceOpen(DEVICE_OPEN_PARAM* param) override;
  // Returns within the logout wait (4 s) plus one receive wait even when the
  // device no longer answers; joins every thread the open started.
  void deviceClose() override;

  // Stream, transfer, configuration, PTZ and search operations.
  int32_t configRead(CONFIG_PARAM* param) override;
  int32_t configWrite(CONFIG_PARAM* param) override;
  int32_t rfsSearch(const uint8_t* search104) override;
  int32_t ptzControl(const PTZ_CONTROL_PARAM* param) override;
  // Remote playback seek (configuration write 2072): 0 or -1.
  int32_t playbackOnSeek(const uint8_t* seekData);
  int32_t downloadFileByName(DOWNLOAD_REQUEST* request) override;
  void stopDownloadFileByName() override;
  int32_t liveStreamOpen(STREAM_REQUEST* request) override;
  int32_t liveStreamClose(uint32_t channel) override;
  int32_t liveStreamRead(MEDIA_FRAME* frame, uint32_t channel) override;
  int32_t liveStreamFlush(uint32_t channel) override;
  int32_t liveStreamStart(uint32_t channel) override;
  int32_t liveStreamStop(uint32_t channel) override;
  int32_t localRecordOpen(STREAM_REQUEST* request) override;
  int32_t localRecordClose(uint32_t channel) override;
  int32_t localRecordRead(MEDIA_FRAME* frame, uint32_t channel) override;
  int32_t localRecordFlush(uint32_t channel) override;
  int32_t localRecordStart(uint32_t channel) override;
  int32_t localRecordStop(uint32_t channel) override;
  // The small preview of a settings page, sharing the live stream like the two above.
  int32_t configLiveOpen(STREAM_REQUEST* request);
  int32_t configLiveClose(uint32_t channel);
  int32_t playbackStreamOpen(const PLAYBACK_REQUEST* request, const char* cachePath) override;
  int32_t playbackStreamClose(uint32_t channel) override;
  int32_t playbackStreamRead(MEDIA_FRAME* frame, uint32_t channel) override;
  int32_t playbackStreamFlush(uint32_t channel) override;
  int32_t playbackStreamStart(uint32_t channel) override;
  int32_t playbackStreamStop(uint32_t channel) override;
  int32_t downloadStreamRead(MEDIA_FRAME* frame) override;
  int32_t downloadStreamStop() override;

  // Queues one command; the record is copied. 0 or the queue's negative result.
  int queueCommand(uint32_t qxCmd, uint32_t handle, const void* data, uint32_t length, uint64_t timeoutSec,
                   uint64_t delayMs = 0, uint64_t mergeHandle = 0);
  QXSessionQueue& sessionQueue() { return queue_; }

  // The receive thread's download timers: 2000 ms after the last byte the
  // download ends; 30 s of silence short of its total fail it.
  void checkDownloadEnd();

  // Routes one received message (header and body) as the receive thread does.
  // Copies it into the receive buffer first; messages longer than it are dropped.
  void dispatchMessage(const uint8_t* message, size_t length);

  // The event callback; deviceOpen sets it from the open record.
  void setStatusCallback(DeviceStatusCallbackFn callback, void* context) {
    callback_ = callback;
    callbackContext_ = context;
    queue_.QXSessionSetCallBack(&QalvexDevice::queueEventProc, this);
  }
  void setSinkFactory(QalvexSinkFactory* factory) { sinkFactory_ = factory; }
  void setTransferSink(QalvexTransferSink* sink) { transfer_ = sink; }

  // QXSessionQueueDelegate
  int sessionDidLogin(int channelCount) override;
  void sessionDidLogout() override;
  void sessionDidCompleteUpgrade(int result) override;
  void sessionDidCompleteLongTimeCmd() override;
  void sessionDidCompleteExportConfig(int result) override;
  int sessionDidCompletePreview(uint32_t msgHandle, int result) override;
  void sessionDidCompleteGetLog(int result) override;
  int sessionDidReceiveDownloadInfo(const uint8_t* info, int length) override;
  int sessionDidReceiveDownloadTimeInfo(const uint8_t* info, int length) override;

  // State shared with the stream, transfer and configuration operations.
  bool loggedIn() const { return loggedIn_.load(); }
  bool useP2P() const { return useP2P_.load(); }
  // The silence after which the connection counts as lost (half of it brings a heartbeat).
  int64_t lossIntervalMs() const {
    return timing_.lossIntervalMs > 0 ? timing_.lossIntervalMs : (useP2P_.load() ? 20000 : 10000);
  }
  uint32_t channelCount() const { return channelCount_.load(); }
  // The device clock's reading (ms) at the last whole message received.
  int64_t lastActivityMs() const { return lastActivityMs_.load(); }
  // Whole passes of the receive loop so far (each reads the clock for its checks).
  uint64_t receivePasses() const { return receivePasses_.load(); }
  uint32_t resolutionFamily() const { return resolutionFamily_.load(); }
  void setUpgrading(bool v) { upgrading_.store(v); }
  bool upgrading() const { return upgrading_.load(); }
  void beginLongTimeCmd() { longTimeCmdCount_.fetch_add(1); }
  int longTimeCmdCount() const { return longTimeCmdCount_.load(); }

  STREAM_STATE& streamState(int channel, int kindSlot) { return streams_[size_t(channel & 31)][size_t(kindSlot)]; }
  STREAM_DESC& liveDesc(int channel) { return liveDesc_[size_t(channel & 31)]; }
  STREAM_DESC& recordDesc(int channel) { return recordDesc_[size_t(channel & 31)]; }
  STREAM_DESC& playbackDesc(int channel) { return playbackDesc_[size_t(channel & 31)]; }
  // The delegates are remade at every login on the scheduler thread while the
  // receive and caller threads use them: users hold a reference for their call.
  std::shared_ptr<QalvexLiveSink> liveSink(int channel) const;
  std::shared_ptr<QalvexLiveSink> recordSink(int channel) const;
  std::shared_ptr<QalvexFileSink> playbackSink(int channel) const;
  std::shared_ptr<QalvexFileSink> downloadSink() const;

  struct DownloadState {
    std::atomic<bool> downloading{false};
    std::atomic<bool> started{false};
    std::atomic<uint32_t> handle{0xFFFFFFFFu};
    std::atomic<uint32_t> counter{0};  // raised for every download: the first gets handle 1
    STREAM_DESC desc{};
    // Set by the caller's and the scheduler thread, read by the receive thread.
    std::atomic<int64_t> total{0};
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> endTimerStartMs{0};
    std::atomic<int64_t> endDelayMs{0};
    uint8_t record[kDownloadRecordSize] = {};
    uint8_t timeRecord[kDownloadTimeRecordSize] = {};
  };
  DownloadState& download() { return download_state_; }

  // Playback ids: the current one (renewed at every seek) and what each channel accepted.
  std::atomic<uint32_t> currentPlaybackId{0};
  std::array<std::atomic<uint32_t>, kMaxChannels> channelPlaybackId{};
  std::array<std::array<uint8_t, 264>, kMaxChannels> playbackRequest{};
  std::atomic<bool> seekUnsupported{false};

  const uint8_t* motionStates() const { return motion_.data(); }
  const uint8_t* channelRecord(int channel) const { return channelRecords_[size_t(channel & 31)].data(); }
  const uint8_t* serialRecord(int channel) const { return serialRecords_[size_t(channel & 31)].data(); }

 protected:
  void run() override;
  void onStart() override;
  void onStop() override;

 private:
  int receiveMessage();
  void reconnectionCallback(int64_t silenceMs);
  void connectionTest();
  void logout();
  void raiseEvent(int cmd, int result, int channel, const void* data, size_t length);
  void freeSinks();
  void shutdownThreads();
  int64_t nowMs() const;
  void noteActivity();
  // After a receive that failed without waiting: sleeps until the next check
  // falls due (heartbeat, loss, download end) or the thread is stopped.
  void idleUntilNextCheck(int64_t lossMs);
  // When the next silence check (heartbeat, loss) falls due, on the device clock.
  int64_t nextSilenceCheckMs(int64_t lossMs) const;
  // How long the receive thread may wait for input before its next check:
  // -1 when it must not wait beyond the socket's own limit (an injected
  // clock, a download, an upgrade or long command under way).
  int64_t restBeforeReceiveMs(int64_t lossMs) const;

  // Incoming messages; `held` is the number of bytes of the message in the buffer.
  void handleResponseV10(size_t held);
  void handleResponseV20(size_t held);
  void handleLiveV10(uint32_t msgHandle, uint32_t status, const uint8_t* body, size_t bodyLen);
  void handleLiveV20(uint32_t msgHandle, uint32_t status, const uint8_t* body, size_t bodyLen);
  void handleDownloadData(uint32_t status, const uint8_t* body, size_t bodyLen);
  // Download end (QalvexDeviceTransfer.cpp): the final progress event with its
  // result, and the queue's events, which also show a refused download.
  void endDownload(int result);
  static void queueEventProc(void* context, DEVICE_STATUS_DESC event);
  void toQueueHeaderOnly(int headerSize);
  bool downloadMatches(uint32_t msgHandle) const;

  // Shared live streams (QalvexDeviceStream.cpp).
  enum StreamConsumer { kLiveConsumer = 0, kRecordConsumer = 1, kConfigConsumer = 2 };
  int32_t streamOpen(STREAM_REQUEST* request, StreamConsumer who);
  int32_t streamClose(uint32_t channel, StreamConsumer who);
  std::shared_ptr<QalvexLiveSink> consumerSink(uint32_t channel, StreamConsumer who) const;
  void resumePreviewLocked(uint32_t channel, STREAM_STATE& st, int who, QalvexLiveSink* sink);
  // A refused preview: consumers that joined it while it was only requested hear of it too.
  void notifyPreviewJoiners(uint32_t msgHandle, int result);
  // Stream data for a channel and kind with no preview open: dropped and counted.
  void noteStrayStream(uint32_t msgHandle);
  std::atomic<uint64_t> strayStreamMessages_{0};
  // Which consumer's command started each channel's and kind's preview.
  std::array<std::array<std::atomic<uint8_t>, 3>, kMaxChannels> previewStarter_{};

  QalvexDeviceTiming timing_;
  std::unique_ptr<SessionCommandSet> link_;
  QXSessionQueue queue_;

  std::atomic<bool> running_{false};
  std::atomic<bool> exited_{true};
  std::mutex idleMutex_;  // with idleWake_: ends the receive thread's idle wait at a stop
  std::condition_variable idleWake_;
  std::atomic<bool> loggedIn_{false};
  std::mutex logoutMutex_;  // with logoutSent_: the close's wait for the logout to leave
  std::condition_variable logoutSent_;
  std::atomic<bool> useP2P_{false};
  std::atomic<bool> upgrading_{false};
  std::atomic<uint32_t> channelCount_{0};
  std::atomic<int> longTimeCmdCount_{0};
  std::atomic<uint32_t> resolutionFamily_{0};
  bool threadsStarted_ = false;

  DeviceStatusCallbackFn callback_ = nullptr;
  void* callbackContext_ = nullptr;

  std::vector<uint8_t> recvBuf_;  // kRecvCapacity + 1 for the NUL after an XML body
  uint32_t recvCount_ = 0;
  std::vector<uint8_t> paramBuf_;  // a received XML body as typed parameters
  uint8_t loginRequest_[QX_LOGIN_REQUEST_SIZE] = {};

  // Silence tracking on the device's clock: the last whole message received.
  std::atomic<int64_t> lastActivityMs_{0};
  std::atomic<uint64_t> receivePasses_{0};
  int64_t lastHeartbeatMs_ = 0;

  QalvexSinkFactory* sinkFactory_ = &qx::defaultSinkFactory();
  // The export and log records; tests may put another sink in its place.
  std::unique_ptr<QalvexConfigTransfer> ownTransfer_;
  QalvexTransferSink* transfer_ = nullptr;
  // Guards the stream states and the live and record descriptions, so the
  // receive thread never routes by half of an open or a close. Taken before
  // the pool lock and a delegate's own locks; never held across an event.
  std::mutex streamMutex_;
  std::array<std::array<STREAM_STATE, 3>, kMaxChannels> streams_{};
  std::array<STREAM_DESC, kMaxChannels> liveDesc_{};
  std::array<STREAM_DESC, kMaxChannels> recordDesc_{};
  std::array<STREAM_DESC, kMaxChannels> playbackDesc_{};
  mutable std::mutex sinksMutex_;  // the four delegate slots below, never held across a call
  std::array<std::shared_ptr<QalvexLiveSink>, kMaxChannels> live_;
  std::array<std::shared_ptr<QalvexLiveSink>, kMaxChannels> record_;
  std::array<std::shared_ptr<QalvexFileSink>, kMaxChannels> playback_;
  std::shared_ptr<QalvexFileSink> download_;
  DownloadState download_state_;

  std::array<uint8_t, kMaxChannels> motion_{};
  std::array<std::array<uint8_t, kChannelRecordSize>, kMaxChannels> channelRecords_{};
  std::array<std::array<uint8_t, kSerialRecordSize>, kMaxChannels> serialRecords_{};
};
