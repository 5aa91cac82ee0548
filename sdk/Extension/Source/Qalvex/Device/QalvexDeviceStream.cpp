// Live streams of the device object: the live view, the local recording and a
// settings-page preview of one channel and stream kind share one device
// preview. The first consumer sends the start, later ones join it, the last
// one out sends the stop. Start and stop carry the same merge handle and a
// 500 ms delay, so a stop right after a start cancels both in the queue.
#include <atomic>
#include <memory>

#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

namespace {

constexpr const char* kModule = "QalvexDevice";
constexpr uint64_t kPreviewTimeoutSec = 6;
constexpr uint64_t kPreviewDelayMs = 500;
// Set on top of the stream handle to form the merge handle: handle 0x102 gives 0x1000102.
constexpr uint32_t kMergeBit = 0x1000000u;
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
// Stream kind for each slot, the value the sink's start() takes: slot 2 stands for kind 4.
constexpr uint32_t kKinds[3] = {0, 1, 4};

template <class T>
T get(const std::atomic<T>& v) {
  return v.load();
}
template <class T, class U>
void set(std::atomic<T>& v, U x) {
  v.store(T(x));
}

// Maps a consumer number to its flag: 0 live view, 1 recording, anything else the settings
// preview. The tables below use the same order.
std::atomic<uint8_t>& flagOf(STREAM_STATE& st, int who) {
  return who == 0 ? st.liveUser : who == 1 ? st.recordUser : st.configUser;
}
// Tells whether a consumer besides who holds this stream. This decides between sending a command
// and sharing the running preview, so callers hold streamMutex_ to keep the answer true while they
// act on it.
bool othersUse(STREAM_STATE& st, int who) {
  for (int other = 0; other < 3; ++other)
    if (other != who && get(flagOf(st, other))) return true;
  return false;
}

constexpr uint32_t kStartCmd[3] = {E_QX_CMD_PREVIEW_START, E_QX_CMD_PREVIEW_START_FOR_RECORD,
                                   E_QX_CMD_PREVIEW_START_FOR_CONFIG};
constexpr const char* kOpenLog[3] = {"send net preview channel %d ..............",
                                     "localRecordOpen >>> send net preview channel %d ..............",
                                     "configLiveOpen >>> send net preview channel %d .............."};
constexpr const char* kCloseLog[3] = {"send net preview stop channel %d xxxxxxxxxxxxxxx",
                                      "localRecordClose >>> send net preview stop channel %d xxxxxxxxxxxxxxx",
                                      "configLiveClose >>> send net preview stop channel %d xxxxxxxxxxxxxxx"};
constexpr const char* kOpenFunc[3] = {"liveStreamOpen", "localRecordOpen", "configLiveOpen"};
constexpr const char* kCloseFunc[3] = {"liveStreamClose", "localRecordClose", "configLiveClose"};

}  // namespace

// The bound is checked here because callers pass the channel on unchecked. The shared pointer
// keeps the sink alive for as long as the caller works with it.
std::shared_ptr<QalvexLiveSink> QalvexDevice::consumerSink(uint32_t channel, StreamConsumer who) const {
  if (channel >= uint32_t(kMaxChannels)) return nullptr;
  // The settings preview shows through the live-view delegate.
  return who == kRecordConsumer ? recordSink(int(channel)) : liveSink(int(channel));
}

