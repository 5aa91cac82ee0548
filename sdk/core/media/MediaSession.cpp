/*
 * Connects one device stream to the application by pairing it with a handler and passing the
 * session's calls on to that handler. mediaOpen picks the stream and a Player or Recorder by type;
 * later calls forward to the handler and give a fixed answer when there is none. Callbacks are
 * wrapped in adapters that the session owns and the handler borrows, so the handler must let go
 * before an adapter is deleted. Handler and stream stay until the destructor, even after a close.
 */
#include "media/MediaSession.h"

#include "device/MediaStream.h"
#include "device/SurveillanceComponentFactory.h"
#include "log/QxLog.h"
#include "media/MediaClock.h"
#include "media/MediaHandler.h"
#include "media/Player.h"
#include "media/Recorder.h"

namespace {
constexpr const char* kModule = "MediaSession";
}  // namespace

MediaSession::MediaSession() : MediaSession(nullptr, nullptr) {}

// A null clock is replaced at once, but a null factory stays null until mediaOpen, which can
// report a failed lookup.
MediaSession::MediaSession(SurveillanceComponentFactory* factory, MediaClock* clock)
    : factory_(factory), clock_(clock != nullptr ? clock : MediaClock::system()) {}

MediaSession::~MediaSession() {
  // The listener adapters are members and go only after this body, so a last callback during
  // shutdown still finds its adapter.
  if (handler_) handler_->shutdown();
  handler_.reset();
  stream_.reset();
}

int32_t MediaSession::mediaOpen(void* spec, int32_t type) {
  // Close does not clear handler_, so this also refuses to reopen a closed session.
  if (handler_) return E_QX_ERR_BUSY;
  int32_t error = 0;
  SurveillanceComponentFactory* factory = factory_ != nullptr ? factory_ : SurveillanceComponentFactory::getInstance(&error);
  if (factory == nullptr) {
    qx::log(kModule, "mediaOpen", "Get media stream factory fail.");
    return error != 0 ? error : -1;
  }

  // Both stay local until init succeeds, so each early return below frees them and leaves the
  // session unopened.
  std::unique_ptr<MediaStream> stream;
  std::unique_ptr<MediaHandler> handler;
  error = 0;
  switch (type) {
    case MEDIA_SESSION_LIVE:
      stream.reset(factory->createLiveStream(spec, &error));
      handler = std::make_unique<Player>(clock_);
      break;
    case MEDIA_SESSION_LOCAL_RECORD:
      stream.reset(factory->createRecordStream(spec, &error));
      handler = std::make_unique<Recorder>();
      break;
    case MEDIA_SESSION_DOWNLOAD:
      stream.reset(factory->createDownloadStream(spec, &error));
      handler = std::make_unique<Recorder>();
      break;
    case MEDIA_SESSION_REMOTE_PLAYBACK:
      stream.reset(factory->createRemotePlaybackStream(spec, &error));
      handler = std::make_unique<Player>(clock_);
      break;
    default:
      return E_QX_ERR_INVALID_PARAM;
  }
  if (!stream) {
    qx::log(kModule, "mediaOpen", "New media stream object fail.");
    return error != 0 ? error : E_QX_ERR_NO_MEMORY;
  }
  if (handler->init() < 0) {
    qx::log(kModule, "mediaOpen", "init player fail.");
    return E_QX_ERR_NO_MEMORY;
  }
  // The session takes ownership before the open, because the handler gets a plain pointer to a
  // stream that has to outlive this call.
  stream_ = std::move(stream);
  handler_ = std::move(handler);
  const int32_t result = handler_->mediaHandlerOpen(stream_.get(), spec);
  if (result != 0) {
    // Stream and handler stay with the session until it is deleted.
    qx::log(kModule, "mediaOpen", "Open player fail,errorCode=%d.\n", result);
    return result;
  }
  return 0;
}

// Listeners go first, so they are not called while the handler closes. The results are ignored,
// since having none attached is no error here.
void MediaSession::mediaClose() {
  removeRenderListener();
  removeRecordListener();
  if (handler_) handler_->mediaHandlerClose();
}

// A start sent to PausedState would return 0 and leave the handler paused, hence the switch to
// resume.
int32_t MediaSession::mediaStart() {
  if (!handler_) return -1;
  // The playback window resumes a paused session with a start.
  if (handler_->state() == int32_t(MediaHandlerStateId::Paused)) return handler_->mediaHandlerResume();
  return handler_->mediaHandlerStart();
}

int32_t MediaSession::mediaResume() { return handler_ ? handler_->mediaHandlerResume() : -1; }

int32_t MediaSession::mediaStop() { return handler_ ? handler_->mediaHandlerStop() : 0; }

int32_t MediaSession::mediaPause() { return handler_ ? handler_->mediaHandlerPause() : -1; }

// The seek itself is a configuration write made elsewhere; here the handler
// drops what it has and waits for the stream's next key frame.
int32_t MediaSession::mediaSeek(const tagQX_TIME*) { return handler_ ? handler_->resync() : -1; }

int32_t MediaSession::mediaMute(bool mute) { return handler_ ? handler_->mute(mute) : -1; }

// The lock is held until the adapter is stored, so a second add at the same time sees it and gets
// E_QX_ERR_BUSY. If the handler refuses, the adapter is deleted on return and the slot stays free.
int32_t MediaSession::addRenderListener(MediaFrameCallbackFn callback, void* context) {
  std::lock_guard<std::mutex> lock(renderListenerMutex_);
  if (renderListener_) return E_QX_ERR_BUSY;
  if (!handler_) return -1;
  auto listener = std::make_unique<CocoaOnMediaRenderListener>(callback, context);
  const int32_t result = handler_->addRenderListener(listener.get());
  if (result == 0) renderListener_ = std::move(listener);
  return result;
}

int32_t MediaSession::setPictureCallback(PictureCallbackFn callback, void* context) {
  return handler_ ? handler_->setPictureCallback(callback, context) : -1;
}

int32_t MediaSession::addRecordListener(MediaFrameCallbackFn callback, void* context) {
  std::lock_guard<std::mutex> lock(recordListenerMutex_);
  if (recordListener_) return E_QX_ERR_BUSY;
  if (!handler_) return -1;
  auto listener = std::make_unique<CocoaOnMediaRecordListener>(callback, context);
  const int32_t result = handler_->addRecordListener(listener.get());
  if (result == 0) recordListener_ = std::move(listener);
  return result;
}

// The adapter leaves the session under its lock but is deleted only after the
// handler let go of it, which waits for a callback running on the media thread.
// The lock is not held across that wait: the callback may call in here too.
int32_t MediaSession::removeRenderListener() {
  // Declared outside the block so that it is destroyed only after the return expression has run.
  std::unique_ptr<CocoaOnMediaRenderListener> listener;
  {
    std::lock_guard<std::mutex> lock(renderListenerMutex_);
    if (!renderListener_) return E_QX_ERR_BUSY;
    listener = std::move(renderListener_);
  }
  return handler_ ? handler_->removeRenderListener() : 0;
}

int32_t MediaSession::removeRecordListener() {
  std::unique_ptr<CocoaOnMediaRecordListener> listener;
  {
    std::lock_guard<std::mutex> lock(recordListenerMutex_);
    if (!recordListener_) return E_QX_ERR_BUSY;
    listener = std::move(recordListener_);
  }
  return handler_ ? handler_->removeRecordListener() : 0;
}
