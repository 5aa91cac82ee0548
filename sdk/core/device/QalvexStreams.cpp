/*
 * Adapts live view, local recording, remote playback and download read-back to the stream
 * interface by forwarding to the device object behind the handle. Open casts its untyped spec,
 * finds the device and, except for download read-back, keeps the channel that later calls pass
 * along. A null device_ marks a stream that is not open: reads, starts and stops then return -1
 * without touching the device. The device is borrowed and never deleted here, so it must outlive
 * an open stream.
 */
#include "device/QalvexStreams.h"

#include "device/QalvexComponents.h"
#include "device/QalvexDeviceOps.h"

// ---- live ----
int32_t QalvexLiveStream::open(void* spec) {
  auto* s = static_cast<STREAM_OPEN_SPEC*>(spec);
  device_ = s ? qalvexDeviceFromHandle(s->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  // Kept because the later calls receive no spec and the device tells its streams apart by
  // channel.
  channel_ = s->request.channel;
  int32_t r = device_->liveStreamOpen(&s->request);
  // After a refused open the stream counts as closed, so a following close returns -1 and sends
  // the device no close for a stream it never opened.
  if (r != 0) device_ = nullptr;
  return r;
}
int32_t QalvexLiveStream::readFrame(MEDIA_FRAME* f) { return device_ ? device_->liveStreamRead(f, channel_) : -1; }
int32_t QalvexLiveStream::flush() { return device_ ? device_->liveStreamFlush(channel_) : -1; }
int32_t QalvexLiveStream::close() {
  if (!device_) return -1;
  int32_t r = device_->liveStreamClose(channel_);
  device_ = nullptr;
  return r;
}
// The value is ignored; the result only tells whether the stream is open.
int32_t QalvexLiveStream::setOption(int32_t) { return device_ ? 0 : -1; }
int32_t QalvexLiveStream::start() { return device_ ? device_->liveStreamStart(channel_) : -1; }
int32_t QalvexLiveStream::stop() { return device_ ? device_->liveStreamStop(channel_) : -1; }

// ---- local record ----
int32_t QalvexRecordStream::open(void* spec) {
  auto* s = static_cast<STREAM_OPEN_SPEC*>(spec);
  device_ = s ? qalvexDeviceFromHandle(s->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  channel_ = s->request.channel;
  // Uses the device's separate local record calls, so closing or stopping the recording does not
  // go through the live view's close and stop.
  int32_t r = device_->localRecordOpen(&s->request);
  if (r != 0) device_ = nullptr;
  return r;
}
int32_t QalvexRecordStream::readFrame(MEDIA_FRAME* f) { return device_ ? device_->localRecordRead(f, channel_) : -1; }
int32_t QalvexRecordStream::flush() { return device_ ? device_->localRecordFlush(channel_) : -1; }
int32_t QalvexRecordStream::close() {
  if (!device_) return -1;
  int32_t r = device_->localRecordClose(channel_);
  device_ = nullptr;
  return r;
}
int32_t QalvexRecordStream::start() { return device_ ? device_->localRecordStart(channel_) : -1; }
int32_t QalvexRecordStream::stop() { return device_ ? device_->localRecordStop(channel_) : -1; }

// ---- remote playback ----
int32_t QalvexRemotePlaybackStream::open(void* spec) {
  // The spec must be a PLAYBACK_OPEN_SPEC, not the STREAM_OPEN_SPEC of the two streams above; the
  // cast cannot detect a mix-up.
  auto* s = static_cast<PLAYBACK_OPEN_SPEC*>(spec);
  device_ = s ? qalvexDeviceFromHandle(s->device) : nullptr;
  if (!device_) return E_QX_ERR_FAILED;
  channel_ = s->request.channel;
  // The cache path travels beside the request because the device plays back through a stream file.
  int32_t r = device_->playbackStreamOpen(&s->request, s->cacheFilePath);
  if (r != 0) device_ = nullptr;
  return r;
}
int32_t QalvexRemotePlaybackStream::readFrame(MEDIA_FRAME* f) {
  return device_ ? device_->playbackStreamRead(f, channel_) : -1;
}
int32_t QalvexRemotePlaybackStream::flush() { return device_ ? device_->playbackStreamFlush(channel_) : -1; }
// Cleared like the live and record streams, so a second close cannot send a second stop.
int32_t QalvexRemotePlaybackStream::close() {
  if (!device_) return -1;
  int32_t r = device_->playbackStreamClose(channel_);
  device_ = nullptr;
  return r;
}
int32_t QalvexRemotePlaybackStream::start() { return device_ ? device_->playbackStreamStart(channel_) : -1; }
int32_t QalvexRemotePlaybackStream::stop() { return device_ ? device_->playbackStreamStop(channel_) : -1; }

// ---- download read-back ----
int32_t QalvexDownloadStream::open(void* spec) {
  auto* p = static_cast<DOWNLOAD_OPEN_PARAM*>(spec);
  device_ = p ? qalvexDeviceFromHandle(p->device) : nullptr;
  // Starts nothing on the device: the transfer is requested by QalvexDownload::open, and this
  // stream only reads it back. Success therefore means that the device was found, not that a
  // download is running.
  return device_ ? 0 : E_QX_ERR_FAILED;
}
int32_t QalvexDownloadStream::readFrame(MEDIA_FRAME* f) { return device_ ? device_->downloadStreamRead(f) : -1; }
int32_t QalvexDownloadStream::start() { return device_ ? device_->downloadStreamStart() : -1; }
// Leaves device_ set, so later reads still go to the device and get its answer instead of -1.
int32_t QalvexDownloadStream::stop() { return device_ ? device_->downloadStreamStop() : -1; }
