// The media half of the handle API: media handles are MediaSession pointers.
#include "SurveillanceSDK.h"
#include "device/SdkLastError.h"
#include "device/MediaSessionBridge.h"

namespace qm = qx::media;

namespace {

using qx::sdkForward;
using qx::sdkNullHandle;

MediaSession* newSession() {
  MediaSession* s = qm::create();
  // The last error is written only on failure here; on success the open that follows stores its
  // own result.
  if (!s) sdkSetLastError(E_QX_ERR_NOT_AVAILABLE);
  return s;
}

// Creates, opens and attaches the render callback, undoing the finished steps in reverse order if
// one fails. The stream is not started: the caller does that with the returned handle. The type is
// 0 from sdkLiveOpen and 3 or 4 from sdkPlaybackOpen.
MediaSession* sdkMediaOpen(void* spec, int32_t type, MediaFrameCallbackFn callback, void* context) {
  if (!spec) {
    sdkSetLastError(E_QX_ERR_INVALID_PARAM);
    return nullptr;
  }
  MediaSession* s = newSession();
  if (!s) return nullptr;
  int32_t r = qm::open(s, spec, type);
  sdkSetLastError(r);
  if (r != 0) {
    // The open itself failed, so there is only the session object to destroy and nothing to close.
    qm::destroy(s);
    return nullptr;
  }
  // The callback is attached before the caller has a handle to start, so it is in place when the
  // stream starts.
  r = qm::addRenderListener(s, callback, context);
  sdkSetLastError(r);
  if (r != 0) {
    qm::close(s);
    qm::destroy(s);
    return nullptr;
  }
  return s;
}

// Opens with type 1 and also starts the stream, so the handle is already running when the caller
// gets it. Each later failure therefore has one more step to undo.
MediaSession* sdkMediaRecordOpen(void* spec, MediaFrameCallbackFn callback, void* context) {
  if (!spec) {
    sdkSetLastError(E_QX_ERR_INVALID_PARAM);
    return nullptr;
  }
  MediaSession* s = newSession();
  if (!s) return nullptr;
  int32_t r = qm::open(s, spec, 1);
  sdkSetLastError(r);
  if (r != 0) {
    qm::destroy(s);
    return nullptr;
  }
  r = qm::start(s);
  sdkSetLastError(r);
  if (r != 0) {
    qm::close(s);
    qm::destroy(s);
    return nullptr;
  }
  r = qm::addRecordListener(s, callback, context);
  sdkSetLastError(r);
  if (r != 0) {
    // The stream is running by now, so it is stopped before it is closed.
    qm::stop(s);
    qm::close(s);
    qm::destroy(s);
    return nullptr;
  }
  return s;
}

void sdkMediaClose(MediaSession* s) {
  if (!s) return;
  qm::close(s);
  qm::destroy(s);
}

// Stops first because the matching open did the start; sdkMediaClose leaves start and stop to the
// caller.
void sdkMediaRecordClose(MediaSession* s) {
  if (!s) return;
  qm::stop(s);
  qm::close(s);
  qm::destroy(s);
}

int32_t sdkMediaRecordStart(MediaSession* s, RECORD_LISTENER_SPEC* listener) {
  if (!s || !listener) return sdkNullHandle();
  // Callback and context are passed on separately, so the listener record may be a local of the
  // caller.
  return sdkForward(qm::addRecordListener(s, listener->callback, listener->context));
}

int32_t sdkMediaRecordStop(MediaSession* s) { return s ? sdkForward(qm::removeRecordListener(s)) : sdkNullHandle(); }

}  // namespace

extern "C" {

MediaSession* sdkLiveOpen(STREAM_OPEN_SPEC* spec) {
  // The checks only keep a null spec from being dereferenced; sdkMediaOpen then stores the -102.
  return sdkMediaOpen(spec, 0, spec ? spec->callback : nullptr, spec ? spec->context : nullptr);
}
void sdkLiveClose(MediaSession* handle) { sdkMediaClose(handle); }
int32_t sdkLiveStart(MediaSession* handle) { return handle ? sdkForward(qm::start(handle)) : sdkNullHandle(); }
int32_t sdkLiveStop(MediaSession* handle) { return handle ? sdkForward(qm::stop(handle)) : sdkNullHandle(); }
int32_t sdkLiveMute(MediaSession* handle, int mute) {
  return handle ? sdkForward(qm::mute(handle, mute != 0)) : sdkNullHandle();
}
int32_t sdkLiveRecordStart(MediaSession* handle, RECORD_LISTENER_SPEC* listener) {
  return sdkMediaRecordStart(handle, listener);
}
int32_t sdkLiveRecordStop(MediaSession* handle) { return sdkMediaRecordStop(handle); }

int32_t sdkMediaSetPictureCallback(MediaSession* handle, PictureCallbackFn callback, void* context) {
  return handle ? sdkForward(qm::setPictureCallback(handle, callback, context)) : sdkNullHandle();
}

MediaSession* sdkLocalRecordOpen(STREAM_OPEN_SPEC* spec) {
  return sdkMediaRecordOpen(spec, spec ? spec->callback : nullptr, spec ? spec->context : nullptr);
}
void sdkLocalRecordClose(MediaSession* handle) { sdkMediaRecordClose(handle); }

MediaSession* sdkPlaybackOpen(PLAYBACK_OPEN_SPEC* spec) {
  // Takes the common path so that a null spec is reported there; the 3 has no effect in this case.
  if (!spec) return sdkMediaOpen(nullptr, 3, nullptr, nullptr);
  // Any non-zero isPlayback selects type 3; zero selects 4.
  return sdkMediaOpen(spec, spec->isPlayback ? 3 : 4, spec->callback, spec->context);
}
void sdkPlaybackClose(MediaSession* handle) { sdkMediaClose(handle); }
int32_t sdkPlaybackStart(MediaSession* handle) { return handle ? sdkForward(qm::start(handle)) : sdkNullHandle(); }
int32_t sdkPlaybackStop(MediaSession* handle) { return handle ? sdkForward(qm::stop(handle)) : sdkNullHandle(); }
int32_t sdkPlaybackPause(MediaSession* handle) { return handle ? sdkForward(qm::pause(handle)) : sdkNullHandle(); }
int32_t sdkPlaybackMute(MediaSession* handle, int mute) {
  return handle ? sdkForward(qm::mute(handle, mute != 0)) : sdkNullHandle();
}
int32_t sdkPlaybackRecordStart(MediaSession* handle, RECORD_LISTENER_SPEC* listener) {
  return sdkMediaRecordStart(handle, listener);
}
int32_t sdkPlaybackRecordStop(MediaSession* handle) { return sdkMediaRecordStop(handle); }
int32_t sdkPlaybackSeek(MediaSession* handle, const tagQX_TIME* time) {
  // Moves only this session. SurveillanceDevice::playbackSeek sends the device its seek command
  // before calling this.
  return handle ? sdkForward(qm::seek(handle, time)) : sdkNullHandle();
}

}  // extern "C"
