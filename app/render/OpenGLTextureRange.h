#pragma once
// A rectangle texture over a zeroed buffer of its own, updated whole from new
// pixels. Used only by the texture mediator. Pixels are 32-bit little-endian
// words, B, G, R, A in memory: GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV (the
// plain 8_8_8_8 type would read them as A, R, G, B).
// GL calls: the context must be current.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "OpenGLImageBuffer.h"
#include "OpenGLTexture.h"

struct OpenGLTextureRangeData {
  uint32_t name = 0;
  int level = 0;
  int border = 0;
  int xoffset = 0;
  int yoffset = 0;
  uint32_t target = GL_TEXTURE_RECTANGLE_ARB;
  uint32_t hint = 0;
  uint32_t format = GL_BGRA;
  uint32_t internalformat = GL_RGBA;
  uint32_t type = GL_UNSIGNED_INT_8_8_8_8_REV;
  OpenGLImageBuffer image;
};

class OpenGLTextureRange {
 public:
  // Null without bounds, or when the pixel buffer cannot be had (its byte
  // count does not fit 32 bits, or memory is short).
  static std::unique_ptr<OpenGLTextureRange> create(const OpenGLRect* bounds, int hint);
  ~OpenGLTextureRange();

  OpenGLTextureRange(const OpenGLTextureRange&) = delete;
  OpenGLTextureRange& operator=(const OpenGLTextureRange&) = delete;

  // True when the size changed and the texture was made again; an origin
  // change alone is ignored. False (nothing changed) when the new size's
  // buffer cannot be had.
  bool setBounds(const OpenGLRect* bounds);
  // Uploads a whole picture of the current size; `length` is what the caller
  // holds, and a buffer shorter than size() is refused.
  bool update(const void* pixels, size_t length);

  uint32_t target() const { return data_.target; }
  uint32_t name() const { return data_.name; }
  uint32_t height() const { return data_.image.height; }
  uint32_t width() const { return data_.image.width; }
  uint32_t rowBytes() const { return data_.image.rowBytes; }
  uint32_t samplesPerPixel() const { return data_.image.samplesPerPixel; }
  uint32_t size() const { return data_.image.size; }
  int xoffset() const { return data_.xoffset; }
  int yoffset() const { return data_.yoffset; }
  uint32_t hint() const { return data_.hint; }
  // "name", "hint", "level", "border", "xoffset", "yoffset", "target",
  // "format", "type", "internalformat", "width", "height".
  const OpenGLAttributes& dictionary() const { return dictionary_; }

 private:
  OpenGLTextureRange() = default;
  void newTexture();
  void deleteTexture();

  OpenGLTextureRangeData data_;
  std::vector<uint8_t> pixels_;
  OpenGLAttributes dictionary_;
};
