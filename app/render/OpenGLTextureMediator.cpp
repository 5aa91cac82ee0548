/*
 * Keeps a bitmap in one GL texture and draws it, remaking the texture only when the frame's size
 * changes. The constructor settles which of two upload paths is used; update fills that path's
 * object and places the quad, and draw relies on the target and name that update stored.
 */
#include "OpenGLTextureMediator.h"

OpenGLTextureMediator::OpenGLTextureMediator(int usage) {
  switch (usage) {
    case 0: hint_ = GL_STORAGE_SHARED_APPLE; break;
    case 2: hint_ = GL_STREAM_DRAW; usesBuffer_ = true; break;
    case 3: hint_ = GL_STATIC_DRAW; usesBuffer_ = true; break;
    case 4: hint_ = GL_DYNAMIC_DRAW; usesBuffer_ = true; break;
    default: hint_ = GL_STORAGE_CACHED_APPLE; break;
  }
  quad_ = std::make_unique<OpenGLVBOQuad>();
}

bool OpenGLTextureMediator::sendUpdate(const void* pixels, size_t length) {
  if (usesBuffer_) return unpack_ && unpack_->update(pixels, length);
  return range_ && range_->update(pixels, length);
}

bool OpenGLTextureMediator::update(const void* pixels, size_t length, const OpenGLRect* frame) {
  if (frame == nullptr) return false;
  const bool sizeChanged = frame->width != frame_.width || frame->height != frame_.height;
  const bool originChanged = frame->x != frame_.x || frame->y != frame_.y;
  if (sizeChanged) {
    if (usesBuffer_) {
      const OpenGLSize size{frame->width, frame->height};
      auto made = OpenGLPBOUnpack::create(&size, int(hint_));
      // Returning before frame_ changes keeps the size difference, so the next update with this
      // frame tries again.
      if (!made) return false;
      unpack_ = std::move(made);
      target_ = unpack_->target();
      name_ = unpack_->name();
    } else {
      // The texture starts at 0,0; the frame's position goes to the quad alone.
      const OpenGLRect bounds{0, 0, frame->width, frame->height};
      auto made = OpenGLTextureRange::create(&bounds, int(hint_));
      if (!made) return false;
      range_ = std::move(made);
      target_ = range_->target();
      name_ = range_->name();
    }
    const bool sent = sendUpdate(pixels, length);
    quad_->setFrame(frame);
    frame_ = *frame;
    return sent;
  }
  const bool sent = sendUpdate(pixels, length);
  // A move without a resize keeps the texture.
  if (originChanged) quad_->setFrame(frame);
  frame_ = *frame;
  return sent;
}

void OpenGLTextureMediator::draw() const {
  // Still 0 until an update has made a texture.
  if (target_ == 0) return;
  glEnable(target_);
  glBindTexture(target_, name_);
  quad_->bind();
  glDisable(target_);
}
