/*
 * Checks how the latest picture to draw is kept and handed to readers. Pictures enter the store
 * either as packed bytes, which it copies, or as decoder pictures, which it holds by reference.
 * Readers take a shared frame from newest(), and that frame has to stay readable and unchanged
 * through later stores and through release(). A refused picture leaves the one before it in place.
 * The tests feed the store directly, from a second thread, and through QXChannel, which reports
 * the time stamps in seconds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "QXChannel.h"
#include "QXRenderFrame.h"
#include "media/FfmpegH264Decoder.h"
#include "media/tests/MediaTestClip.h"

namespace {

// desc.data points into bytes, so a copied Picture would still point at the original's bytes, and
// a descriptor must not be used after its Picture is gone.
struct Picture {
  std::vector<uint8_t> bytes;
  MEDIA_FRAME_DESC desc{};
  // One full luma plane and two chroma planes of half the width and height: 4 x 2 gives 8 + 2 * 2
  // * 1 = 12 bytes.
  Picture(uint32_t w, uint32_t h, uint8_t fill, int64_t ts) : bytes(w * h + 2 * (w / 2) * (h / 2), fill) {
    desc.type = 1;
    desc.length = static_cast<uint32_t>(bytes.size());
    desc.data = bytes.data();
    desc.width = w;
    desc.height = h;
    desc.timestamp = ts;
  }
};

TEST(QXRenderFrameStore, RefusesEmptyFramesAndKeepsTheCopy) {
  QXRenderFrameStore store;
  Picture good(4, 2, 7, 40);
  ASSERT_TRUE(store.store(good.desc));
  struct Case { const char* what; void (*spoil)(MEDIA_FRAME_DESC&); };
  const Case cases[] = {
      {"length 0", [](MEDIA_FRAME_DESC& d) { d.length = 0; }},
      {"no data", [](MEDIA_FRAME_DESC& d) { d.data = nullptr; }},
      {"width 0", [](MEDIA_FRAME_DESC& d) { d.width = 0; }},
      {"height 0", [](MEDIA_FRAME_DESC& d) { d.height = 0; }},
  };
  for (const Case& c : cases) {
    // A fresh picture that is valid until one field is spoilt, so each refusal has a single cause.
    // Width 4 and time 40 below belong to the good picture stored before.
    Picture bad(2, 2, 9, 80);
    c.spoil(bad.desc);
    EXPECT_FALSE(store.store(bad.desc)) << c.what;
    QXRenderFramePtr f = store.newest();
    ASSERT_TRUE(f) << c.what;
    EXPECT_EQ(f->width, 4u) << c.what;
    EXPECT_EQ(f->timeStamp, 40u) << c.what;
  }
}

TEST(QXRenderFrameStore, ALengthChangeReplacesTheBufferAndTheTailIsZero) {
  QXRenderFrameStore store;
  Picture a(4, 4, 1, 0), b(8, 2, 2, 40);
  // Both sizes come to 24 bytes, so the length is set by hand to force a change. The store must
  // copy 20 bytes and no more: byte 20 would otherwise be 2.
  b.desc.length = 20;  // shorter than a's 24 bytes
  ASSERT_TRUE(store.store(a.desc));
  ASSERT_TRUE(store.store(b.desc));
  QXRenderFramePtr f = store.newest();
  EXPECT_EQ(f->length, 20u);
  EXPECT_EQ(f->width, 8u);
  EXPECT_EQ(f->height, 2u);
  EXPECT_EQ(f->data[19], 2);
  EXPECT_EQ(f->data[20], 0);  // the extra byte past the picture
}

TEST(QXRenderFrameStore, AHeldFrameStaysUnchangedWhileTenNewerArrive) {
  QXRenderFrameStore store;
  Picture first(16, 16, 0x11, 0);
  ASSERT_TRUE(store.store(first.desc));
  QXRenderFramePtr held = store.newest();
  const uint8_t* heldData = held->data.get();
  for (int i = 1; i <= 10; ++i) {
    Picture next(16, 16, static_cast<uint8_t>(0x20 + i), i * 40);
    ASSERT_TRUE(store.store(next.desc));
  }
  EXPECT_EQ(held->timeStamp, 0u);
  EXPECT_EQ(held->data.get(), heldData);
  for (uint32_t i = 0; i < held->length; ++i) ASSERT_EQ(held->data[i], 0x11) << i;
  EXPECT_EQ(store.newest()->data[0], 0x2a);
  EXPECT_EQ(store.newest()->timeStamp, 400u);
}

TEST(QXRenderFrameStore, SteadyStateReusesTwoBuffers) {
  QXRenderFrameStore store;
  Picture p(8, 8, 3, 0);
  std::vector<const uint8_t*> seen;
  for (int i = 0; i < 6; ++i) {
    p.desc.timestamp = i;
    ASSERT_TRUE(store.store(p.desc));
    // The temporary frame is gone at the end of this statement, so the store can write into the
    // older buffer again and the addresses alternate between two. The pointers are only compared,
    // never read.
    seen.push_back(store.newest()->data.get());  // the reader lets go at once
  }
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(seen[3], seen[1]);
  EXPECT_EQ(seen[5], seen[1]);
}

TEST(QXRenderFrameStore, ReleaseLeavesReadersTheirFrame) {
  QXRenderFrameStore store;
  EXPECT_FALSE(store.newest());
  Picture p(2, 2, 5, 0);
  ASSERT_TRUE(store.store(p.desc));
  QXRenderFramePtr held = store.newest();
  store.release();
  EXPECT_FALSE(store.newest());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->data[0], 5);
}

// A reader on another thread always sees a whole picture of one fill value.
TEST(QXRenderFrameStore, ConcurrentReaderSeesWholePictures) {
  QXRenderFrameStore store;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      // The fill wraps after 255, but neighbouring pictures still differ, so a frame mixed from
      // two of them shows up as unequal bytes.
      Picture p(32, 32, static_cast<uint8_t>(i), i);
      store.store(p.desc);
    }
    done = true;
  });
  while (!done) {
    QXRenderFramePtr f = store.newest();
    if (!f) continue;
    const uint8_t v = f->data[0];
    for (uint32_t i = 0; i < f->length; ++i) ASSERT_EQ(f->data[i], v);
  }
  writer.join();
}

TEST(QXChannel, RenderTimeFollowsEveryAcceptedPicture) {
  QXChannel channel;
  std::vector<float> times;
  // Connected without a receiver object, the lambda runs inside the emit, so times is up to date
  // when setRenderFrameDesc returns.
  QObject::connect(&channel, &QXChannel::renderTimeChanged, [&](float s) { times.push_back(s); });
  Picture p(2, 2, 1, 1500);
  channel.setRenderFrameDesc(&p.desc);
  channel.setRenderFrameDesc(&p.desc);  // unchanged value still notifies
  Picture empty(2, 2, 1, 9000);
  empty.desc.length = 0;
  channel.setRenderFrameDesc(&empty.desc);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_FLOAT_EQ(times[0], 1.5f);
  EXPECT_FLOAT_EQ(channel.renderTime(), 1.5f);
  channel.releaseRenderFrame();
  EXPECT_FALSE(channel.getRenderFrameDesc());
  EXPECT_FLOAT_EQ(channel.renderTime(), 1.5f);
}

// A picture held by reference: refused when its planes or sides are unusable
// (the copy before stays), kept without a copy otherwise, and still the same
// picture for a reader after the store dropped it and the decoder is gone.
TEST(QXRenderFrameStore, KeepsDecodedPicturesByReference) {
  if (!mediatest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  mediatest::TempDir dir;
  ASSERT_TRUE(mediatest::makeH264(dir.file("c.h264"), 64, 48, 2, "", "ultrafast"));
  const auto units = mediatest::splitAccessUnits(mediatest::readFile(dir.file("c.h264")));
  QX_PICTURE_DESC picture{};
  std::vector<uint8_t> packed;
  // Declared outside the block so that it outlives both the store and the decoder.
  QXRenderFramePtr held;
  {
    auto decoder = FfmpegH264Decoder::create();
    ASSERT_NE(decoder, nullptr);
    ASSERT_FALSE(units.empty());
    ASSERT_EQ(decoder->decodePicture(units[0].data.data(), uint32_t(units[0].data.size()), &picture), 0);

    QXRenderFrameStore store;
    Picture copy(4, 2, 7, 40);
    ASSERT_TRUE(store.store(copy.desc));
    struct Case {
      const char* what;
      void (*spoil)(QX_PICTURE_DESC&);
    };
    const Case cases[] = {
        {"no handle", [](QX_PICTURE_DESC& p) { p.picture = nullptr; }},
        {"no U plane", [](QX_PICTURE_DESC& p) { p.planes[1] = nullptr; }},
        {"luma stride narrower than a row", [](QX_PICTURE_DESC& p) { p.strides[0] = int32_t(p.width) - 1; }},
        {"negative chroma stride", [](QX_PICTURE_DESC& p) { p.strides[2] = -p.strides[2]; }},
        {"width 0", [](QX_PICTURE_DESC& p) { p.width = 0; }},
        {"height 0", [](QX_PICTURE_DESC& p) { p.height = 0; }},
    };
    for (const Case& c : cases) {
      QX_PICTURE_DESC bad = picture;
      c.spoil(bad);
      EXPECT_FALSE(store.store(bad)) << c.what;
      EXPECT_EQ(store.newest()->width, 4u) << c.what;
    }

    picture.timestamp = 80;
    ASSERT_TRUE(store.store(picture));
    held = store.newest();
    // No packed buffer exists for such a frame; readers go through plane() and stride(), or
    // packedI420() for a tight copy. For 64 x 48 that is 3072 + 1536 = 4608 bytes.
    EXPECT_FALSE(held->data);
    EXPECT_EQ(held->plane(0), picture.planes[0]);
    EXPECT_EQ(held->stride(1), picture.strides[1]);
    EXPECT_EQ(held->width, 64u);
    EXPECT_EQ(held->height, 48u);
    EXPECT_EQ(held->length, QXRenderFrame::i420Bytes(64, 48));
    EXPECT_EQ(held->timeStamp, 80u);
    packed = held->packedI420();
    ASSERT_EQ(packed.size(), held->length);
    store.release();
  }
  // Gives back the test's own hold on the decoder's picture. The store and the decoder are already
  // gone, so the held frame has to keep the planes readable for the last comparison.
  sdkPictureRelease(picture.picture);
  EXPECT_TRUE(held->packedI420() == packed);
}

}  // namespace
