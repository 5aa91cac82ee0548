// One stream of frames from the device object to the application: the stream,
// its handler (Player or Recorder) and up to one render and one record listener.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "SurveillanceSDK.h"
#include "device/SdkListeners.h"

class MediaClock;
class MediaHandler;
class MediaStream;
class SurveillanceComponentFactory;

enum MediaSessionType : int32_t {
  MEDIA_SESSION_LIVE = 0,
  MEDIA_SESSION_LOCAL_RECORD = 1,
  MEDIA_SESSION_DOWNLOAD = 2,
  MEDIA_SESSION_REMOTE_PLAYBACK = 3,
};

// Also the opaque handle type of the C API.
//
// Threads: the owner's thread (the device's serial queue) calls everything;
// the listeners are called on the media thread with no lock held, and may
// call remove, mute, stop or close of their own session from the callback.
// Deleting the session from its own callback is not allowed.
class MediaSession {
 public:
  MediaSession();
  // Tests hand in their own factory and clock; null takes the defaults.
  MediaSession(SurveillanceComponentFactory* factory, MediaClock* clock);
  // Deletes handler and stream; close comes first (a media thread still
  // running is joined here all the same).
  virtual ~MediaSession();
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  // 0, the factory's error, -100 when the handler cannot be set up, -102 for an
  // unknown type, -103 when already opened, or the handler's open result.
  int32_t mediaOpen(void* spec, int32_t type);
  void mediaClose();
  // Starts an opened session, or resumes a paused one. -1 without a handler.
  int32_t mediaStart();
  int32_t mediaResume();
  int32_t mediaStop();
  int32_t mediaPause();
  int32_t mediaSeek(const tagQX_TIME* time);
  int32_t mediaMute(bool mute);

  // 0, -103 when one is attached, or the handler's refusal.
  int32_t addRenderListener(MediaFrameCallbackFn callback, void* context);
  int32_t addRecordListener(MediaFrameCallbackFn callback, void* context);
  // -103 when none is attached.
  int32_t removeRenderListener();
  int32_t removeRecordListener();
  // Pictures by reference (MediaHandler::setPictureCallback); -1 without a handler.
  int32_t setPictureCallback(PictureCallbackFn callback, void* context);

  MediaHandler* handler() const { return handler_.get(); }

 private:
  SurveillanceComponentFactory* factory_;
  MediaClock* clock_;
  // Declared before the handler: the handler's thread reads the stream, so the
  // handler goes first.
  std::unique_ptr<MediaStream> stream_;
  std::unique_ptr<MediaHandler> handler_;
  std::unique_ptr<CocoaOnMediaRenderListener> renderListener_;
  std::unique_ptr<CocoaOnMediaRecordListener> recordListener_;
  std::mutex renderListenerMutex_;
  std::mutex recordListenerMutex_;
};
