/*
 * Keeps a rectangle texture and a pixel-unpack buffer of one size, and moves each picture through
 * the buffer into the texture. update copies the caller's pixels into the mapped buffer, then has
 * GL fill the texture from it. Both objects are sized from data_.image, so a size change deletes
 * and remakes the pair.
 */
#include "OpenGLPBOUnpack.h"

#include <cstring>
#include <new>

#include "RenderLog.h"
#include "RenderStats.h"

std::unique_ptr<OpenGLPBOUnpack> OpenGLPBOUnpack::create(const OpenGLSize* size, int usage) {
  std::unique_ptr<OpenGLPBOUnpack> unpack(new (std::nothrow) OpenGLPBOUnpack);
  if (!unpack || size == nullptr || !setImageBufferSize(unpack->data_.image, size->width, size->height)) {
    QX_RENDER_LOG(">> ERROR: OpenGL PBO Unpack - Failure Allocating Memory For Attributes!");
    return nullptr;
  }
  // Either name may come back 0 from GL; update then returns false.
  unpack->newOpenGLTexture();
  unpack->newOpenGLPBOUnpack(unsigned(usage));
  return unpack;
}

OpenGLPBOUnpack::~OpenGLPBOUnpack() {
  cleanUpOpenGLBuffer();
  cleanUpOpenGLTexture();
}

void OpenGLPBOUnpack::newOpenGLTexture() {
  auto& t = data_.texture;
  glGenTextures(1, &t.name);
  if (t.name == 0) return;
  RenderStats::shared().textures.fetch_add(1, std::memory_order_relaxed);
  glEnable(t.target);
  glshim::textureRange(t.target, 0, nullptr);
  glshim::textureRange(GL_TEXTURE_2D, 0, nullptr);
  glshim::clientStorage(false);
  glBindTexture(t.target, t.name);
  glshim::storageHint(t.target, t.hint);
  glTexParameteri(t.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(t.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(t.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(t.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Null pixels only reserve storage of the picture's size; update fills it in place with
  // glTexSubImage2D.
  glTexImage2D(t.target, t.level, GLint(t.internalformat), GLsizei(data_.image.width), GLsizei(data_.image.height),
               t.border, t.format, t.type, nullptr);
  glDisable(t.target);
}

void OpenGLPBOUnpack::newOpenGLPBOUnpack(unsigned usage) {
  // The reset also clears usage, so it is set again from the argument; setSize saves the old value
  // before it comes here.
  data_.pbo = OpenGLPBO{};
  data_.pbo.usage = usage;
  glGenBuffers(1, &data_.pbo.name);
  if (data_.pbo.name != 0) RenderStats::shared().buffers.fetch_add(1, std::memory_order_relaxed);
}

void OpenGLPBOUnpack::cleanUpOpenGLBuffer() {
  if (data_.pbo.name == 0) return;
  glDeleteBuffers(1, &data_.pbo.name);
  data_.pbo.name = 0;
  RenderStats::shared().buffers.fetch_sub(1, std::memory_order_relaxed);
}

void OpenGLPBOUnpack::cleanUpOpenGLTexture() {
  if (data_.texture.name == 0) return;
  glDeleteTextures(1, &data_.texture.name);
  data_.texture.name = 0;
  RenderStats::shared().textures.fetch_sub(1, std::memory_order_relaxed);
}

bool OpenGLPBOUnpack::update(const void* pixels, size_t length) {
  // The copy below reads image.size bytes from pixels, so a shorter length must stop here. A 2 x 2
  // picture needs 16.
  if (pixels == nullptr || length < data_.image.size || data_.pbo.name == 0 || data_.texture.name == 0) return false;
  const auto& t = data_.texture;
  glBindTexture(t.target, t.name);
  glBindBuffer(data_.pbo.target, data_.pbo.name);
  // New storage: the driver need not wait for the previous upload.
  glBufferData(data_.pbo.target, GLsizeiptr(data_.image.size), nullptr, data_.pbo.usage);
  void* mapped = glMapBuffer(data_.pbo.target, data_.pbo.access);
  bool copied = false;
  if (mapped != nullptr) {
    data_.image.data = mapped;
    std::memcpy(mapped, pixels, data_.image.size);
    // The buffer must be unmapped before the texture call, since GL refuses to read from a buffer
    // that is still mapped.
    glUnmapBuffer(data_.pbo.target);
    data_.image.data = nullptr;
    // With the unpack buffer bound, the null pointer is offset 0 in it, not client memory.
    glTexSubImage2D(t.target, t.level, t.xoffset, t.yoffset, GLsizei(data_.image.width), GLsizei(data_.image.height),
                    t.format, t.type, nullptr);
    RenderStats::shared().bytesUploaded.fetch_add(data_.image.size, std::memory_order_relaxed);
    copied = true;
  }
  // Left bound, the buffer would make later texture uploads take their pointers as offsets. The
  // texture itself stays bound on return.
  glBindBuffer(data_.pbo.target, 0);
  return copied;
}

bool OpenGLPBOUnpack::setSize(const OpenGLSize* size) {
  if (size == nullptr) return false;
  OpenGLImageBuffer image;
  if (!setImageBufferSize(image, size->width, size->height)) return false;
  if (image.width == data_.image.width && image.height == data_.image.height) return false;
  const unsigned usage = data_.pbo.usage;
  cleanUpOpenGLBuffer();
  cleanUpOpenGLTexture();
  // The new size must be in place before newOpenGLTexture, which reads it to reserve the storage.
  data_.image = image;
  newOpenGLTexture();
  newOpenGLPBOUnpack(usage);
  return true;
}