// Registers a consumer on the stream named by channel and kind. The first one queues a start
// command and gets 0 once it is queued, before the device has answered; a later one takes over the
// running handle and is told of success at once.
int32_t QalvexDevice::streamOpen(STREAM_REQUEST* req, StreamConsumer who) {
  if (req == nullptr) return E_QX_ERR_INVALID_PARAM;
  const uint32_t ch = req->channel;
  if (ch >= uint32_t(kMaxChannels)) return E_QX_ERR_INVALID_CHANNEL;
  const int slot = streamKindSlot(req->streamKind);
  if (slot < 0) return E_QX_ERR_NOT_AVAILABLE;
  const std::shared_ptr<QalvexLiveSink> sink = consumerSink(ch, who);
  // The state changes as one unit against the receive thread's routing; the
  // event goes out after the lock is released.
  std::unique_lock<std::mutex> lock(streamMutex_);
  STREAM_STATE& st = streams_[ch][size_t(slot)];
  // One consumer can hold a given stream once; a repeated open is refused and leaves the state
  // untouched.
  if (get(flagOf(st, who))) return E_QX_ERR_BUSY;
  if (sink == nullptr) return E_QX_ERR_INVALID_PARAM;

  if (!othersUse(st, who)) {
    if (get(st.opened)) return E_QX_ERR_BUSY;  // the last stop has not gone out yet
    qx::log(kModule, kOpenFunc[who], kOpenLog[who], int(ch));
    // Kind in bits 8 to 15, channel in the low byte: kind 4 on channel 2 gives 0x402.
    // notifyPreviewJoiners() takes it apart the same way.
    const uint32_t handle = ((req->streamKind << 8) & 0xFFFFu) | (ch & 0xFFu);
    set(flagOf(st, who), 1);
    if (who == kRecordConsumer) set(st.preRecord, 0);
    set(st.handle, handle);
    // Written before the command is built, since b.data points at this same request.
    req->handle = handle;
    // Remembers who sent the start, so that notifyPreviewJoiners() can leave that consumer out.
    previewStarter_[ch][size_t(slot)].store(uint8_t(who));
    SESSION_BUF b{};
    b.handle = handle;
    b.reserved = 1;
    b.qxCmd = kStartCmd[who];
    b.step = 1;
    b.startTime = queue_.QXSessionGetCurTime();
    b.delayTime = kPreviewDelayMs;
    b.mergeHandle = kMergeBit | handle;
    b.timeout = kPreviewTimeoutSec;
    b.capacity = b.length = sizeof *req;
    b.data = reinterpret_cast<uint8_t*>(req);
    bool cancelled = false;
    if (queue_.QXSessionSnd(&b, &cancelled) == 0) {
      // The start met a waiting stop and both left the queue, so no command goes to the device
      // that could bring an answer. The success event is raised here instead.
      if (cancelled) {
        resumePreviewLocked(ch, st, who, sink.get());
        lock.unlock();
        raiseEvent(int(kStartCmd[who]), 0, int(handle), nullptr, 0);
      }
      return 0;
    }
    // Undo the registration, so the next open is again a first consumer and sends its own start.
    qx::log(kModule, kOpenFunc[who], "Func(%s) Line(%d) failed", kOpenFunc[who], __LINE__);
    set(st.handle, kNoHandle);
    set(flagOf(st, who), 0);
    return E_QX_ERR_SEND;
  }

  // The preview runs for another consumer: join it.
  set(flagOf(st, who), 1);
  const uint32_t handle = get(st.handle);
  req->handle = handle;
  if (who == kLiveConsumer) {
    // The stream description comes from the recording side, so the live sink knows version and
    // size without waiting for the device to send them again.
    liveDesc_[ch] = recordDesc_[ch];
    const STREAM_DESC& d = liveDesc_[ch];
    sink->setStreamInfo(d.version(), d.width(), d.height());
  } else if (who == kRecordConsumer) {
    set(st.preRecord, uint8_t(req->preRecord & 0xFF));
    recordDesc_[ch] = liveDesc_[ch];
    const STREAM_DESC& d = recordDesc_[ch];
    sink->setStreamInfo(d.version(), d.width(), d.height());
  }
  lock.unlock();
  // A joiner sends no command, so its start event is raised here with result 0 and the shared
  // handle.
  raiseEvent(int(kStartCmd[who]), 0, int(handle), nullptr, 0);
  return 0;
}

// A start that met the stop of the same stream still waiting in the queue
// cancelled it: the device never stopped, so the preview goes on as it was.
void QalvexDevice::resumePreviewLocked(uint32_t ch, STREAM_STATE& st, int who, QalvexLiveSink* sink) {
  qx::log(kModule, kOpenFunc[who], "channel %u: the stop had not left, the preview goes on", ch);
  set(st.opened, 1);
  // The settings preview uses the live view's description, as it also shares its sink.
  STREAM_DESC& own = who == kRecordConsumer ? recordDesc_[ch] : liveDesc_[ch];
  const STREAM_DESC& other = who == kRecordConsumer ? liveDesc_[ch] : recordDesc_[ch];
  // A first byte of 0 marks a description not filled in yet; the other side's copy then stands in
  // for it.
  if (own.bytes[0] == 0) own = other;
  if (who != kConfigConsumer) sink->setStreamInfo(own.version(), own.width(), own.height());
}

