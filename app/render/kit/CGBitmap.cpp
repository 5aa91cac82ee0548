/*
 * Builds bitmap records whose QImage and QPainter share one block of pixels. The creating
 * functions and the copy go through make, which checks the size and fills in the numbers, then
 * through makeContext, which opens the image and painter. A null pixels field marks memory owned
 * by the image and decides which kind of image is opened. The remaining functions act on the open
 * context and do nothing when it is missing.
 */
#include "CGBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Qt's 32-bit formats are words with alpha on top, so little-endian memory holds B, G, R, A. The
// byte order flag must be removed before the call, or no case matches.
bool formatFor(uint32_t alphaInfo, QImage::Format* format) {
  switch (alphaInfo) {
    case kCGBitmapAlphaPremultipliedFirst: *format = QImage::Format_ARGB32_Premultiplied; return true;
    case kCGBitmapAlphaFirst: *format = QImage::Format_ARGB32; return true;
    case kCGBitmapAlphaNoneSkipFirst: *format = QImage::Format_RGB32; return true;
    default: return false;
  }
}

// The image and painter over the record's memory: the outside pixels, or
// fresh cleared memory of the image's own.
bool makeContext(CGBitmap& b) {
  QImage::Format format;
  if (!formatFor(b.bitmapInfo & ~kCGBitmapByteOrder32Little, &format)) return false;
  // The old painter ends before the image it paints on is replaced.
  b.painter.reset();
  if (b.pixels) {
    b.image = std::make_unique<QImage>(b.pixels, static_cast<int>(b.width), static_cast<int>(b.height),
                                       static_cast<qsizetype>(b.rowBytes), format);
  } else {
    b.image = std::make_unique<QImage>(static_cast<int>(b.width), static_cast<int>(b.height), format);
    // Qt leaves a new image's memory uninitialised.
    if (!b.image->isNull()) b.image->fill(0);
  }
  if (b.image->isNull()) {
    b.image.reset();
    return false;
  }
  b.image->setColorSpace(b.colorSpace);
  b.painter = std::make_unique<QPainter>(b.image.get());
  return b.painter->isActive();
}

CGBitmapRef make(const OpenGLSize& size, uint32_t alphaInfo, uint8_t* pixels, bool own) {
  QImage::Format format;
  if (!formatFor(alphaInfo, &format)) return nullptr;
  // The negated comparisons also refuse NaN. The largest size accepted, 32767 x 32767, needs
  // 4,294,705,156 bytes, which still fits the 32-bit size field.
  if (!(size.width >= 1 && size.height >= 1) || !(size.width < 32768 && size.height < 32768)) return nullptr;
  auto b = std::make_unique<CGBitmap>();
  b->ownMemory = own ? 1 : 0;
  b->colorSpace = QColorSpace(QColorSpace::SRgb);
  b->bitsPerComponent = 8;
  b->samplesPerPixel = 4;
  // Fractions are dropped, so a width of 100.7 gives 100 pixels.
  b->width = static_cast<uint32_t>(size.width);
  b->height = static_cast<uint32_t>(size.height);
  // Four bytes a pixel need no row padding, so Qt's own rows have this length too and the pixels
  // can be copied as one block.
  b->rowBytes = b->width * 4;
  const uint64_t bytes = uint64_t{b->rowBytes} * b->height;
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  b->size = static_cast<uint32_t>(bytes);
  b->pixels = pixels;
  b->bitmapInfo = alphaInfo | kCGBitmapByteOrder32Little;
  if (!makeContext(*b)) return nullptr;
  return b;
}

}  // namespace

CGBitmap::~CGBitmap() {
  // The painter ends before the memory it paints goes away.
  painter.reset();
  image.reset();
}

CGBitmapRef CGBitmapCreate(const OpenGLSize& size, uint32_t alphaInfo) {
  return make(size, alphaInfo, nullptr, true);
}

CGBitmapRef CGBitmapCreateWithPixels(const OpenGLSize& size, uint32_t alphaInfo, uint8_t* pixels) {
  if (!pixels) return nullptr;
  return make(size, alphaInfo, pixels, false);
}

CGBitmapRef CGBitmapCopy(const CGBitmap* bitmap) {
  if (!bitmap) return nullptr;
  const OpenGLSize size{static_cast<double>(bitmap->width), static_cast<double>(bitmap->height)};
  // A record with its own memory has null pixels, which makes makeContext allocate. Otherwise both
  // records draw into the same outside memory.
  return make(size, bitmap->bitmapInfo & ~kCGBitmapByteOrder32Little, bitmap->pixels, bitmap->ownMemory != 0);
}

void CGBitmapSetPixels(uint8_t* pixels, CGBitmap* bitmap) {
  if (!bitmap || !pixels || bitmap->ownMemory) return;
  bitmap->pixels = pixels;
  // Drawing must land in the new memory, not the old.
  makeContext(*bitmap);
}

void CGBitmapSetAntialias(bool on, CGBitmap* bitmap) {
  if (bitmap && bitmap->painter) bitmap->painter->setRenderHint(QPainter::Antialiasing, on);
}

void CGBitmapSetBlendMode(QPainter::CompositionMode mode, CGBitmap* bitmap) {
  if (bitmap && bitmap->painter) bitmap->painter->setCompositionMode(mode);
}

uint8_t* CGBitmapGetData(CGBitmap* bitmap) {
  if (!bitmap || !bitmap->image) return nullptr;
  return bitmap->image->bits();
}

void CGBitmapCopyPixels(const uint8_t* source, size_t length, CGBitmap* bitmap) {
  uint8_t* data = CGBitmapGetData(bitmap);
  if (!source || !data) return;
  std::memcpy(data, source, std::min<size_t>(length, bitmap->size));
}

QImage CGBitmapCreateImage(const CGBitmap* bitmap) {
  if (!bitmap || !bitmap->image) return {};
  // A deep copy, because a shared QImage over outside memory would show later changes to those
  // pixels.
  return bitmap->image->copy();
}

// The record is taken by value, so the caller has to move it in and is left with an empty pointer.
bool CGBitmapRelease(CGBitmapRef bitmap) {
  if (!bitmap) return false;
  bitmap.reset();
  return true;
}
