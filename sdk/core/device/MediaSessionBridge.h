// The facade's one way into MediaSession: the handle API calls these.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"

namespace qx::media {

// A new, unopened media session.
MediaSession* create();
void destroy(MediaSession* session);
int32_t open(MediaSession* session, void* spec, int32_t type);
void close(MediaSession* session);
int32_t start(MediaSession* session);
int32_t stop(MediaSession* session);
int32_t pause(MediaSession* session);
int32_t mute(MediaSession* session, bool on);
int32_t seek(MediaSession* session, const tagQX_TIME* time);
int32_t addRenderListener(MediaSession* session, MediaFrameCallbackFn callback, void* context);
int32_t addRecordListener(MediaSession* session, MediaFrameCallbackFn callback, void* context);
int32_t removeRecordListener(MediaSession* session);
int32_t setPictureCallback(MediaSession* session, PictureCallbackFn callback, void* context);

}  // namespace qx::media
