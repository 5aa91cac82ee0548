/*
 * Runs a session's reading thread and guards it against the threads that control it. Open, close,
 * start, stop, pause and resume pass one gate and go to the state context, which is given the
 * WithoutLogic steps implemented here; before init() they return -1. run() reads one frame per
 * turn and passes it to recordPath(), then renderPath(). Each path marks itself busy under its own
 * mutex but calls out with the mutex free, so a callback may re-enter the handler while a removal
 * on another thread waits for it to finish.
 */
#include "media/MediaHandler.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "device/MediaStream.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"
#include "media/RecordFrameConversion.h"

namespace {

constexpr const char* kModule = "Media Handler State";

bool isKeyFrame(const MEDIA_FRAME& frame) { return (frame.type & MEDIA_FRAME_KEY) != 0; }

bool isAudio(const MEDIA_FRAME& frame) { return frame.type == MEDIA_FRAME_AUDIO || frame.type == MEDIA_FRAME_AAC; }

bool isVideo(const MEDIA_FRAME& frame) { return isVideoFrameType(frame.type); }

}  // namespace

MediaHandler::MediaHandler() : oscl::Thread(oscl::kMediaThreadStack) {}

MediaHandler::~MediaHandler() { shutdown(); }

int32_t MediaHandler::init() {
  context_ = std::make_unique<MediaHandlerContext>(static_cast<MediaHandlerActionWithoutLogic*>(this));
  return 0;
}

// run() stores its thread id on entry and clears it on exit, so this holds only for calls made
// from inside run(), such as listener callbacks.
bool MediaHandler::onMediaThread() const { return pthread_equal(mediaThread_.load(), pthread_self()) != 0; }

bool MediaHandler::enterAction() {
  const bool mediaThread = onMediaThread();
  std::unique_lock<std::mutex> lock(actionMutex_);
  // A stop holds the gate while it joins the media thread. A callback on that thread that waited
  // here would deadlock with it, so it is let through and turned away with false, which the
  // actions report as E_QX_ERR_BUSY.
  actionCv_.wait(lock, [&] { return !actionBusy_ || (mediaThread && joining_); });
  if (actionBusy_) return false;
  actionBusy_ = true;
  return true;
}

void MediaHandler::leaveAction() {
  {
    std::lock_guard<std::mutex> lock(actionMutex_);
    actionBusy_ = false;
  }
  actionCv_.notify_all();
}

void MediaHandler::wakeMediaThread() {
  // Under the lock the thread checks its conditions with, so it cannot miss this.
  std::lock_guard<std::mutex> lock(stateMutex_);
  pauseCondition_.notify_all();
}

int32_t MediaHandler::lockedAction(int32_t (MediaHandlerContext::*action)()) {
  if (!context_) return -1;
  if (!enterAction()) return E_QX_ERR_BUSY;
  const int32_t result = (context_.get()->*action)();
  leaveAction();
  return result;
}

int32_t MediaHandler::mediaHandlerOpen(MediaStream* stream, void* spec) {
  if (!context_) return -1;
  if (!enterAction()) return E_QX_ERR_BUSY;
  const int32_t result = context_->mediaHandlerOpen(stream, spec);
  leaveAction();
  return result;
}

int32_t MediaHandler::mediaHandlerClose() { return lockedAction(&MediaHandlerContext::mediaHandlerClose); }

int32_t MediaHandler::mediaHandlerStart() {
  int32_t result = lockedAction(&MediaHandlerContext::mediaHandlerStart);
  // The new thread may have checked its wait condition while the action was still in progress, so
  // it is made to check again.
  wakeMediaThread();
  return result;
}

int32_t MediaHandler::mediaHandlerStop() { return lockedAction(&MediaHandlerContext::mediaHandlerStop); }

int32_t MediaHandler::mediaHandlerPause() { return lockedAction(&MediaHandlerContext::mediaHandlerPause); }

int32_t MediaHandler::mediaHandlerResume() {
  int32_t result = lockedAction(&MediaHandlerContext::mediaHandlerResume);
  // The paused media thread waits for this.
  wakeMediaThread();
  return result;
}

int32_t MediaHandler::state() const {
  return context_ ? int32_t(context_->stateId()) : int32_t(MediaHandlerStateId::Closed);
}

int32_t MediaHandler::flush() { return stream_ ? stream_->flush() : -1; }

bool MediaHandler::isParked() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return parked_;
}

int32_t MediaHandler::mute(bool mute) {
  muted_ = mute;
  return 0;
}

int32_t MediaHandler::resync() {
  if (stream_ == nullptr) return -1;
  int32_t result = stream_->seek();
  // Set whatever the seek returned. Frames after a jump may build on pictures that were not
  // delivered, so both paths drop what lacks the key flag until a key frame comes.
  recordWaitsForKey_ = true;
  renderWaitsForKey_ = true;
  return result;
}

