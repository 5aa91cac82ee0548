// The two rings between the receive thread and the media thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "Stream/AssembleBuffer.h"
#include "Stream/MediaBuffer.h"
#include "TestWait.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tail is length & 7, not a round-up to a multiple of 8: 100 gives 4 and 104 stored bytes,
// while 10 gives 2 and 12 stored bytes. Every size sum below depends on this rule plus 40 bytes of
// header.
MEDIA_HEADER headerFor(uint32_t kind, uint32_t length, uint64_t ts = 0) {
  MEDIA_HEADER h{};
  h.kind = kind;
  h.length = length;
  h.tail = length & 7;
  h.timestamp = ts;
  h.frameRate = 25;
  h.sampleRateIndex = h.aacProfile = 0xFFFFFFFFu;
  return h;
}

// Since 7 is odd, the bytes repeat only after 256 positions, so a payload read back at a slightly
// wrong offset does not match.
Bytes pattern(uint32_t n, uint8_t seed) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Hands the payload over as one contiguous piece with an empty second piece, and returns the
// ring's own result.
int writeFrame(MediaBuffer& mb, uint32_t kind, const Bytes& payload, uint64_t ts = 0) {
  const MEDIA_HEADER h = headerFor(kind, uint32_t(payload.size()), ts);
  LoopBufferData d{payload.data(), uint32_t(payload.size()), nullptr, 0};
  return mb.write(&d, &h);
}

// The reader's buffer, malloc'd as the media thread keeps it.
struct ReaderBuf {
  uint8_t* data = nullptr;
  uint64_t capacity = 0;
  // A read may replace the block while growing it, so the release goes by whatever data holds at
  // the end, and the block has to come from malloc.
  ~ReaderBuf() { std::free(data); }
};

TEST(MediaBufferTest, StoresPaddedFramesAndReadsThemBack) {
  auto mb = MediaBuffer::getMediaBuffer(4096);
  ASSERT_TRUE(mb);
  const Bytes p = pattern(100, 1);
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, p, 1234), 0);
  EXPECT_EQ(mb->freeSpace(), 4096u - (40 + 100 + 4));
  ReaderBuf rb;
  MEDIA_HEADER h{};
  ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
  // Starting from a null buffer of capacity 0, the read allocates room for payload and tail
  // together, 100 + 4.
  EXPECT_EQ(rb.capacity, 104u);
  EXPECT_EQ(h.length, 100u);
  EXPECT_EQ(h.tail, 4u);
  EXPECT_EQ(h.timestamp, 1234u);
  EXPECT_EQ(std::memcmp(rb.data, p.data(), 100), 0);
  for (int i = 100; i < 104; ++i) EXPECT_EQ(rb.data[i], 0) << i;
  EXPECT_EQ(mb->freeSpace(), 4096u);
  EXPECT_TRUE(mb->consistent());
}

TEST(MediaBufferTest, RefusesBadWrites) {
  auto mb = MediaBuffer::getMediaBuffer(1000);
  const Bytes p = pattern(960, 3);
  EXPECT_EQ(writeFrame(*mb, kMediaKeyVideo, p), 0);  // 40 + 960 = exactly the ring
  EXPECT_EQ(mb->freeSpace(), 0u);
  EXPECT_EQ(mb->frameCount(), 1u);
  const Bytes big = pattern(961, 4);                   // 40 + 961 + 1 > 1000
  EXPECT_EQ(writeFrame(*mb, kMediaKeyVideo, big), -1);
  // A frame that could not fit even an empty ring is refused before anything is dropped for it, so
  // the stored frame survives.
  EXPECT_EQ(mb->frameCount(), 1u);

  MEDIA_HEADER h = headerFor(kMediaKeyVideo, 10);
  LoopBufferData none{nullptr, 0, nullptr, 0};
  EXPECT_EQ(mb->write(&none, &h), -1);
  EXPECT_EQ(mb->write(nullptr, &h), -1);
  // Pieces that disagree with the header's length would break the ring.
  LoopBufferData shortPiece{p.data(), 5, nullptr, 0};
  EXPECT_EQ(mb->write(&shortPiece, &h), -1);
  // A length near 2^32 must not wrap past the size check.
  MEDIA_HEADER huge = headerFor(kMediaKeyVideo, 0xFFFFFFF8u);
  // In 32 bits, 0xFFFFFFF8 + 40 wraps to 32 and would seem to fit. Piece and header agree on the
  // length here, so only the size check can refuse it.
  LoopBufferData claim{p.data(), 0xFFFFFFF8u, nullptr, 0};
  EXPECT_EQ(mb->write(&claim, &huge), -1);
  mb->enableWriting(false);
  // The ring is full, but a key frame this small would normally push out the old frame and
  // succeed, so the -1 comes from writing being disabled.
  EXPECT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(8, 1)), -1);
  EXPECT_TRUE(mb->consistent());
}

