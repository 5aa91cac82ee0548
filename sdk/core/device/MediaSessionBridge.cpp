/*
 * Forwards each call unchanged to the MediaSession it is given, so callers need only the bridge
 * header and not the class definition. Apart from destroy, which accepts null, the functions
 * dereference the session without a check.
 */
#include "device/MediaSessionBridge.h"

#include "media/MediaSession.h"

namespace qx::media {

MediaSession* create() { return new MediaSession(); }
void destroy(MediaSession* s) { delete s; }
// The spec is untyped, so it must point to the structure that belongs to type; downloadOpen passes
// its DOWNLOAD_OPEN_PARAM with type 2.
int32_t open(MediaSession* s, void* spec, int32_t type) { return s->mediaOpen(spec, type); }
void close(MediaSession* s) { s->mediaClose(); }
int32_t start(MediaSession* s) { return s->mediaStart(); }
int32_t stop(MediaSession* s) { return s->mediaStop(); }
int32_t pause(MediaSession* s) { return s->mediaPause(); }
int32_t mute(MediaSession* s, bool on) { return s->mediaMute(on); }
int32_t seek(MediaSession* s, const tagQX_TIME* time) { return s->mediaSeek(time); }
int32_t addRenderListener(MediaSession* s, MediaFrameCallbackFn cb, void* ctx) {
  return s->addRenderListener(cb, ctx);
}
int32_t addRecordListener(MediaSession* s, MediaFrameCallbackFn cb, void* ctx) {
  return s->addRecordListener(cb, ctx);
}
int32_t removeRecordListener(MediaSession* s) { return s->removeRecordListener(); }
int32_t setPictureCallback(MediaSession* s, PictureCallbackFn cb, void* ctx) { return s->setPictureCallback(cb, ctx); }

}  // namespace qx::media
