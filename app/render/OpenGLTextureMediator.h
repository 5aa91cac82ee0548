#pragma once
// Uploads a BGRA bitmap into a texture of the kind a usage code picks and
// draws it in a frame:
//   0           texture range, shared storage
//   2, 3, 4     pixel-unpack buffer, stream / static / dynamic draw
//   any other   texture range, cached storage
// GL calls: the context must be current.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "OpenGLPBOUnpack.h"
#include "OpenGLTextureRange.h"
#include "OpenGLVBOQuad.h"

class OpenGLTextureMediator {
 public:
  explicit OpenGLTextureMediator(int usage);

  OpenGLTextureMediator(const OpenGLTextureMediator&) = delete;
  OpenGLTextureMediator& operator=(const OpenGLTextureMediator&) = delete;

  // `pixels` holds `length` bytes, at least frame width x height x 4. A size
  // change whose new texture cannot be made skips this update, leaving the
  // old texture and frame as they were. False when nothing was uploaded.
  bool update(const void* pixels, size_t length, const OpenGLRect* frame);
  void draw() const;

  bool usesBuffer() const { return usesBuffer_; }
  uint32_t hint() const { return hint_; }
  uint32_t target() const { return target_; }
  uint32_t name() const { return name_; }
  const OpenGLTextureRange* textureRange() const { return range_.get(); }
  const OpenGLPBOUnpack* pboUnpack() const { return unpack_.get(); }
  const OpenGLVBOQuad& quad() const { return *quad_; }
  OpenGLRect frame() const { return frame_; }

 private:
  bool sendUpdate(const void* pixels, size_t length);

  OpenGLRect frame_;
  bool usesBuffer_ = false;
  uint32_t hint_ = 0;
  uint32_t target_ = 0;
  uint32_t name_ = 0;
  std::unique_ptr<OpenGLTextureRange> range_;
  std::unique_ptr<OpenGLPBOUnpack> unpack_;
  std::unique_ptr<OpenGLVBOQuad> quad_;
};