// Takes the consumer off its stream and queues the stop when nobody else is left. Closing
// something that is not open returns 0, so repeated calls do no harm.
int32_t QalvexDevice::streamClose(uint32_t ch, StreamConsumer who) {
  if (ch >= uint32_t(kMaxChannels) || ch >= channelCount()) return 0;
  const std::shared_ptr<QalvexLiveSink> sink = consumerSink(ch, who);
  std::lock_guard<std::mutex> lock(streamMutex_);
  STREAM_STATE* found = nullptr;
  // The caller gives a channel but no kind, so the slot is found by the consumer's own flag; the
  // first match is closed.
  for (int slot = 0; slot < 3 && found == nullptr; ++slot)
    if (get(flagOf(streams_[ch][size_t(slot)], who))) found = &streams_[ch][size_t(slot)];
  if (found == nullptr) return 0;
  STREAM_STATE& st = *found;
  const uint32_t handle = get(st.handle);
  if (handle == kNoHandle) return 0;
  set(flagOf(st, who), 0);
  if (who == kRecordConsumer) set(st.preRecord, 0);
  // Another consumer still needs the preview, so its handle and opened state stay as they are.
  if (othersUse(st, who) || sink == nullptr) return 0;
  // The recording's own stream stops its delegate.
  if (who != kRecordConsumer) sink->stop();
  // Uses the handle copied above, because the shared one is reset next.
  uint32_t stopReq[4] = {ch, 0, handle, 0};
  set(st.handle, kNoHandle);
  set(st.opened, 0);
  qx::log(kModule, kCloseFunc[who], kCloseLog[who], int(ch));
  // The last argument rebuilds the merge handle of the start: handle 0x102 on channel 2 gives
  // 0x1000102 again. If it differed, the queue could not pair the two. A failure to queue is
  // logged, and the stream counts as closed all the same.
  if (queueCommand(E_QX_CMD_PREVIEW_STOP, kNoHandle, stopReq, sizeof stopReq, kPreviewTimeoutSec, kPreviewDelayMs,
                   kMergeBit | (handle & 0xFF00u) | ch) != 0)
    qx::log(kModule, kCloseFunc[who], "Func(%s) Line(%d) failed", kCloseFunc[who], __LINE__);
  return 0;
}

// Passes a refused start on to the consumers that joined the preview, which were already told it
// had started. They are picked under the lock and the events raised after it, so a handler may
// open or close streams without a deadlock on streamMutex_.
void QalvexDevice::notifyPreviewJoiners(uint32_t msgHandle, int result) {
  const int slot = streamKindSlot((msgHandle >> 8) & 0xFF);
  if (slot < 0) return;
  const uint32_t ch = msgHandle & 31;
  bool tell[3] = {false, false, false};
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    STREAM_STATE& st = streams_[ch][size_t(slot)];
    // A result for a preview closed or replaced meanwhile is dropped. A closed stream holds
    // 0xFFFFFFFF, whose low half 0xFFFF does not match a handle such as 0x402.
    if ((msgHandle & 0xFFFFu) != (get(st.handle) & 0xFFFFu)) return;
    const int starter = previewStarter_[ch][size_t(slot)].load();
    for (int who = 0; who < 3; ++who) tell[who] = who != starter && get(flagOf(st, who));
  }
  for (int who = 0; who < 3; ++who) {
    if (!tell[who]) continue;
    qx::log(kModule, __func__, "preview of channel %u refused (%d), told the consumer that joined it", ch, result);
    raiseEvent(int(kStartCmd[who]), result, int(msgHandle & 0xFFFFFFu), nullptr, 0);
  }
}

void QalvexDevice::noteStrayStream(uint32_t msgHandle) {
  // The first one and then every thousandth: a device that keeps sending must not flood the log.
  const uint64_t n = strayStreamMessages_.fetch_add(1);
  // fetch_add returns the count before this message, so the lines appear at messages 1, 1001, 2001
  // and so on, and n + 1 is the true total.
  if (n % 1000 == 0)
    qx::log(kModule, __func__, "stream data for handle 0x%x that is not open dropped (%llu so far)", msgHandle,
            (unsigned long long)(n + 1));
}

