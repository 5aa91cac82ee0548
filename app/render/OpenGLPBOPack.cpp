/*
 * Reads pixels back in two hops: glReadPixels fills a pixel-pack buffer, which is then mapped and
 * copied to CPU memory, in row order or upside down. The public reads differ in where destination_
 * points before the copy: the object's own store_, a caller's buffer or a locked pixel buffer.
 * backing_ holds the size being read and the address of store_, so a new size has to replace
 * store_, the descriptors, the attributes and the GL buffer together.
 */
#include "OpenGLPBOPack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RenderLog.h"
#include "RenderStats.h"

std::unique_ptr<OpenGLPBOPack> OpenGLPBOPack::create(const OpenGLSize* size, int usage, unsigned mode) {
  std::unique_ptr<OpenGLPBOPack> pack(new (std::nothrow) OpenGLPBOPack);
  if (!pack || size == nullptr) {
    QX_RENDER_LOG("OpenGL PBO Pack - Failure Allocating Memory For Attributes!");
    return nullptr;
  }
  if (!pack->initPack(size, usage, mode)) return nullptr;
  return pack;
}

bool OpenGLPBOPack::initPack(const OpenGLSize* size, int usage, unsigned mode) {
  if (size == nullptr) return false;
  OpenGLImageBuffer image;
  bool ok = setImageBufferSize(image, size->width, size->height);
  if (ok) {
    try {
      store_.assign(image.size, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    QX_RENDER_LOG(">> ERROR: OpenGL PBO Pack - Failure Allocating Memory For the Image Backing Store!");
    return false;
  }
  // The old buffer goes only once the allocation has succeeded. On a first call the name is 0 and
  // this does nothing.
  cleanUpPixelPackBuffer();
  // mapped_ keeps a null data pointer here; it holds an address only while the GL buffer is
  // mapped.
  mapped_ = backing_ = destination_ = image;
  backing_.data = store_.data();
  destination_.data = store_.data();
  auto& a = attributes_;
  a.usage = uint32_t(usage);
  a.mode = mode;
  a.size = image.size;
  a.width = image.width;
  a.height = image.height;
  newPixelPackBuffer();
  return true;
}

OpenGLPBOPack::~OpenGLPBOPack() { cleanUpPixelPackBuffer(); }

void OpenGLPBOPack::newPixelPackBuffer() {
  glGenBuffers(1, &attributes_.name);
  // Only a name GL really gave is counted; the clean-up subtracts under the same test, so the
  // count stays balanced.
  if (attributes_.name != 0) RenderStats::shared().buffers.fetch_add(1, std::memory_order_relaxed);
}

void OpenGLPBOPack::cleanUpPixelPackBuffer() {
  if (attributes_.name == 0) return;
  glDeleteBuffers(1, &attributes_.name);
  attributes_.name = 0;
  RenderStats::shared().buffers.fetch_sub(1, std::memory_order_relaxed);
}

void OpenGLPBOPack::copyPlain(const OpenGLImageBuffer& source, OpenGLImageBuffer& destination) {
  // One run of bytes that ignores row sizes, so both sides need the same rowBytes for the picture
  // to keep its shape.
  std::memcpy(destination.data, source.data, std::min(source.size, destination.size));
}

void OpenGLPBOPack::copyFlipped(const OpenGLImageBuffer& source, OpenGLImageBuffer& destination) {
  // The last source row becomes the first destination row.
  const uint32_t rows = std::min(source.height, destination.height);
  const uint32_t bytes = std::min(source.rowBytes, destination.rowBytes);
  const auto* from = static_cast<const uint8_t*>(source.data);
  auto* to = static_cast<uint8_t*>(destination.data);
  for (uint32_t r = 0; r < rows; ++r) {
    // With 4 source rows and 2 destination rows, r = 0 takes source row 3 and r = 1 takes row 2.
    std::memcpy(to + size_t(r) * destination.rowBytes, from + size_t(source.height - 1 - r) * source.rowBytes, bytes);
  }
}

bool OpenGLPBOPack::pboCopyToBufferSync(unsigned flipped) {
  // flipped is the index into copy_, which has two entries.
  if (attributes_.name == 0 || destination_.data == nullptr || flipped > 1) return false;
  const auto& a = attributes_;
  glBindBuffer(a.target, a.name);
  glBufferData(a.target, GLsizeiptr(a.size), nullptr, a.usage);
  // While a pack buffer is bound, the last argument is an offset into it, so null means its first
  // byte.
  glReadPixels(a.x, a.y, GLsizei(a.width), GLsizei(a.height), a.format, a.type, nullptr);
  void* mapped = glMapBuffer(a.target, a.access);
  bool copied = false;
  if (mapped != nullptr) {
    mapped_.data = mapped;
    copy_[flipped](mapped_, destination_);
    glUnmapBuffer(a.target);
    mapped_.data = nullptr;
    copied = true;
  }
  // Done after a failed map too: with the buffer left bound, a later glReadPixels would take its
  // pointer as an offset.
  glBindBuffer(a.target, 0);
  return copied;
}

void OpenGLPBOPack::useBackingStore() { destination_ = backing_; }

bool OpenGLPBOPack::read(bool flipped) {
  // An earlier copy may have left destination_ on a caller's memory.
  useBackingStore();
  return pboCopyToBufferSync(flipped ? 1 : 0);
}

bool OpenGLPBOPack::copyToBuffer(void* buffer, size_t length, bool flipped) {
  if (buffer == nullptr) return read(flipped);
  if (length < backing_.size) return false;
  destination_ = backing_;
  destination_.data = buffer;
  return pboCopyToBufferSync(flipped ? 1 : 0);
}

bool OpenGLPBOPack::copyToPixelBuffer(OpenGLPixelBuffer* pixelBuffer, bool flipped) {
  // A failed lock leaves nothing to unlock, so this path can return at once.
  if (pixelBuffer == nullptr || !pixelBuffer->lockBaseAddress()) return read(flipped);
  OpenGLImageBuffer target;
  target.data = pixelBuffer->baseAddress();
  target.width = pixelBuffer->width();
  target.height = pixelBuffer->height();
  target.rowBytes = pixelBuffer->bytesPerRow();
  target.samplesPerPixel = 4;
  target.size = uint32_t(std::min<uint64_t>(uint64_t(target.rowBytes) * target.height, UINT32_MAX));
  destination_ = target;
  bool copied = false;
  if (attributes_.name != 0) {
    const auto& a = attributes_;
    glBindBuffer(a.target, a.name);
    glBufferData(a.target, GLsizeiptr(a.size), nullptr, a.usage);
    glReadPixels(a.x, a.y, GLsizei(a.width), GLsizei(a.height), a.format, a.type, nullptr);
    void* mapped = glMapBuffer(a.target, a.access);
    if (mapped != nullptr) {
      // Row by row: neither side is overrun, whatever their row sizes.
      const uint32_t rows = std::min(backing_.height, target.height);
      // Target rows may be padded: a picture 2 pixels wide has 8 bytes a row in the mapped buffer,
      // and a target with 16 gets 8 of them written, the rest untouched.
      const uint32_t bytes = std::min(backing_.rowBytes, target.rowBytes);
      const auto* from = static_cast<const uint8_t*>(mapped);
      auto* to = static_cast<uint8_t*>(target.data);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t sourceRow = flipped ? backing_.height - 1 - r : r;
        std::memcpy(to + size_t(r) * target.rowBytes, from + size_t(sourceRow) * backing_.rowBytes, bytes);
      }
      glUnmapBuffer(a.target);
      copied = true;
    }
    glBindBuffer(a.target, 0);
  }
  pixelBuffer->unlockBaseAddress();
  return copied;
}

bool OpenGLPBOPack::setSize(const OpenGLSize* size) {
  if (size == nullptr) return false;
  OpenGLImageBuffer image;
  if (!setImageBufferSize(image, size->width, size->height)) return false;
  // Sizes are compared after truncation, so going from 640 to 640.5 wide keeps the buffer.
  if (image.width == backing_.width && image.height == backing_.height) return false;
  try {
    store_.assign(image.size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  cleanUpPixelPackBuffer();
  mapped_ = backing_ = destination_ = image;
  backing_.data = destination_.data = store_.data();
  attributes_.size = image.size;
  attributes_.width = image.width;
  attributes_.height = image.height;
  newPixelPackBuffer();
  return true;
}
