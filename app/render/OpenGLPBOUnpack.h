#pragma once
// Uploads BGRA pictures (B, G, R, A in memory, hence the _REV packed type)
// into a rectangle texture through a pixel-unpack buffer. GL calls: the
// context must be current.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "GLCompat.h"
#include "OpenGLImageBuffer.h"

struct OpenGLPBO {
  uint32_t name = 0;
  uint32_t target = GL_PIXEL_UNPACK_BUFFER;
  uint32_t usage = 0;
  uint32_t access = GL_WRITE_ONLY;
};

struct OpenGLPBOUnpackData {
  OpenGLImageBuffer image;  // data points at the mapped buffer during an update
  struct {
    uint32_t name = 0;
    int hint = GL_STORAGE_PRIVATE_APPLE;
    int level = 0;
    int border = 0;
    int xoffset = 0;
    int yoffset = 0;
    uint32_t target = GL_TEXTURE_RECTANGLE_ARB;
    uint32_t format = GL_BGRA;
    uint32_t internalformat = GL_RGBA;
    uint32_t type = GL_UNSIGNED_INT_8_8_8_8_REV;
  } texture;
  OpenGLPBO pbo;
};

class OpenGLPBOUnpack {
 public:
  // Null when the size's byte count does not fit 32 bits.
  static std::unique_ptr<OpenGLPBOUnpack> create(const OpenGLSize* size, int usage);
  ~OpenGLPBOUnpack();

  OpenGLPBOUnpack(const OpenGLPBOUnpack&) = delete;
  OpenGLPBOUnpack& operator=(const OpenGLPBOUnpack&) = delete;

  // Uploads size() bytes of BGRA pixels; a caller buffer shorter than that is
  // refused. False also when the buffer could not be mapped.
  bool update(const void* pixels, size_t length);
  void setUsage(unsigned usage) { data_.pbo.usage = usage; }
  // Remakes buffer and texture only when the whole-pixel size changes. False
  // (nothing changed) for a size whose byte count does not fit 32 bits.
  bool setSize(const OpenGLSize* size);

  uint32_t target() const { return data_.texture.target; }
  uint32_t name() const { return data_.texture.name; }
  uint32_t bufferName() const { return data_.pbo.name; }
  uint32_t size() const { return data_.image.size; }
  uint32_t width() const { return data_.image.width; }
  uint32_t height() const { return data_.image.height; }

 private:
  OpenGLPBOUnpack() = default;
  void newOpenGLTexture();
  void newOpenGLPBOUnpack(unsigned usage);
  void cleanUpOpenGLBuffer();
  void cleanUpOpenGLTexture();

  OpenGLPBOUnpackData data_;
};
