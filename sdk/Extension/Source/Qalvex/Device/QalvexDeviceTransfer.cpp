// Remote playback through the channel's stream file, and the download of a
// recording by name into the caller's file: the requests, the reading back
// of both files for the media thread, and the end of a download.
#include <cstring>

#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

// Sends playback and download requests to the device and gives the media thread its reads from the
// matching stream files. Playback opens the channel's file before the start command is queued, and
// closing rebuilds the stop request from the one saved at open. Downloads share one state:
// downloadFileByName claims it, handleDownloadData writes and counts the bytes and arms a silence
// timer, and checkDownloadEnd compares that timer with the clock. In stopDownloadFileByName and
// endDownload the exchange on the downloading flag lets just one caller do the cleanup.
constexpr const char* kModule = "QalvexDevice";
constexpr size_t kPlaybackRequestSize = sizeof(PLAYBACK_REQUEST);
// The running count of received bytes is written right behind this part, at offset 528, so the two
// do not overlap.
constexpr size_t kRequestPart = 528;  // the caller's part of the download record
constexpr uint64_t kPlaybackTimeoutSec = 6;
// The device describes the file and starts sending within this.
constexpr uint64_t kDownloadTimeoutSec = 10;
constexpr int64_t kDownloadEndDelayMs = 2000;
// Silence short of the announced total after which the download is given up.
constexpr int64_t kDownloadStallMs = 30000;

}  // namespace

int32_t QalvexDevice::playbackStreamOpen(const PLAYBACK_REQUEST* request, const char* cachePath) {
  if (request == nullptr || request->channel >= uint32_t(kMaxChannels)) return -1;
  const uint32_t ch = request->channel;
  const std::shared_ptr<QalvexFileSink> sink = playbackSink(int(ch));
  if (sink == nullptr) return -1;
  // Without its stream file the playback could never show a frame.
  if (sink->open(cachePath) != 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cache file", __func__, __LINE__);
    return -1;
  }
  // Set before the command is queued, so that nothing the device sends in answer meets the old
  // value. 0xFFFFFFFF is the value of a channel without a playback.
  channelPlaybackId[ch].store(1);
  // Kept for playbackStreamClose, which takes the text at offset 4 from it for the stop request.
  std::memcpy(playbackRequest[ch].data(), request, kPlaybackRequestSize);
  if (queueCommand(E_QX_CMD_PLAYBACK_START, ch, request, kPlaybackRequestSize, kPlaybackTimeoutSec) != 0) {
    QX_LOG_FAIL(kModule);
    channelPlaybackId[ch].store(0xFFFFFFFFu);
    sink->close();
    return -1;
  }
  return 0;
}

