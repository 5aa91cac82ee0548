#pragma once
// A drawable bitmap of 8-bit B, G, R, A pixels (32-bit little-endian words),
// over memory of its own or over pixels that belong to someone else, with a
// painter open on it. Used by the text classes (own memory) and by the view
// read-back images (outside memory).
//
// A record and its painter belong to the thread that made them.

#include <QColorSpace>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "OpenGLGeometry.h"

// Alpha info values and the byte order flag of the bitmap info word.
enum : uint32_t {
  kCGBitmapAlphaPremultipliedFirst = 2,
  kCGBitmapAlphaFirst = 4,
  kCGBitmapAlphaNoneSkipFirst = 6,
  kCGBitmapByteOrder32Little = 0x2000,
};

struct CGBitmap {
  uint8_t ownMemory = 0;
  uint32_t bitsPerComponent = 0;
  uint32_t samplesPerPixel = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint32_t rowBytes = 0;
  uint32_t size = 0;
  uint8_t* pixels = nullptr;  // outside memory; null for own memory
  uint32_t bitmapInfo = 0;
  QColorSpace colorSpace;
  // The context: the image over the pixel memory and the painter open on it.
  std::unique_ptr<QImage> image;
  std::unique_ptr<QPainter> painter;

  CGBitmap() = default;
  CGBitmap(const CGBitmap&) = delete;
  CGBitmap& operator=(const CGBitmap&) = delete;
  ~CGBitmap();
};

using CGBitmapRef = std::unique_ptr<CGBitmap>;

// Null when the size is empty or too large or the alpha info has no
// matching pixel layout (premultiplied first, first, none-skip-first).
CGBitmapRef CGBitmapCreate(const OpenGLSize& size, uint32_t alphaInfo);
// Over pixels of rowBytes x height bytes that outlive the record; null for
// null pixels.
CGBitmapRef CGBitmapCreateWithPixels(const OpenGLSize& size, uint32_t alphaInfo, uint8_t* pixels);
// Same numbers and outside pixels; a record with memory of its own gets new
// blank memory of the same size.
CGBitmapRef CGBitmapCopy(const CGBitmap* bitmap);
// Points a record over outside memory at new pixels of the same size; the
// painter is remade over them. Nothing for own memory or null pixels.
void CGBitmapSetPixels(uint8_t* pixels, CGBitmap* bitmap);
void CGBitmapSetAntialias(bool on, CGBitmap* bitmap);
void CGBitmapSetBlendMode(QPainter::CompositionMode mode, CGBitmap* bitmap);
// The context's pixel memory.
uint8_t* CGBitmapGetData(CGBitmap* bitmap);
// Copies min(length, size) bytes of source into the pixel memory.
void CGBitmapCopyPixels(const uint8_t* source, size_t length, CGBitmap* bitmap);
// A copy of the pixels as they are now; a null image without a context.
QImage CGBitmapCreateImage(const CGBitmap* bitmap);
// False for no record.
bool CGBitmapRelease(CGBitmapRef bitmap);
