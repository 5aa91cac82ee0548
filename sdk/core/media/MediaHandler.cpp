#include "media/MediaHandler.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "device/MediaStream.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

namespace {

constexpr const char* kModule = "Media Handler State";

void sleepRealMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool isKeyFrame(const MEDIA_FRAME& frame) { return (frame.type & MEDIA_FRAME_KEY) != 0; }

bool isAudio(const MEDIA_FRAME& frame) { return frame.type == MEDIA_FRAME_AUDIO || frame.type == MEDIA_FRAME_AAC; }

}  // namespace

MediaHandler::MediaHandler() = default;

MediaHandler::~MediaHandler() { shutdown(); }

int32_t MediaHandler::init() {
  context_ = std::make_unique<MediaHandlerContext>(static_cast<MediaHandlerActionWithoutLogic*>(this));
  return 0;
}

int32_t MediaHandler::lockedAction(int32_t (MediaHandlerContext::*action)()) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  if (!context_) return -1;
  actionLock_ = &lock;
  int32_t result = (context_.get()->*action)();
  actionLock_ = nullptr;
  return result;
}

int32_t MediaHandler::mediaHandlerOpen(MediaStream* stream, void* spec) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  if (!context_) return -1;
  actionLock_ = &lock;
  int32_t result = context_->mediaHandlerOpen(stream, spec);
  actionLock_ = nullptr;
  return result;
}

int32_t MediaHandler::mediaHandlerClose() { return lockedAction(&MediaHandlerContext::mediaHandlerClose); }

int32_t MediaHandler::mediaHandlerStart() {
  int32_t result = lockedAction(&MediaHandlerContext::mediaHandlerStart);
  pauseCondition_.notify_all();
  return result;
}

// Takes stateMutex_ like the other actions; the stop step lets go of it while
// it joins, so the media thread's pause check cannot block the join.
int32_t MediaHandler::mediaHandlerStop() { return lockedAction(&MediaHandlerContext::mediaHandlerStop); }

int32_t MediaHandler::mediaHandlerPause() { return lockedAction(&MediaHandlerContext::mediaHandlerPause); }

int32_t MediaHandler::mediaHandlerResume() {
  int32_t result = lockedAction(&MediaHandlerContext::mediaHandlerResume);
  // The paused media thread waits for this.
  pauseCondition_.notify_all();
  return result;
}

int32_t MediaHandler::state() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return context_ ? int32_t(context_->stateId()) : int32_t(MediaHandlerStateId::Closed);
}

int32_t MediaHandler::flush() { return stream_ ? stream_->flush() : -1; }

int32_t MediaHandler::mute(bool mute) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  muted_ = mute;
  return 0;
}

int32_t MediaHandler::resync() {
  if (stream_ == nullptr) return -1;
  int32_t result = stream_->seek();
  recordWaitsForKey_ = true;
  renderWaitsForKey_ = true;
  return result;
}

int32_t MediaHandler::addRenderListener(OnMediaRenderListener* listener) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  if (renderListener_ != nullptr || listener == nullptr) return -1;
  renderListener_ = listener;
  renderWaitsForKey_ = true;
  return 0;
}

int32_t MediaHandler::removeRenderListener() {
  std::lock_guard<std::mutex> lock(renderMutex_);
  renderListener_ = nullptr;
  return 0;
}

int32_t MediaHandler::addRecordListener(OnMediaRecordListener* listener) {
  const int32_t current = state();
  if (listener == nullptr ||
      (current != int32_t(MediaHandlerStateId::Started) && current != int32_t(MediaHandlerStateId::Paused))) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (recordListener_ != nullptr) return -1;
  }
  // The marker goes out before the listener is attached, so no frame can come first.
  MEDIA_FRAME_DESC marker;
  std::memset(&marker, 0, sizeof marker);
  marker.type = MEDIA_FRAME_RECORD_START;
  listener->onRecordFrame(&marker);
  std::lock_guard<std::mutex> lock(recordMutex_);
  recordWaitsForKey_ = true;
  recordListener_ = listener;
  return 0;
}

int32_t MediaHandler::removeRecordListener() {
  OnMediaRecordListener* detached = nullptr;
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    detached = recordListener_;
    recordListener_ = nullptr;
  }
  if (detached != nullptr) {
    MEDIA_FRAME_DESC marker;
    std::memset(&marker, 0, sizeof marker);
    marker.type = MEDIA_FRAME_RECORD_STOP;
    detached->onRecordFrame(&marker);
  }
  return 0;
}