int32_t MediaHandler::addRenderListener(OnMediaRenderListener* listener) {
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (renderListener_ != nullptr || listener == nullptr) return -1;
    renderListener_ = listener;
    renderWaitsForKey_ = true;
    // Counts render and record listeners together; at zero the media thread parks and reads
    // nothing.
    ++listeners_;
  }
  wakeMediaThread();
  return 0;
}

int32_t MediaHandler::removeRenderListener() {
  std::unique_lock<std::mutex> lock(renderMutex_);
  if (renderListener_ == nullptr) return 0;
  // Clearing the pointer stops further callbacks, and the wait below covers one already running.
  // After that, a caller on another thread may destroy the listener.
  renderListener_ = nullptr;
  --listeners_;
  // From inside its own callback the path is busy with this very call.
  if (!onMediaThread()) renderIdle_.wait(lock, [this] { return !renderBusy_; });
  return 0;
}

int32_t MediaHandler::setPictureCallback(PictureCallbackFn callback, void* context) {
  std::unique_lock<std::mutex> lock(renderMutex_);
  pictureCallback_ = callback;
  pictureContext_ = context;
  // renderPath() copies the callback and its context under this lock, so it never mixes an old one
  // with a new one. After the wait the old context is out of use.
  if (!onMediaThread()) renderIdle_.wait(lock, [this] { return !renderBusy_; });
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
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Checked again because the lock was free while the marker went out, and another thread may
    // have attached a listener meanwhile.
    if (recordListener_ != nullptr) return -1;
    recordWaitsForKey_ = true;
    recordListener_ = listener;
    ++listeners_;
  }
  wakeMediaThread();
  return 0;
}

int32_t MediaHandler::removeRecordListener() {
  OnMediaRecordListener* detached = nullptr;
  {
    std::unique_lock<std::mutex> lock(recordMutex_);
    detached = recordListener_;
    if (detached == nullptr) return 0;
    recordListener_ = nullptr;
    --listeners_;
    // The stop marker comes after the last frame the path hands out.
    if (!onMediaThread()) recordIdle_.wait(lock, [this] { return !recordBusy_; });
  }
  MEDIA_FRAME_DESC marker;
  std::memset(&marker, 0, sizeof marker);
  marker.type = MEDIA_FRAME_RECORD_STOP;
  detached->onRecordFrame(&marker);
  return 0;
}

int32_t MediaHandler::openWithoutLogic(MediaStream* stream, void* spec) {
  if (stream == nullptr) return -1;
  mediaStreamWillOpen(stream, spec);
  int32_t result = stream->open(spec);
  if (result != 0) return result;
  // Set before the hook runs, so an override can already use stream(); a failing hook undoes both
  // the open and this.
  stream_ = stream;
  result = mediaStreamDidOpen(stream, spec);
  if (result != 0) {
    stream->close();
    stream_ = nullptr;
  }
  return result;
}

int32_t MediaHandler::closeWithoutLogic() {
  // The stream must not close under a read. A close from a callback cannot join the thread, but
  // keepRunning_ is false by then, so the loop ends before it reads again.
  stopWithoutLogic();
  if (stream_ == nullptr) return 0;
  mediaStreamWillClose(stream_);
  stream_->close();
  mediaStreamDidClose(stream_);
  return 0;
}

int32_t MediaHandler::startWithoutLogic() {
  if (stream_ == nullptr) return -1;
  // A thread that a stop from its own callback ended is joined now.
  if (!onMediaThread()) oscl::Thread::stop();
  mediaStreamWillStart(stream_);
  // The stream starts before the thread because run() may read from it at once; if the thread
  // fails to start, the stream is stopped again.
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
  // The flag drops before the stream stops and the thread is woken: whether it was blocked in a
  // read or parked, it then finds the flag down and leaves the loop.
  keepRunning_ = false;
  if (stream_ != nullptr) stream_->stop();
  wakeMediaThread();
  // A stop from inside a callback cannot join its own thread: the thread ends
  // when the callback returns, and the next start or the owner joins it.
  if (!onMediaThread()) {
    {
      std::lock_guard<std::mutex> lock(actionMutex_);
      joining_ = true;
    }
    // A callback may already be waiting at the gate; this makes it look at joining_ again.
    actionCv_.notify_all();
    oscl::Thread::stop();
    std::lock_guard<std::mutex> lock(actionMutex_);
    joining_ = false;
  }
  if (stream_ != nullptr) mediaStreamDidStop(stream_);
  return 0;
}

// Goes past the gate and the state machine: the stop hooks do not run and the recorded state stays
// as it was.
void MediaHandler::shutdown() {
  if (!isRunning()) return;
  keepRunning_ = false;
  wakeMediaThread();
  // A read blocked in the stream returns only once the stream stops.
  if (stream_ != nullptr) stream_->stop();
  oscl::Thread::stop();
}