int32_t QalvexDevice::liveStreamOpen(STREAM_REQUEST* request) { return streamOpen(request, kLiveConsumer); }
int32_t QalvexDevice::liveStreamClose(uint32_t channel) { return streamClose(channel, kLiveConsumer); }
int32_t QalvexDevice::localRecordOpen(STREAM_REQUEST* request) { return streamOpen(request, kRecordConsumer); }
int32_t QalvexDevice::localRecordClose(uint32_t channel) { return streamClose(channel, kRecordConsumer); }
int32_t QalvexDevice::configLiveOpen(STREAM_REQUEST* request) { return streamOpen(request, kConfigConsumer); }
int32_t QalvexDevice::configLiveClose(uint32_t channel) { return streamClose(channel, kConfigConsumer); }

namespace {

// Read, flush, start and stop of one side's delegate.
int32_t sideRead(const std::shared_ptr<QalvexLiveSink>& sink, uint32_t ch, MEDIA_FRAME* frame) {
  // consumerSink() has already run by now and gives null for a channel beyond its limit. Testing
  // the channel first reports that as a bad channel rather than a bad parameter.
  if (ch > 31) return E_QX_ERR_INVALID_CHANNEL;
  if (sink == nullptr) return E_QX_ERR_INVALID_PARAM;
  return sink->readMediaFrame(frame);
}

int32_t sideFlush(const std::shared_ptr<QalvexLiveSink>& sink, uint32_t ch) {
  if (ch > 31) return E_QX_ERR_INVALID_CHANNEL;
  // With no sink there is nothing to empty, so flush succeeds where read and stop return an error.
  if (sink != nullptr) sink->flush();
  return 0;
}

int32_t sideStop(const std::shared_ptr<QalvexLiveSink>& sink, uint32_t ch) {
  if (ch > 31) return E_QX_ERR_INVALID_CHANNEL;
  if (sink == nullptr) return E_QX_ERR_INVALID_PARAM;
  return sink->stop();
}

}  // namespace

int32_t QalvexDevice::liveStreamRead(MEDIA_FRAME* frame, uint32_t ch) {
  return sideRead(consumerSink(ch, kLiveConsumer), ch, frame);
}
int32_t QalvexDevice::localRecordRead(MEDIA_FRAME* frame, uint32_t ch) {
  return sideRead(consumerSink(ch, kRecordConsumer), ch, frame);
}
int32_t QalvexDevice::liveStreamFlush(uint32_t ch) { return sideFlush(consumerSink(ch, kLiveConsumer), ch); }
int32_t QalvexDevice::localRecordFlush(uint32_t ch) { return sideFlush(consumerSink(ch, kRecordConsumer), ch); }
int32_t QalvexDevice::liveStreamStop(uint32_t ch) { return sideStop(consumerSink(ch, kLiveConsumer), ch); }
int32_t QalvexDevice::localRecordStop(uint32_t ch) { return sideStop(consumerSink(ch, kRecordConsumer), ch); }

// Starts the live sink with the kind the channel was opened with, found through the live-view
// flag. liveStreamOpen() must have succeeded before; without an open stream the result is -1. With
// the flag in slot 2, the sink gets kind 4.
int32_t QalvexDevice::liveStreamStart(uint32_t ch) {
  if (ch > 31) return E_QX_ERR_INVALID_CHANNEL;
  const std::shared_ptr<QalvexLiveSink> sink = consumerSink(ch, kLiveConsumer);
  if (sink == nullptr) return E_QX_ERR_INVALID_PARAM;
  for (int slot = 0; slot < 3; ++slot)
    if (get(streams_[ch][size_t(slot)].liveUser)) return sink->start(kKinds[slot]);
  return -1;
}

// Works like liveStreamStart() but looks for the recording's flag, so the recording may run on a
// different kind than the live view of the same channel.
int32_t QalvexDevice::localRecordStart(uint32_t ch) {
  if (ch > 31) return E_QX_ERR_INVALID_CHANNEL;
  const std::shared_ptr<QalvexLiveSink> sink = consumerSink(ch, kRecordConsumer);
  if (sink == nullptr) return E_QX_ERR_INVALID_PARAM;
  for (int slot = 0; slot < 3; ++slot)
    if (get(streams_[ch][size_t(slot)].recordUser)) return sink->start(kKinds[slot]);
  return -1;
}
