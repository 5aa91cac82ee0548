/*
 * Checks the bitmap record: the numbers it derives from a requested size, which requests yield
 * null, and where its pixel bytes live. A record either has its own memory (ownMemory 1, pixels
 * null) or draws into a buffer the caller passed in (ownMemory 0). The tests draw through the
 * record's painter and then read the bytes through CGBitmapGetData, so drawing has to reach that
 * memory directly. Buffers are declared before the records that use them and so outlive them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CGBitmap.h"

namespace {

TEST(CGBitmapTest, NumbersFollowTheTruncatedSize) {
  // Fractions are cut off, not rounded: 100.9 by 50.2 becomes 100 by 50, a row takes 100 * 4 = 400
  // bytes and the whole 400 * 50 = 20000.
  CGBitmapRef b = CGBitmapCreate({100.9, 50.2}, kCGBitmapAlphaPremultipliedFirst);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ownMemory, 1);
  EXPECT_EQ(b->width, 100u);
  EXPECT_EQ(b->height, 50u);
  EXPECT_EQ(b->rowBytes, 400u);
  EXPECT_EQ(b->size, 20000u);
  EXPECT_EQ(b->bitsPerComponent, 8u);
  EXPECT_EQ(b->samplesPerPixel, 4u);
  EXPECT_EQ(b->bitmapInfo, 0x2002u);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->image->format(), QImage::Format_ARGB32_Premultiplied);
  ASSERT_NE(CGBitmapGetData(b.get()), nullptr);
  EXPECT_EQ(CGBitmapGetData(b.get())[0], 0);  // starts cleared

  CGBitmapRef rgb = CGBitmapCreate({4, 4}, kCGBitmapAlphaNoneSkipFirst);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->bitmapInfo, 0x2006u);
  EXPECT_EQ(rgb->image->format(), QImage::Format_RGB32);
}

TEST(CGBitmapTest, RecordsThatCannotBeMadeAreNull) {
  EXPECT_FALSE(CGBitmapCreateWithPixels({4, 4}, kCGBitmapAlphaPremultipliedFirst, nullptr));
  EXPECT_FALSE(CGBitmapCreate({0, 4}, kCGBitmapAlphaPremultipliedFirst));
  EXPECT_FALSE(CGBitmapCreate({4, 4}, 1));  // no layout for premultiplied last
  // At 4 bytes a pixel this size would need 4e18 bytes, so it has to be refused rather than tried.
  EXPECT_FALSE(CGBitmapCreate({1e9, 1e9}, kCGBitmapAlphaPremultipliedFirst));
  EXPECT_FALSE(CGBitmapRelease(nullptr));
  EXPECT_TRUE(CGBitmapRelease(CGBitmapCreate({2, 2}, kCGBitmapAlphaPremultipliedFirst)));
  EXPECT_TRUE(CGBitmapCreateImage(nullptr).isNull());
  EXPECT_FALSE(CGBitmapCopy(nullptr));
}

TEST(CGBitmapTest, DrawsBgraIntoOutsideMemory) {
  std::vector<uint8_t> pixels(2 * 2 * 4, 0);
  CGBitmapRef b = CGBitmapCreateWithPixels({2, 2}, kCGBitmapAlphaPremultipliedFirst, pixels.data());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ownMemory, 0);
  EXPECT_EQ(CGBitmapGetData(b.get()), pixels.data());
  b->painter->fillRect(0, 0, 2, 2, QColor(10, 20, 30));
  // Memory order B, G, R, A.
  EXPECT_EQ(pixels[0], 30);
  EXPECT_EQ(pixels[1], 20);
  EXPECT_EQ(pixels[2], 10);
  EXPECT_EQ(pixels[3], 255);
  const QImage image = CGBitmapCreateImage(b.get());
  // QImage::pixel includes alpha and qRgb sets it to 255, so the two match only because the fill
  // was opaque.
  EXPECT_EQ(image.pixel(1, 1), qRgb(10, 20, 30));
  // The image is a copy: later drawing does not reach it.
  b->painter->fillRect(0, 0, 2, 2, QColor(1, 2, 3));
  EXPECT_EQ(image.pixel(1, 1), qRgb(10, 20, 30));
}

TEST(CGBitmapTest, NewOutsidePixelsTakeTheDrawing) {
  std::vector<uint8_t> first(16, 0), second(16, 0);
  CGBitmapRef b = CGBitmapCreateWithPixels({2, 2}, kCGBitmapAlphaPremultipliedFirst, first.data());
  ASSERT_TRUE(b);
  CGBitmapSetPixels(second.data(), b.get());
  EXPECT_EQ(b->pixels, second.data());
  EXPECT_EQ(CGBitmapGetData(b.get()), second.data());
  b->painter->fillRect(0, 0, 2, 2, QColor(0, 0, 200));
  // Blue is the first byte of a pixel, so the 200 shows up at index 0.
  EXPECT_EQ(second[0], 200);
  EXPECT_EQ(first[0], 0);

  // A record with its own memory keeps it.
  CGBitmapRef own = CGBitmapCreate({2, 2}, kCGBitmapAlphaPremultipliedFirst);
  CGBitmapSetPixels(first.data(), own.get());
  EXPECT_EQ(own->pixels, nullptr);
  EXPECT_NE(CGBitmapGetData(own.get()), first.data());
}

TEST(CGBitmapTest, CopyPixelsTakesTheShorterLength) {
  CGBitmapRef b = CGBitmapCreate({2, 2}, kCGBitmapAlphaPremultipliedFirst);
  ASSERT_TRUE(b);
  const std::vector<uint8_t> source(6, 0x7f);  // shorter than the 16 bytes
  CGBitmapCopyPixels(source.data(), source.size(), b.get());
  // This pointer is kept across the later copies, so they must write in place and not replace the
  // memory.
  const uint8_t* data = CGBitmapGetData(b.get());
  // Six bytes fill indexes 0 to 5; index 6 keeps its cleared value.
  EXPECT_EQ(data[5], 0x7f);
  EXPECT_EQ(data[6], 0);
  const std::vector<uint8_t> longer(64, 0x11);
  CGBitmapCopyPixels(longer.data(), longer.size(), b.get());
  EXPECT_EQ(data[15], 0x11);
  CGBitmapCopyPixels(nullptr, 16, b.get());
  EXPECT_EQ(data[0], 0x11);
}

TEST(CGBitmapTest, CopyOfOwnMemoryIsBlankAndApart) {
  CGBitmapRef b = CGBitmapCreate({3, 2}, kCGBitmapAlphaPremultipliedFirst);
  ASSERT_TRUE(b);
  b->painter->fillRect(0, 0, 3, 2, QColor(255, 0, 0));
  CGBitmapRef c = CGBitmapCopy(b.get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 3u);
  EXPECT_EQ(c->bitmapInfo, 0x2002u);
  EXPECT_NE(CGBitmapGetData(c.get()), CGBitmapGetData(b.get()));
  // Byte 2 is red, which the source holds as 255, so 0 proves the drawing was not carried over.
  EXPECT_EQ(CGBitmapGetData(c.get())[2], 0);

  std::vector<uint8_t> outside(24, 9);
  CGBitmapRef o = CGBitmapCreateWithPixels({3, 2}, kCGBitmapAlphaNoneSkipFirst, outside.data());
  CGBitmapRef oc = CGBitmapCopy(o.get());
  ASSERT_TRUE(oc);
  // A copy of a record over outside memory shares that buffer, so the buffer must outlive both
  // records.
  EXPECT_EQ(CGBitmapGetData(oc.get()), outside.data());
}

}  // namespace