TEST(MediaBufferTest, WaitsForKeyFrameAfterCreationAndWhenEmptiedByDropping) {
  auto mb = MediaBuffer::getMediaBuffer(1000);
  // Frames held back while waiting for a key frame still return 0. A caller cannot tell from the
  // result that a frame was stored.
  EXPECT_EQ(writeFrame(*mb, kMediaAAC, pattern(50, 1)), 0);
  EXPECT_EQ(writeFrame(*mb, kMediaVideo, pattern(50, 1)), 0);
  EXPECT_EQ(writeFrame(*mb, kMediaAudio, pattern(50, 1)), 0);
  EXPECT_EQ(mb->frameCount(), 0u);
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(300, 1)), 0);
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(300, 2)), 0);
  EXPECT_EQ(mb->frameCount(), 2u);
  // [key 300, P 300] + a 500-byte key frame: both old frames go, the new one stays.
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(500, 3)), 0);
  EXPECT_EQ(mb->frameCount(), 1u);
  ReaderBuf rb;
  MEDIA_HEADER h{};
  ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
  EXPECT_EQ(h.length, 500u);
  EXPECT_EQ(rb.data[0], pattern(500, 3)[0]);

  // A P frame that needs room empties the ring, and is itself held back.
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(400, 4)), 0);
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(400, 5)), 0);
  // Each frame takes 440 bytes, so 120 are free. Making room removes the key frame this P frame
  // depends on, so the write returns 0 and stores nothing.
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(400, 6)), 0);
  EXPECT_EQ(mb->frameCount(), 0u);
  EXPECT_TRUE(mb->waitingForKey());
  EXPECT_TRUE(mb->consistent());
}

TEST(MediaBufferTest, DropsUpToTheNextKeyFrameOnly) {
  auto mb = MediaBuffer::getMediaBuffer(2000);
  // key A, P, key B, P: room for a new frame drops A and its P, keeps B's group.
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(300, 1)), 0);
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(300, 2)), 0);
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(300, 3), 77), 0);
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(300, 4)), 0);
  // Four frames of 344 bytes leave 624 free and this one needs 640, so 16 missing bytes cost the
  // whole first group. Key B, its P and the new frame remain.
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(600, 5)), 0);
  EXPECT_EQ(mb->frameCount(), 3u);
  ReaderBuf rb;
  MEDIA_HEADER h{};
  ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
  EXPECT_EQ(h.kind, uint32_t(kMediaKeyVideo));
  EXPECT_EQ(h.timestamp, 77u);
  EXPECT_TRUE(mb->consistent());
}

