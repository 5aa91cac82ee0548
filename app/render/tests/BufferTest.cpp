/*
 * Moves pixels and vertices into and out of OpenGL objects and compares them byte by byte. A small
 * pattern painted into the framebuffer is read through the pack object, textures filled by the
 * unpack object or the mediator are read back with glGetTexImage, and the quad's vertex buffer is
 * fetched whole. Each test first makes its context, which must outlive the objects under test.
 * Short buffers and impossible sizes must be refused without disturbing what was there before.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "GLCompat.h"
#include "OpenGLPBOPack.h"
#include "OpenGLPBOUnpack.h"
#include "OpenGLTextureMediator.h"
#include "OpenGLVBOQuad.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"

namespace {

// Paints a 4 x 2 pattern at the bottom-left of the bound framebuffer: pixel
// (x, y), y counted upwards as GL does, gets red 10x+1, green 10y+2, blue 3.
void paintPattern() {
  // glClear respects the scissor box, so a 1 x 1 box turns a clear into painting a single pixel,
  // with no geometry or texture involved. Each pixel gets its own colour, for example (3, 1) has
  // red 31 and green 12.
  glEnable(GL_SCISSOR_TEST);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      glScissor(x, y, 1, 1);
      glClearColor(float(10 * x + 1) / 255.0f, float(10 * y + 2) / 255.0f, 3 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }
  // Left on, the scissor would limit later clears to the last pixel.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
}

// BGRA bytes of pattern pixel (x, y).
std::array<uint8_t, 4> patternPixel(int x, int y) { return {3, uint8_t(10 * y + 2), uint8_t(10 * x + 1), 255}; }

// Rows are counted from the start of the memory, whichever way up the image is. Nothing is
// range-checked: with 40 bytes per row, pixel 3 of row 1 needs bytes 52 to 55 to exist.
std::array<uint8_t, 4> at(const uint8_t* rows, uint32_t rowBytes, int x, int row) {
  std::array<uint8_t, 4> p{};
  std::memcpy(p.data(), rows + size_t(row) * rowBytes + size_t(x) * 4, 4);
  return p;
}

TEST(OpenGLPBOPack, ReadsPlainAndFlipped) {
  // Declared before the pack, so the pack is released while the context still exists.
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  paintPattern();
  const OpenGLSize size{4, 2};
  auto pack = OpenGLPBOPack::create(&size, GL_STREAM_READ, 7);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->size(), 32u);
  EXPECT_EQ(pack->rowbytes(), 16u);
  EXPECT_EQ(pack->mode(), 7u);

  // Unflipped, the first row in memory is the bottom one, as OpenGL delivers it; flipped, the top
  // row comes first.
  ASSERT_TRUE(pack->read(false));
  EXPECT_EQ(at(pack->backingStore(), 16, 2, 0), patternPixel(2, 0));
  ASSERT_TRUE(pack->read(true));
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(at(pack->backingStore(), 16, x, 0), patternPixel(x, 1)) << x;  // row 1 comes first
    EXPECT_EQ(at(pack->backingStore(), 16, x, 1), patternPixel(x, 0)) << x;
  }

  // The caller's buffer: refused when short, filled when big enough.
  std::vector<uint8_t> shortBuffer(31, 0xEE), buffer(32, 0);
  EXPECT_FALSE(pack->copyToBuffer(shortBuffer.data(), shortBuffer.size(), false));
  EXPECT_EQ(shortBuffer, std::vector<uint8_t>(31, 0xEE));
  ASSERT_TRUE(pack->copyToBuffer(buffer.data(), buffer.size(), true));
  EXPECT_EQ(at(buffer.data(), 16, 3, 0), patternPixel(3, 1));
  // After this copy data() points into the caller's buffer and not the backing store, so the
  // pointer lasts only as long as that buffer.
  EXPECT_EQ(pack->data(), buffer.data());
}

TEST(OpenGLPBOPack, CopiesIntoPixelBuffersOfAnyShape) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  paintPattern();
  const OpenGLSize size{4, 2};
  auto pack = OpenGLPBOPack::create(&size, GL_STREAM_READ, 0);
  ASSERT_TRUE(pack);
  {
    // Smaller: one row of two pixels.
    OpenGLPixelBuffer small(2, 1, 8);
    // With the flip, the single row that fits is the top one of the source, not the bottom one.
    ASSERT_TRUE(pack->copyToPixelBuffer(&small, true));
    EXPECT_FALSE(small.isLocked());
    EXPECT_EQ(at(small.bytes().data(), 8, 1, 0), patternPixel(1, 1));
  }
  {
    // Larger, with padded rows: two rows of 16 bytes, the rest untouched.
    OpenGLPixelBuffer large(8, 4, 40);
    ASSERT_TRUE(pack->copyToPixelBuffer(&large, false));
    EXPECT_EQ(at(large.bytes().data(), 40, 3, 1), patternPixel(3, 1));
    EXPECT_EQ(large.bytes()[16], 0);
    EXPECT_EQ(large.bytes()[size_t(2) * 40], 0);
  }
  {
    // Not lockable: the backing store takes the copy.
    OpenGLPixelBuffer locked(4, 2, 16);
    locked.setLockable(false);
    // True here does not mean that the pixel buffer was filled: it stays zero and the result has
    // to be fetched from the backing store.
    ASSERT_TRUE(pack->copyToPixelBuffer(&locked, true));
    EXPECT_EQ(at(pack->backingStore(), 16, 0, 0), patternPixel(0, 1));
    EXPECT_EQ(locked.bytes(), std::vector<uint8_t>(32, 0));
  }
}

TEST(OpenGLPBOPack, NoObjectWithoutItsBackingStore) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  LogCapture log;
  // Cut to 32 bits, the size would be 2420130816, a believable number that is far too small for
  // the image.
  const OpenGLSize huge{70000, 70000};  // 19.6e9 bytes: more than a 32-bit size holds
  EXPECT_EQ(OpenGLPBOPack::create(&huge, GL_STREAM_READ, 0), nullptr);
  EXPECT_TRUE(log.contains(">> ERROR: OpenGL PBO Pack - Failure Allocating Memory For the Image Backing Store!"));
  const OpenGLSize size{4, 2};
  auto pack = OpenGLPBOPack::create(&size, GL_STREAM_READ, 0);
  ASSERT_TRUE(pack);
  // A failed resize leaves the object as it was, still 4 x 2 and 32 bytes.
  EXPECT_FALSE(pack->setSize(&huge));
  EXPECT_EQ(pack->size(), 32u);
  const OpenGLSize bigger{8, 2};
  EXPECT_TRUE(pack->setSize(&bigger));
  EXPECT_EQ(pack->size(), 64u);
}

TEST(OpenGLPBOUnpack, UploadsThroughItsBufferAndKeepsItsTextureForTheSameSize) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  const OpenGLSize size{3, 2};
  auto unpack = OpenGLPBOUnpack::create(&size, GL_STREAM_DRAW);
  ASSERT_TRUE(unpack);
  EXPECT_EQ(unpack->size(), 24u);
  std::vector<uint8_t> pixels(24);
  // The values run from 1 to 208 with no repeats, so any shifted or swapped byte shows up.
  for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = uint8_t(k * 9 + 1);
  EXPECT_FALSE(unpack->update(pixels.data(), 23));
  ASSERT_TRUE(unpack->update(pixels.data(), pixels.size()));
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, unpack->name());
  std::vector<uint8_t> back(24);
  // This format and type return the bytes as B, G, R, A on a little-endian machine, matching the
  // order in pixels.
  glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, back.data());
  EXPECT_EQ(back, pixels);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const uint32_t name = unpack->name();
  const OpenGLSize same{3.7, 2.2};
  // Sizes are cut to whole pixels, so 3.7 x 2.2 is still 3 x 2. False here means that nothing had
  // to change, not that the call failed.
  EXPECT_FALSE(unpack->setSize(&same));
  EXPECT_EQ(unpack->name(), name);
  const OpenGLSize other{5, 2};
  EXPECT_TRUE(unpack->setSize(&other));
  // OpenGL may hand out a deleted name again, so the new name is not required to differ from the
  // old one.
  EXPECT_NE(unpack->name(), 0u);
  EXPECT_EQ(unpack->size(), 40u);
}

// The buffer holds 64 bytes: four x, y corners and then their four texture coordinates.
std::array<float, 16> bufferContents(uint32_t name) {
  std::array<float, 16> values{};
  glBindBuffer(GL_ARRAY_BUFFER, name);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, values.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return values;
}

TEST(OpenGLVBOQuad, WritesItsCornersAndCoordinates) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  const OpenGLSize size{100, 50};
  OpenGLVBOQuad quad(&size);
  // Positions, then the texture upside down.
  EXPECT_EQ(bufferContents(quad.name()),
            (std::array<float, 16>{0, 0, 100, 0, 100, 50, 0, 50, 0, 50, 100, 50, 100, 0, 0, 0}));
  const OpenGLRect frame{10, 20, 100, 50};
  quad.setFrame(&frame);
  // A frame lists the corners in another order and leaves the texture upright. setSize() below
  // goes back to the flipped layout, so the last setter called decides which way up the image is.
  EXPECT_EQ(bufferContents(quad.name()),
            (std::array<float, 16>{10, 20, 10, 70, 110, 70, 110, 20, 0, 0, 0, 50, 100, 50, 100, 0}));
  // After setFrame() these are the far edges, 10 + 100 and 20 + 50, and not the frame's own size.
  EXPECT_EQ(quad.width(), 110.0f);
  EXPECT_EQ(quad.height(), 70.0f);
  const OpenGLSize other{8, 4};
  quad.setSize(&other);
  EXPECT_EQ(bufferContents(quad.name()), (std::array<float, 16>{0, 0, 8, 0, 8, 4, 0, 4, 0, 4, 8, 4, 8, 0, 0, 0}));
  OpenGLVBOQuad empty;
  EXPECT_EQ(bufferContents(empty.name()), (std::array<float, 16>{}));
  quad.bind();
  // OpenGL keeps an error until it is asked for, so this one check also covers the buffer reads
  // above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Bitmaps come as 32-bit little-endian words, B, G, R, A in memory; read
// back as R, G, B, A bytes, every channel must land where it belongs, through
// the texture range and the unpack buffer alike.
TEST(OpenGLTextureMediator, UploadsBitmapsInTheirMemoryOrder) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  const uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40};
  std::vector<uint8_t> pixels;
  for (int k = 0; k < 3 * 2; ++k) pixels.insert(pixels.end(), bgra, bgra + 4);
  for (int usage : {1, 0, 2, 3}) {
    OpenGLTextureMediator mediator(usage);
    const OpenGLRect frame{0, 0, 3, 2};
    ASSERT_TRUE(mediator.update(pixels.data(), pixels.size(), &frame)) << usage;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, mediator.name());
    std::vector<uint8_t> rgba(pixels.size(), 0);
    // Asking for another channel order makes OpenGL convert. Reading back in the upload's order
    // could hide a swap, because the same mistake both ways cancels out.
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    for (size_t k = 0; k < rgba.size(); k += 4) {
      EXPECT_EQ(rgba[k + 0], 0x30) << "red, usage " << usage;
      EXPECT_EQ(rgba[k + 1], 0x20) << "green, usage " << usage;
      EXPECT_EQ(rgba[k + 2], 0x10) << "blue, usage " << usage;
      EXPECT_EQ(rgba[k + 3], 0x40) << "alpha, usage " << usage;
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(OpenGLTextureMediator, PicksItsTextureByUsageAndFollowsTheFrame) {
  GLFixtureContext gl;
  ASSERT_TRUE(gl.ok());
  RenderStats& stats = RenderStats::shared();
  // Counted before the inner scope and compared after it, when every mediator has been destroyed;
  // a texture or buffer that was not released would leave the totals higher.
  const int64_t textures = stats.textures, buffers = stats.buffers;
  {
    struct Case {
      int usage;
      bool buffer;
      uint32_t hint;
    };
    // Usages 2 to 4 go through an unpack buffer and 0 and 1 through a texture range. The unknown 9
    // is treated like 1.
    const Case cases[] = {{0, false, GL_STORAGE_SHARED_APPLE}, {1, false, GL_STORAGE_CACHED_APPLE},
                          {2, true, GL_STREAM_DRAW},          {3, true, GL_STATIC_DRAW},
                          {4, true, GL_DYNAMIC_DRAW},         {9, false, GL_STORAGE_CACHED_APPLE}};
    std::vector<uint8_t> pixels(size_t(8) * 4 * 4, 0x7F);
    for (const Case& c : cases) {
      OpenGLTextureMediator mediator(c.usage);
      EXPECT_EQ(mediator.usesBuffer(), c.buffer) << c.usage;
      EXPECT_EQ(mediator.hint(), c.hint) << c.usage;
      const OpenGLRect frame{0, 0, 8, 4};
      ASSERT_TRUE(mediator.update(pixels.data(), pixels.size(), &frame)) << c.usage;
      // Just one of the two upload objects exists and the other pointer is null, so callers must
      // test before using either.
      EXPECT_EQ(mediator.textureRange() != nullptr, !c.buffer);
      EXPECT_EQ(mediator.pboUnpack() != nullptr, c.buffer);
      if (!c.buffer) {
        EXPECT_EQ(mediator.textureRange()->hint(), c.hint);
      }
      mediator.draw();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Usage 1: the same size at another origin moves only the quad.
    OpenGLTextureMediator mediator(1);
    const OpenGLRect first{0, 0, 8, 4}, moved{5, 6, 8, 4};
    ASSERT_TRUE(mediator.update(pixels.data(), pixels.size(), &first));
    const OpenGLTextureRange* range = mediator.textureRange();
    const uint32_t name = mediator.name();
    ASSERT_TRUE(mediator.update(pixels.data(), pixels.size(), &moved));
    EXPECT_EQ(mediator.textureRange(), range);
    EXPECT_EQ(mediator.name(), name);
    // The first float is the x of the first corner, so it shows that the quad took the new origin.
    EXPECT_EQ(bufferContents(mediator.quad().name())[0], 5.0f);

    // A short buffer is refused; a size whose texture cannot be made skips
    // the update and keeps the old texture and frame.
    EXPECT_FALSE(mediator.update(pixels.data(), pixels.size() - 1, &moved));
    const OpenGLRect huge{0, 0, 70000, 70000};
    EXPECT_FALSE(mediator.update(pixels.data(), pixels.size(), &huge));
    EXPECT_EQ(mediator.textureRange(), range);
    // The new frame is stored only once its texture exists; otherwise the quad and the kept
    // texture would disagree about the size.
    EXPECT_EQ(mediator.frame().width, 8.0);
  }
  EXPECT_EQ(stats.textures.load(), textures);
  EXPECT_EQ(stats.buffers.load(), buffers);
}

}  // namespace