void MediaHandler::onStart() { keepRunning_ = true; }

void MediaHandler::onStop() { keepRunning_ = false; }

void MediaHandler::idleMs(int ms) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  // Unlike a plain sleep, this ends early when keepRunning_ drops and wakeMediaThread() notifies.
  pauseCondition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !keepRunning_; });
}

void MediaHandler::recordPath(MEDIA_FRAME* frame) {
  OnMediaRecordListener* listener;
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    listener = recordListener_;
    if (listener == nullptr) return;
    if (recordWaitsForKey_) {
      if (!isKeyFrame(*frame)) return;
      recordWaitsForKey_ = false;
    }
    // Set in the same locked section that reads the listener. A removal therefore either comes
    // first and is seen as null, or sees the busy flag and waits.
    recordBusy_ = true;
  }
  MEDIA_FRAME_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  // A failed conversion drops this frame only; the busy flag must still be cleared below, or a
  // removal would wait forever.
  if (convertMediaFrameToRecordFrame(frame, &desc) == 0) listener->onRecordFrame(&desc);
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    recordBusy_ = false;
  }
  recordIdle_.notify_all();
}

void MediaHandler::renderPath(MEDIA_FRAME* frame) {
  OnMediaRenderListener* listener;
  PictureCallbackFn pictureCallback;
  void* pictureContext;
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    listener = renderListener_;
    pictureCallback = pictureCallback_;
    pictureContext = pictureContext_;
    // A picture callback alone does not keep this path going: without a render listener no
    // pictures are delivered either.
    if (listener == nullptr) return;
    if (renderWaitsForKey_) {
      if (!isKeyFrame(*frame)) return;
      renderWaitsForKey_ = false;
    }
    // muted_ starts out true, so sound is delivered only after mute(false). The record path
    // ignores it.
    if (muted_ && isAudio(*frame)) return;
    renderBusy_ = true;
  }
  // With a picture callback set, video goes to it alone; if the conversion fails, the frame is
  // dropped and not offered to the listener as a copy.
  if (pictureCallback != nullptr && isVideo(*frame)) {
    QX_PICTURE_DESC picture{};
    if (convertMediaFrameToRenderPicture(frame, &picture) == 0) {
      pictureCallback(&picture, pictureContext);
      // The callback only borrows the picture; to keep it longer it must retain it before
      // returning.
      sdkPictureRelease(picture.picture);
    }
  } else {
    MEDIA_FRAME_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    if (convertMediaFrameToRenderFrame(frame, &desc) == 0) listener->onRenderFrame(&desc);
  }
  {
    std::lock_guard<std::mutex> lock(renderMutex_);
    renderBusy_ = false;
  }
  renderIdle_.notify_all();
}

void MediaHandler::run() {
  qx::log(kModule, "run", "-------- MediaHandler Thread Start -------");
  mediaThread_ = pthread_self();
  // Kept across loop turns so the stream can reuse one allocation. The stream may replace it
  // through frame.data, so the free at the end takes whichever buffer is current.
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  while (keepRunning_) {
    {
      // Nothing to read for while paused or while no listener is attached.
      std::unique_lock<std::mutex> lock(stateMutex_);
      // A cleared keepRunning_ outranks both reasons to park, so a paused thread can still be
      // joined. parked_ changes under the lock that isParked() takes.
      pauseCondition_.wait(lock, [this] {
        const bool go =
            !keepRunning_ || (listeners_.load() > 0 && context_->stateId() != MediaHandlerStateId::Paused);
        parked_ = !go;
        return go;
      });
    }
    if (!keepRunning_) break;

    MEDIA_FRAME frame;
    std::memset(&frame, 0, sizeof frame);
    frame.data = &buffer;
    frame.capacity = &capacity;
    const int32_t result = stream_->readFrame(&frame);
    // A read error is retried after a short wait and does not end the thread. E_QX_ERR_NO_FRAME is
    // let through because its frame still goes down both paths.
    if (result != 0 && result != E_QX_ERR_NO_FRAME) {
      idleMs(10);
      continue;
    }
    // A frame claiming more bytes than the buffer holds is not passed on.
    if (frame.length > capacity || (frame.length > 0 && buffer == nullptr)) continue;
    recordPath(&frame);
    renderPath(&frame);
    // A stopped stream file answers every read with its end frame at once.
    if (result == E_QX_ERR_NO_FRAME) idleMs(10);
  }
  std::free(buffer);
  // Thread ids can be reused once a thread is joined; a stale one could make another thread pass
  // for this one.
  mediaThread_ = pthread_t{};
  qx::log(kModule, "run", "-------- MediaHandler Thread End -------");
}