// Frames of random sizes through a small ring against a model of what must
// come out: headers and payloads wrap at every possible offset.
TEST(MediaBufferTest, WrapsHeadersAndPayloadsLikeTheModel) {
  for (uint32_t size : {1000u, 1004u, 4096u}) {
    auto mb = MediaBuffer::getMediaBuffer(size);
    // Seeding with the ring size repeats the same sequence on each run, so the size and step in a
    // failure message are enough to replay it.
    std::mt19937 rng(size);
    std::deque<std::pair<MEDIA_HEADER, Bytes>> model;
    uint64_t used = 0;
    bool waitKey = true;
    ReaderBuf rb;
    for (int step = 0; step < 3000; ++step) {
      if (rng() % 3 != 0) {
        const uint32_t kind = rng() % 4 == 0 ? kMediaKeyVideo : uint32_t(1 + rng() % 3);
        const uint32_t len = 1 + rng() % 300;
        const Bytes p = pattern(len, uint8_t(step));
        const MEDIA_HEADER hd = headerFor(kind, len, uint64_t(step));
        // Split the payload as the assembly ring would.
        const uint32_t cut = rng() % len;
        // A cut of 0 means one piece and a null second one; otherwise a length of 10 with cut 3
        // gives pieces of 3 and 7 bytes.
        LoopBufferData d{p.data(), cut ? cut : len, cut ? p.data() + cut : nullptr, cut ? len - cut : 0};
        const uint64_t need = 40 + len + (len & 7);
        // A frame needs at most 344 bytes, less than the smallest ring, and an empty model has
        // used at 0. The loop therefore ends before front() could be called on an empty deque.
        while (size - used < need) {
          used -= 40 + model.front().first.length + model.front().first.tail;
          model.pop_front();
          while (!model.empty() && model.front().first.kind != kMediaKeyVideo) {
            used -= 40 + model.front().first.length + model.front().first.tail;
            model.pop_front();
          }
          // Only dropping brings back the wait for a key frame. When the reader takes the last
          // frame, the flag stays as it is, because the next P frame still follows what was read.
          if (model.empty()) waitKey = true;
        }
        ASSERT_EQ(mb->write(&d, &hd), 0);
        if (waitKey && kind != kMediaKeyVideo) continue;
        waitKey = false;
        model.emplace_back(hd, p);
        used += need;
      } else if (!model.empty()) {
        MEDIA_HEADER h{};
        // The non-blocking read makes a ring that lost a frame fail the assertion instead of
        // hanging the test.
        ASSERT_EQ(mb->tryRead(&rb.data, &rb.capacity, &h), 0);
        const auto& [eh, ep] = model.front();
        ASSERT_EQ(h.timestamp, eh.timestamp) << "size " << size << " step " << step;
        ASSERT_EQ(h.length, eh.length);
        ASSERT_EQ(std::memcmp(rb.data, ep.data(), ep.size()), 0);
        used -= 40 + eh.length + eh.tail;
        model.pop_front();
      }
      ASSERT_EQ(mb->frameCount(), model.size());
      ASSERT_TRUE(mb->consistent()) << "size " << size << " step " << step;
    }
  }
}

TEST(MediaBufferTest, ReaderBufferGrowsAndDisablingReleasesAWaitingReader) {
  auto mb = MediaBuffer::getMediaBuffer(65536);
  ReaderBuf rb;
  rb.capacity = 16;
  rb.data = static_cast<uint8_t*>(std::malloc(16));
  ASSERT_EQ(writeFrame(*mb, kMediaKeyVideo, pattern(1000, 9)), 0);
  MEDIA_HEADER h{};
  ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
  EXPECT_EQ(rb.capacity, 1000u);
  // A small frame leaves the larger buffer in place.
  ASSERT_EQ(writeFrame(*mb, kMediaVideo, pattern(10, 9)), 0);
  ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
  EXPECT_EQ(rb.capacity, 1000u);

  int rc = 0;
  std::thread reader([&] { rc = mb->read(&rb.data, &rb.capacity, &h); });
  // Disabling only after the reader is blocked proves that it wakes a waiting read; done earlier,
  // the read might simply be refused on entry.
  EXPECT_TRUE(livetest::waitFor([&] { return mb->waitingReaders() == 1; }, std::chrono::seconds(5)));
  mb->enableReading(false);
  reader.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(mb->read(&rb.data, &rb.capacity, &h), -1);
}