// The local side is closed first, so -1 after the range check means only that the stop command was
// not queued; the file and the playback id are already released.
int32_t QalvexDevice::playbackStreamClose(uint32_t ch) {
  if (ch >= uint32_t(kMaxChannels)) return -1;
  if (auto sink = playbackSink(int(ch))) sink->close();
  channelPlaybackId[ch].store(0xFFFFFFFFu);
  // The stop body has the size of a start request, but only the channel and the text at offset 4
  // are filled in; the rest stays zero.
  uint8_t stop[kPlaybackRequestSize] = {};
  qx::putLE32(stop, ch);
  qx::copyFixedText(reinterpret_cast<char*>(stop + 4), 256, playbackRequest[ch].data() + 4, 255);
  if (queueCommand(E_QX_CMD_PLAYBACK_STOP, ch, stop, sizeof stop, kPlaybackTimeoutSec) != 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return 0;
}

int32_t QalvexDevice::playbackStreamRead(MEDIA_FRAME* frame, uint32_t ch) {
  if (ch >= channelCount() || ch >= uint32_t(kMaxChannels)) return E_QX_ERR_INVALID_PARAM;
  const std::shared_ptr<QalvexFileSink> sink = playbackSink(int(ch));
  return sink ? sink->streamReadFrame(frame) : E_QX_ERR_INVALID_PARAM;
}

// A channel without a sink has nothing to drop and still gives 0, while start and stop answer the
// same case with E_QX_ERR_INVALID_PARAM.
int32_t QalvexDevice::playbackStreamFlush(uint32_t ch) {
  if (ch >= uint32_t(kMaxChannels)) return E_QX_ERR_INVALID_CHANNEL;
  if (auto sink = playbackSink(int(ch))) sink->onClean();
  return 0;
}

int32_t QalvexDevice::playbackStreamStart(uint32_t ch) {
  if (ch >= uint32_t(kMaxChannels)) return E_QX_ERR_INVALID_CHANNEL;
  const std::shared_ptr<QalvexFileSink> sink = playbackSink(int(ch));
  return sink ? sink->start() : E_QX_ERR_INVALID_PARAM;
}

int32_t QalvexDevice::playbackStreamStop(uint32_t ch) {
  if (ch >= uint32_t(kMaxChannels)) return E_QX_ERR_INVALID_CHANNEL;
  const std::shared_ptr<QalvexFileSink> sink = playbackSink(int(ch));
  return sink ? sink->onStop() : E_QX_ERR_INVALID_PARAM;
}

int32_t QalvexDevice::downloadFileByName(DOWNLOAD_REQUEST* request) {
  if (request == nullptr) return E_QX_ERR_INVALID_PARAM;
  DownloadState& d = download_state_;
  // Tested before the sink is opened, because opening starts a new file and would disturb the
  // download that is still writing.
  if (d.downloading.load()) return E_QX_ERR_BUSY;
  const std::shared_ptr<QalvexFileSink> sink = downloadSink();
  if (sink == nullptr) return -1;
  // The data go only to the caller's path, never to a name the device gave.
  char localPath[256];
  qx::copyFixedText(localPath, sizeof localPath, reinterpret_cast<const uint8_t*>(request->localPath), 255);
  if (sink->open(localPath) != 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. local file", __func__, __LINE__);
    return -1;
  }
  char remote[256];
  qx::copyFixedText(remote, sizeof remote, reinterpret_cast<const uint8_t*>(request->remoteFileName), 255);
  qx::log(kModule, __func__, "download file with name: %s ..............", remote);

  d.started.store(false);
  d.endTimerStartMs = 0;
  // A delay of 0 means the timer is not armed. Until the first data arrive checkDownloadEnd does
  // nothing, and a silent device is left to the timeout of the start command.
  d.endDelayMs = 0;
  std::memset(d.record, 0, sizeof d.record);
  std::memcpy(d.record, request, kRequestPart);
  // Clears the last eight bytes of the caller's part (520 to 527), so whatever the caller left
  // there is not sent.
  qx::putLE64(d.record + 520, 0);
  d.total = 0;
  d.received = 0;
  const uint32_t handle = d.counter.fetch_add(1) + 1;
  d.handle.store(handle);
  // The handle and the counters must be in place before this, and this before the command is
  // queued: queueEventProc ignores a failed start unless the flag is set and the handle matches.
  d.downloading.store(true);
  if (queueCommand(E_QX_CMD_DOWNLOAD_START, handle, d.record, sizeof d.record, kDownloadTimeoutSec) != 0) {
    QX_LOG_FAIL(kModule);
    d.downloading.store(false);
    d.handle.store(0xFFFFFFFFu);
    return E_QX_ERR_SEND;
  }
  return 0;
}

// Unlike endDownload this raises no event, but it tells the device to stop. Without a running
// download it returns at once, so a repeated call queues no second stop command.
void QalvexDevice::stopDownloadFileByName() {
  DownloadState& d = download_state_;
  if (!d.downloading.exchange(false)) return;
  d.started.store(false);
  d.endTimerStartMs = 0;
  d.endDelayMs = 0;
  d.handle.store(0xFFFFFFFFu);
  if (auto sink = downloadSink()) sink->endOfData();
  char remote[256];
  qx::copyFixedText(remote, sizeof remote, d.record + 4, 255);
  qx::log(kModule, __func__, "stop download file with name: %s channel: %d ..............", remote,
          int(qx::getLE32s(d.record)));
  if (queueCommand(E_QX_CMD_DOWNLOAD_STOP, 0xFFFFFFFFu, d.record, sizeof d.record, 6) != 0) QX_LOG_FAIL(kModule);
}

int32_t QalvexDevice::downloadStreamRead(MEDIA_FRAME* frame) {
  const std::shared_ptr<QalvexFileSink> sink = downloadSink();
  return sink ? sink->streamReadFrame(frame) : -1;
}

int32_t QalvexDevice::downloadStreamStop() {
  const std::shared_ptr<QalvexFileSink> sink = downloadSink();
  return sink ? sink->onStop() : -1;
}

void QalvexDevice::handleDownloadData(uint32_t status, const uint8_t* body, size_t bodyLen) {
  DownloadState& d = download_state_;
  // Such a message neither counts nor restarts the silence timer, so it cannot keep a stalled
  // download alive.
  if (status != 200) return;
  const std::shared_ptr<QalvexFileSink> sink = downloadSink();
  if (sink == nullptr || sink->streamWriteFrame(body, bodyLen) != 0) {
    // Bytes that are not in the file must not pass for a complete download.
    qx::log(kModule, __func__, "download write failed!!! handle:%d", int(d.handle.load()));
    // endDownload clears the downloading flag, after which stopDownloadFileByName would return
    // early. The stop command therefore has to be queued here.
    endDownload(E_QX_SESSION_FAILED);
    if (queueCommand(E_QX_CMD_DOWNLOAD_STOP, 0xFFFFFFFFu, d.record, sizeof d.record, 6) != 0) QX_LOG_FAIL(kModule);
    return;
  }
  d.received += int64_t(bodyLen);
  qx::putLE64(d.record + 528, uint64_t(d.received.load()));
  const int64_t total = d.total.load(), received = d.received.load();
  // The piece that reaches the total exactly raises no progress event; the listener hears of the
  // end from endDownload once the delay has passed.
  if (total > 0 && received == total) {
    qx::log(kModule, __func__, "download is ok!!! curSize=%lld handle:%d", (long long)received, int(d.handle.load()));
  } else {
    raiseEvent(E_QX_CMD_DOWNLOAD_PROGRESS, 0, 0, d.record, sizeof d.record);
  }
  // Past a known total, or without one, the download ends once the device
  // falls silent; short of the total only a long silence ends it, as failed.
  d.endTimerStartMs = nowMs();
  // With a total of 1000, 600 bytes received give 30000 ms and 1000 bytes give 2000 ms. A total of
  // 0 also gives 2000 ms, and each piece written starts the wait anew.
  d.endDelayMs = (total > 0 && received < total) ? kDownloadStallMs : kDownloadEndDelayMs;
}

void QalvexDevice::checkDownloadEnd() {
  const DownloadState& d = download_state_;
  if (!d.downloading.load() || d.endDelayMs == 0 || nowMs() - d.endTimerStartMs < d.endDelayMs) return;
  const int64_t total = d.total.load();
  // An unknown total cannot show a shortfall, so silence then counts as success. With 600 of 1000
  // bytes the result is a timeout.
  endDownload(total > 0 && d.received.load() < total ? E_QX_SESSION_TIMEOUT : E_QX_SESSION_OK);
}

void QalvexDevice::endDownload(int result) {
  DownloadState& d = download_state_;
  if (!d.downloading.exchange(false)) return;
  d.started.store(false);
  d.handle.store(0xFFFFFFFFu);
  d.endDelayMs = 0;
  d.endTimerStartMs = 0;
  if (auto sink = downloadSink()) sink->endOfData();
  // Raised after the state is released, so a listener that asks for the next download on this
  // event is not refused as busy.
  raiseEvent(E_QX_CMD_DOWNLOAD_PROGRESS, result, 0, d.record, sizeof d.record);
}

void QalvexDevice::queueEventProc(void* context, DEVICE_STATUS_DESC event) {
  auto* self = static_cast<QalvexDevice*>(context);
  if (event.cmd == E_QX_CMD_DOWNLOAD_START && event.result != E_QX_SESSION_OK) {
    // A refused or unanswered download must not keep the next one out.
    DownloadState& d = self->download_state_;
    // For a start command the event's channel holds the download handle. If handle 4 fails late
    // while 5 is running, the running download is left alone.
    if (d.downloading.load() && uint32_t(event.channel) == d.handle.load()) {
      qx::log(kModule, __func__, "download refused (%d) handle:%d", int(event.result), event.channel);
      // The state is released here without endDownload, because the event passed on below already
      // carries the failure and a second one would report it twice.
      d.downloading.store(false);
      d.started.store(false);
      d.handle.store(0xFFFFFFFFu);
      d.endDelayMs = 0;
      if (auto sink = self->downloadSink()) sink->endOfData();
    }
  }
  if (self->callback_) self->callback_(self->callbackContext_, event);
}
