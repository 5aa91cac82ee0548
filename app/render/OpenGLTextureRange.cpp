/*
 * Keeps a rectangle texture and the zeroed pixel buffer behind it in step. create sizes the buffer
 * first, then makes the texture from it and records the attributes in the dictionary. setBounds
 * repeats that sequence for a new size, while update sends the caller's pixels straight to the
 * texture and leaves the buffer alone. A texture name of 0 means there is no texture, and both
 * deletion and upload check for it.
 */
#include "OpenGLTextureRange.h"

#include <cmath>
#include <new>

#include "RenderLog.h"
#include "RenderStats.h"

std::unique_ptr<OpenGLTextureRange> OpenGLTextureRange::create(const OpenGLRect* bounds, int hint) {
  if (bounds == nullptr) return nullptr;
  // The constructor is private, so make_unique cannot reach it; the nothrow form turns a failed
  // allocation into null, tested below.
  std::unique_ptr<OpenGLTextureRange> range(new (std::nothrow) OpenGLTextureRange);
  if (!range || !setImageBufferSize(range->data_.image, bounds->width, bounds->height)) {
    QX_RENDER_LOG(">> ERROR: OpenGL Texture Range - Failure Allocating Memory For Attributes!");
    return nullptr;
  }
  try {
    range->pixels_.assign(range->data_.image.size, 0);
  } catch (const std::bad_alloc&) {
    QX_RENDER_LOG(">> ERROR: OpenGL Texture Range - Failure Allocating Memory For Attributes!");
    return nullptr;
  }
  OpenGLTextureRangeData& d = range->data_;
  // The pointer is taken after assign has allocated, and before newTexture passes it to GL.
  d.image.data = range->pixels_.data();
  // Truncation goes towards zero: 3.7 becomes 3 and -3.7 becomes -3.
  d.xoffset = int(std::trunc(bounds->x));
  d.yoffset = int(std::trunc(bounds->y));
  d.hint = uint32_t(hint);
  range->newTexture();
  range->dictionary_ = {{"name", d.name},
                        {"hint", d.hint},
                        {"level", d.level},
                        {"border", d.border},
                        {"xoffset", d.xoffset},
                        {"yoffset", d.yoffset},
                        {"target", d.target},
                        {"format", d.format},
                        {"type", d.type},
                        {"internalformat", d.internalformat},
                        {"width", d.image.width},
                        {"height", d.image.height}};
  return range;
}

OpenGLTextureRange::~OpenGLTextureRange() { deleteTexture(); }

void OpenGLTextureRange::deleteTexture() {
  if (data_.name == 0) return;
  glDeleteTextures(1, &data_.name);
  data_.name = 0;
  RenderStats::shared().textures.fetch_sub(1, std::memory_order_relaxed);
}

void OpenGLTextureRange::newTexture() {
  glGenTextures(1, &data_.name);
  // Only a real name is counted, which matches the early return in deleteTexture and keeps the
  // texture count balanced.
  if (data_.name == 0) return;
  RenderStats::shared().textures.fetch_add(1, std::memory_order_relaxed);
  glEnable(data_.target);
  glshim::textureRange(data_.target, GLsizei(data_.image.size), data_.image.data);
  glshim::clientStorage(true);
  glBindTexture(data_.target, data_.name);
  glshim::storageHint(data_.target, GLint(data_.hint));
  // Rectangle textures have no mipmaps and cannot repeat, so the filters and wrap modes must be
  // kinds without either.
  glTexParameteri(data_.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(data_.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(data_.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(data_.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Gives the texture its full storage, filled from the zeroed buffer, so that update only has to
  // replace texels.
  glTexImage2D(data_.target, data_.level, GLint(data_.internalformat), GLsizei(data_.image.width),
               GLsizei(data_.image.height), data_.border, data_.format, data_.type, data_.image.data);
  glDisable(data_.target);
}

bool OpenGLTextureRange::setBounds(const OpenGLRect* bounds) {
  if (bounds == nullptr) return false;
  // The new size is worked out on a copy, so a refused size leaves data_ as it was.
  OpenGLImageBuffer image = data_.image;
  if (!setImageBufferSize(image, bounds->width, bounds->height)) return false;
  if (image.width == data_.image.width && image.height == data_.image.height) return false;
  if (image.size != 0) {
    try {
      pixels_.assign(image.size, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // assign may have moved the vector's memory, so the pointer is taken again.
  image.data = pixels_.data();
  data_.image = image;
  dictionary_["width"] = image.width;
  dictionary_["height"] = image.height;
  // The old texture must go before newTexture overwrites the name, or it could no longer be
  // deleted and would stay counted.
  deleteTexture();
  const int x = int(std::trunc(bounds->x));
  const int y = int(std::trunc(bounds->y));
  if (x != data_.xoffset || y != data_.yoffset) {
    data_.xoffset = x;
    data_.yoffset = y;
    dictionary_["xoffset"] = x;
    dictionary_["yoffset"] = y;
  }
  newTexture();
  // The name is known only now. It is 0 if GL gave none, and update then refuses until a later
  // size change succeeds.
  dictionary_["name"] = data_.name;
  return true;
}

bool OpenGLTextureRange::update(const void* pixels, size_t length) {
  if (pixels == nullptr || length < data_.image.size || data_.name == 0) return false;
  glEnable(data_.target);
  glBindTexture(data_.target, data_.name);
  glTexSubImage2D(data_.target, data_.level, data_.xoffset, data_.yoffset, GLsizei(data_.image.width),
                  GLsizei(data_.image.height), data_.format, data_.type, pixels);
  glDisable(data_.target);
  // Counts the bytes the texture takes, not the caller's possibly larger length.
  RenderStats::shared().bytesUploaded.fetch_add(data_.image.size, std::memory_order_relaxed);
  return true;
}