// The writer never waits for the reader, so groups may be dropped on the way. The reader therefore
// expects rising timestamps, not consecutive ones.
TEST(MediaBufferTest, ProducerAndConsumerThreadsKeepOrder) {
  auto mb = MediaBuffer::getMediaBuffer(8192);
  constexpr int kFrames = 5000;
  std::thread writer([&] {
    for (int i = 0; i < kFrames; ++i) {
      const uint32_t len = 1 + uint32_t(i * 37 % 500);
      writeFrame(*mb, i % 10 == 0 ? kMediaKeyVideo : kMediaVideo, pattern(len, uint8_t(i)), uint64_t(i));
    }
    Bytes last = pattern(8, 0);
    // The closing frame must be a key frame: a P frame could be held back, and the reader would
    // then wait forever for the timestamp that ends its loop.
    writeFrame(*mb, kMediaKeyVideo, last, uint64_t(kFrames));
  });
  ReaderBuf rb;
  MEDIA_HEADER h{};
  int64_t prev = -1;
  for (;;) {
    ASSERT_EQ(mb->read(&rb.data, &rb.capacity, &h), 0);
    ASSERT_GT(int64_t(h.timestamp), prev);
    prev = int64_t(h.timestamp);
    if (h.timestamp == uint64_t(kFrames)) break;
    // Length and content are recomputed from the timestamp, so dropped frames do not matter:
    // timestamp 100 gives 1 + 3700 % 500 = 201.
    const uint32_t len = 1 + uint32_t(h.timestamp * 37 % 500);
    ASSERT_EQ(h.length, len);
    ASSERT_EQ(rb.data[len - 1], pattern(len, uint8_t(h.timestamp))[len - 1]);
  }
  writer.join();
}

TEST(AssembleBufferTest, RingRules) {
  auto ab = AssembleBuffer::getAssembleBuffer(100);
  ASSERT_TRUE(ab);
  const Bytes p = pattern(60, 1);
  ASSERT_EQ(ab->write(p.data(), 60), 0);
  EXPECT_EQ(ab->look().used, 60u);
  EXPECT_EQ(ab->look().second, nullptr);
  ab->jump(50);
  // Reading stands at 50 and writing at 60, so 40 bytes go up to the end and 20 to the start. The
  // first span then runs from 50 to 99, with the new data at its index 10.
  ASSERT_EQ(ab->write(p.data(), 60), 0);  // wraps: 10 held + 60 written
  AssembleBuffer::View v = ab->look();
  EXPECT_EQ(v.used, 70u);
  EXPECT_EQ(v.firstLength, 50u);
  EXPECT_EQ(v.secondLength, 20u);
  EXPECT_EQ(v.free, 30u);
  EXPECT_EQ(v.first[10], p[0]);
  EXPECT_EQ(v.second[0], p[40]);
  uint8_t got[12];
  // Offset 45 is ring position 95: five bytes come from the end and seven from the start. The 10
  // older bytes come first, hence p + 35.
  ab->peek(45, got, 12);  // across the end of the ring
  EXPECT_EQ(std::memcmp(got, p.data() + 35, 12), 0);

  EXPECT_EQ(ab->write(p.data(), 31), -1);  // more than the free space: nothing written
  EXPECT_EQ(ab->look().used, 70u);
  // Writing catches up with reading at position 50, which looks the same as an empty ring. The
  // held bytes are no longer visible through look(), and only filled() still reports 100.
  ASSERT_EQ(ab->write(p.data(), 30), 0);  // exactly the free space: the ring counts as empty
  EXPECT_EQ(ab->look().used, 0u);
  EXPECT_EQ(ab->freeSpace(), 100u);
  EXPECT_EQ(ab->filled(), 100u);

  ASSERT_EQ(ab->write(p.data(), 20), 0);
  ab->jump(21);  // more than held empties it
  EXPECT_EQ(ab->look().used, 0u);
  EXPECT_EQ(ab->freeSpace(), 100u);
}

}  // namespace