int32_t MediaHandler::openWithoutLogic(MediaStream* stream, void* spec) {
  if (stream == nullptr) return -1;
  mediaStreamWillOpen(stream, spec);
  int32_t result = stream->open(spec);
  if (result != 0) return result;
  stream_ = stream;
  result = mediaStreamDidOpen(stream, spec);
  if (result != 0) {
    stream->close();
    stream_ = nullptr;
  }
  return result;
}

int32_t MediaHandler::closeWithoutLogic() {
  stopWithoutLogic();
  if (stream_ == nullptr) return 0;
  mediaStreamWillClose(stream_);
  stream_->close();
  mediaStreamDidClose(stream_);
  return 0;
}

int32_t MediaHandler::startWithoutLogic() {
  if (stream_ == nullptr) return -1;
  mediaStreamWillStart(stream_);
  int32_t result = stream_->start();
  if (result != 0) return result;
  if (oscl::Thread::start() != 0) {
    stream_->stop();
    return -1;
  }
  mediaStreamDidStart(stream_);
  return 0;
}

int32_t MediaHandler::stopWithoutLogic() {
  if (stream_ != nullptr) mediaStreamWillStop(stream_);
  keepRunning_ = false;
  if (stream_ != nullptr) stream_->stop();
  pauseCondition_.notify_all();
  if (actionLock_ != nullptr) actionLock_->unlock();
  oscl::Thread::stop();
  if (actionLock_ != nullptr) actionLock_->lock();
  if (stream_ != nullptr) mediaStreamDidStop(stream_);
  return 0;
}

// One path lock at a time: the media thread never holds two of them.
bool MediaHandler::hasListener() {
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (recordListener_ != nullptr) return true;
  }
  std::lock_guard<std::mutex> lock(renderMutex_);
  return renderListener_ != nullptr;
}

void MediaHandler::shutdown() {
  if (!isRunning()) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    keepRunning_ = false;
    pauseCondition_.notify_all();
  }
  // A read blocked in the stream returns only once the stream stops.
  if (stream_ != nullptr) stream_->stop();
  oscl::Thread::stop();
}

void MediaHandler::onStart() { keepRunning_ = true; }

void MediaHandler::onStop() { keepRunning_ = false; }

void MediaHandler::recordPath(MEDIA_FRAME* frame) {
  std::lock_guard<std::mutex> lock(recordMutex_);
  if (recordListener_ == nullptr) return;
  if (recordWaitsForKey_) {
    if (!isKeyFrame(*frame)) return;
    recordWaitsForKey_ = false;
  }
  MEDIA_FRAME_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  if (convertMediaFrameToRecordFrame(frame, &desc) == 0) recordListener_->onRecordFrame(&desc);
}

void MediaHandler::renderPath(MEDIA_FRAME* frame) {
  std::lock_guard<std::mutex> lock(renderMutex_);
  if (renderListener_ == nullptr) return;
  if (renderWaitsForKey_) {
    if (!isKeyFrame(*frame)) return;
    renderWaitsForKey_ = false;
  }
  if (muted_ && isAudio(*frame)) return;
  MEDIA_FRAME_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  if (convertMediaFrameToRenderFrame(frame, &desc) == 0) renderListener_->onRenderFrame(&desc);
}

void MediaHandler::run() {
  qx::log(kModule, "run", "-------- MediaHandler Thread Start -------");
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  while (keepRunning_) {
    if (!hasListener()) sleepRealMs(100);
    {
      std::unique_lock<std::mutex> lock(stateMutex_);
      pauseCondition_.wait(lock, [this] {
        return !keepRunning_ || !context_ || context_->stateId() != MediaHandlerStateId::Paused;
      });
    }
    if (!keepRunning_) break;

    MEDIA_FRAME frame;
    std::memset(&frame, 0, sizeof frame);
    frame.data = &buffer;
    frame.capacity = &capacity;
    const int32_t result = stream_->readFrame(&frame);
    if (result != 0 && result != E_QX_ERR_NO_FRAME) {
      sleepRealMs(10);
      continue;
    }
    // A frame claiming more bytes than the buffer holds is not passed on.
    if (frame.length > capacity || (frame.length > 0 && buffer == nullptr)) continue;
    recordPath(&frame);
    renderPath(&frame);
    // A stopped stream file answers every read with its end frame at once.
    if (result == E_QX_ERR_NO_FRAME) sleepRealMs(10);
  }
  std::free(buffer);
  qx::log(kModule, "run", "-------- MediaHandler Thread End -------");
}
