#pragma once
// Reads the current read buffer back into memory through a pixel-pack
// buffer, plain or flipped upside down. GL calls: the context must be
// current.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "GLCompat.h"
#include "OpenGLImageBuffer.h"
#include "OpenGLPixelBuffer.h"

struct OpenGLPBOAttributes {
  uint32_t name = 0;
  int x = 0;
  int y = 0;
  uint32_t format = GL_BGRA;
  uint32_t type = GL_UNSIGNED_BYTE;
  uint32_t target = GL_PIXEL_PACK_BUFFER;
  uint32_t usage = 0;
  uint32_t access = GL_READ_ONLY;
  uint32_t mode = 0;  // kept for the read-back classes; unused here
  uint32_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

class OpenGLPBOPack {
 public:
  // Null when the backing store cannot be had (memory short, or a byte count
  // that does not fit 32 bits): a pack without it would copy into nothing.
  static std::unique_ptr<OpenGLPBOPack> create(const OpenGLSize* size, int usage, unsigned mode);
  virtual ~OpenGLPBOPack();

  OpenGLPBOPack(const OpenGLPBOPack&) = delete;
  OpenGLPBOPack& operator=(const OpenGLPBOPack&) = delete;

  // Into the backing store.
  bool read(bool flipped);
  // Into `buffer` of `length` bytes (the backing store when null); a buffer
  // shorter than size() is refused.
  bool copyToBuffer(void* buffer, size_t length, bool flipped);
  // Row by row into the pixel buffer, the smaller of both sides' rows and
  // row bytes; into the backing store when it cannot be locked.
  bool copyToPixelBuffer(OpenGLPixelBuffer* pixelBuffer, bool flipped);
  // Reads and copies into the current destination; false when the buffer
  // could not be mapped.
  bool pboCopyToBufferSync(unsigned flipped);
  void setMode(unsigned mode) { attributes_.mode = mode; }
  void setUsage(unsigned usage) { attributes_.usage = usage; }
  // False (nothing changed) when the size is the same or cannot be had.
  bool setSize(const OpenGLSize* size);

  // Of the last destination.
  const void* data() const { return destination_.data; }
  uint32_t size() const { return destination_.size; }
  uint32_t rowbytes() const { return destination_.rowBytes; }
  uint32_t samplesPerPixel() const { return destination_.samplesPerPixel; }
  uint32_t width() const { return destination_.width; }
  uint32_t height() const { return destination_.height; }
  uint32_t bufferName() const { return attributes_.name; }
  uint32_t mode() const { return attributes_.mode; }
  const uint8_t* backingStore() const { return store_.data(); }

 protected:
  OpenGLPBOPack() = default;
  // Sets up the backing store and the buffer for a size; what create does.
  // False (logged) when the backing store cannot be had.
  bool initPack(const OpenGLSize* size, int usage, unsigned mode);
  uint8_t* backingStoreData() { return store_.data(); }

 private:
  using CopyFunction = void (*)(const OpenGLImageBuffer& source, OpenGLImageBuffer& destination);
  static void copyPlain(const OpenGLImageBuffer& source, OpenGLImageBuffer& destination);
  static void copyFlipped(const OpenGLImageBuffer& source, OpenGLImageBuffer& destination);
  void newPixelPackBuffer();
  void cleanUpPixelPackBuffer();
  void useBackingStore();

  OpenGLImageBuffer mapped_;
  OpenGLImageBuffer backing_;
  OpenGLImageBuffer destination_;
  OpenGLPBOAttributes attributes_;
  std::vector<uint8_t> store_;
  CopyFunction copy_[2] = {copyPlain, copyFlipped};
};
