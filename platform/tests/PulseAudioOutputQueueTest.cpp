// The output queue on the PulseAudio server the test script starts.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "PulseAudioOutputQueue.h"

namespace {

// These tests open a playback queue on a live PulseAudio server: one asks for formats that must be
// refused with an error text, the other follows three buffers from allocation to stop. Buffers
// come back through the callback given to open, which records them under a mutex and wakes the
// test body waiting on the condition variable.
TEST(PulseAudioOutputQueueTest, RefusesFormatsItCannotPlay) {
  struct Case {
    uint32_t rate;
    uint32_t channels;
  } cases[] = {{0, 1}, {8000, 0}, {8000, 33}, {8000, 300}, {10000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.channels << " channels");
    std::string error;
    EXPECT_FALSE(PulseAudioOutputQueue::open({c.rate, c.channels}, [](AudioOutputQueue::Buffer*) {}, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PulseAudioOutputQueueTest, BuffersComeBackInOrderOnceStartedAndResetHoldsTheRest) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<AudioOutputQueue::Buffer*> played;
  std::string error;
  auto q = PulseAudioOutputQueue::open({8000, 1},
                                       [&](AudioOutputQueue::Buffer* b) {
                                         std::lock_guard<std::mutex> l(m);
                                         played.push_back(b);
                                         cv.notify_all();
                                       },
                                       &error);
  ASSERT_TRUE(q) << "PulseAudio is not reachable (" << error
                 << "); run the tests under scripts/with-services.sh";
  AudioOutputQueue::Buffer* b[3];
  for (auto& x : b) {
    // At 8000 Hz mono, 20 ms is 160 samples, which at two bytes each make 320 bytes.
    x = q->allocateBuffer(320);  // 20 ms
    ASSERT_TRUE(x);
    x->byteSize = 320;
  }
  // A buffer that did not come from q's allocateBuffer must be refused.
  AudioOutputQueue::Buffer foreign;
  EXPECT_FALSE(q->enqueue(&foreign));
  b[2]->byteSize = 321;
  EXPECT_FALSE(q->enqueue(b[2])) << "more bytes than the buffer holds";
  b[2]->byteSize = 320;

  // Nothing plays before start.
  ASSERT_TRUE(q->enqueue(b[0]));
  ASSERT_TRUE(q->enqueue(b[1]));
  ASSERT_TRUE(q->start());
  {
    std::unique_lock<std::mutex> l(m);
    // The predicate is tested under m, so callbacks that ran before this wait still count; the 10
    // seconds only bound a failing run.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return played.size() == 2; }));
    EXPECT_EQ(played[0], b[0]);
    EXPECT_EQ(played[1], b[1]);
  }
  // After a reset nothing plays until the next start; another reset gives
  // back what was queued meanwhile, unplayed.
  ASSERT_TRUE(q->reset());
  ASSERT_TRUE(q->enqueue(b[2]));
  ASSERT_TRUE(q->reset());  // given back as played, without being started
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return played.size() == 3; }));
    EXPECT_EQ(played[2], b[2]);
  }
  float gain = 0;
  ASSERT_TRUE(q->setVolume(0.25f));
  ASSERT_TRUE(q->getVolume(&gain));
  EXPECT_EQ(gain, 0.25f);
  q->stop();
  // After stop the queue must refuse even a buffer of its own that it has already played.
  EXPECT_FALSE(q->enqueue(b[0]));
}

}  // namespace
