// The PCM player against a fake sound card that plays a buffer only when the
// test says so.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CocoaPCMPlayer.h"
#include "FakeAudioSink.h"
#include "QXAudioOperation.h"

namespace {

// Feeds patterned frames to CocoaPCMPlayer and compares them with what a fake sink recorded. A
// feed returns at once and a worker passes the frame on, so tests wait for a buffer to be enqueued
// or played before they read the record. A new player opens a new queue, which makes record 0 the
// first player and record 1 its replacement. The current player and the volume are shared by the
// whole process and must be put back after each test. Frames with different small seeds differ in
// every byte, so a mixed-up order shows.
std::string frame(size_t bytes, int seed) {
  std::string f(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) f[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) & 0xff);
  return f;
}

class PCMPlayerTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the player gives up its queue while the
  // fake sink still exists.
  void TearDown() override {
    CocoaPCMPlayer::clear();
    CocoaPCMPlayer::setVolume(100);  // as at start, for the next test in this process
  }

  // The size of the string becomes the frame size, which is part of the format that selects the
  // player.
  static void feed(const std::string& f, double rate = 8000, int channels = 1) {
    CocoaPCMPlayer::feed(f.data(), static_cast<unsigned>(f.size()), rate, channels);
  }
  // Waits until queue `q` has seen `n` buffers enqueued.
  bool waitEnqueued(size_t q, size_t n) {
    // The count is tested first because queue q may not have been opened yet when the wait begins.
    return sink.waitFor([&] { return sink.lockedCount() > q && sink.locked(q).enqueued.size() >= n; });
  }
  bool waitPlayed(size_t q, size_t n) {
    return sink.waitFor([&] { return sink.lockedCount() > q && sink.locked(q).played >= n; });
  }
  // A feed blocks only the player's worker; wait until it does.
  static bool waitForBlockedFeed(const std::shared_ptr<CocoaPCMPlayer>& p) {
    // A null player gives false, so the calling assertion fails instead of the test crashing.
    return p && p->waitUntilWaitingForBuffer(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  // Runs `fn`, aborting the test binary with a message if it hangs: a hang
  // here is the fault under test.
  static void mustReturn(const char* what, const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
      fn();
      std::lock_guard<std::mutex> l(m);
      done = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    // The predicate covers a function that finished before this wait began, when its notification
    // would have been missed. After a timeout the thread can't be joined without hanging too, and
    // it still uses these locals, so the process is aborted.
    if (!cv.wait_for(l, std::chrono::seconds(10), [&] { return done; })) {
      std::fprintf(stderr, "%s did not return within 10 s\n", what);
      std::abort();
    }
    l.unlock();
    t.join();
  }

  FakeAudioSink sink;
};

TEST_F(PCMPlayerTest, FramesPlayInOrderAndTheFourthWaitsForAFreeBuffer) {
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(frame(1024, i));
  for (const auto& f : frames) feed(f);  // returns at once: the media thread never waits

  ASSERT_TRUE(waitEnqueued(0, 3));
  auto player = CocoaPCMPlayer::currentPlayer();
  ASSERT_TRUE(player);
  // Without this wait the record could be read before the fourth frame was tried, and three
  // enqueued buffers would prove nothing about a limit.
  ASSERT_TRUE(waitForBlockedFeed(player));
  FakeAudioSink::Record r = sink.record(0);
  EXPECT_EQ(r.format.sampleRate, 8000u);
  EXPECT_EQ(r.format.channels, 1u);
  EXPECT_EQ(r.enqueued.size(), 3u);
  EXPECT_EQ(r.starts, 1);
  // The fourth frame's operation still counts while it waits; the first three have left the queue.
  EXPECT_EQ(player->handleQueue().operationCount(), 1u);

  // Frees one buffer, which lets the waiting fourth frame through.
  sink.finish(0);
  ASSERT_TRUE(waitEnqueued(0, 4));
  r = sink.record(0);
  EXPECT_EQ(r.enqueued, frames);
  EXPECT_EQ(r.maxOutstanding, 3u);
  EXPECT_EQ(r.buffers[3], r.buffers[0]) << "the buffers are used in turn";
  EXPECT_NE(r.buffers[1], r.buffers[0]);
  EXPECT_NE(r.buffers[2], r.buffers[1]);

  // All played: the queue is reset and the next frame starts it again.
  sink.finish(0, 3);
  ASSERT_TRUE(waitPlayed(0, 4));
  r = sink.record(0);
  // Four buffers were played but there was one reset: it comes when nothing is left to play, not
  // after each buffer.
  EXPECT_EQ(r.resets, 1);
  EXPECT_FALSE(r.started);
  feed(frame(1024, 9));
  ASSERT_TRUE(waitEnqueued(0, 5));
  EXPECT_EQ(sink.record(0).starts, 2);
  EXPECT_EQ(sink.queueCount(), 1u) << "one player for one format";
}

TEST_F(PCMPlayerTest, AFormatChangeReplacesThePlayerAndSkipsFramesQueuedForTheOldOne) {
  // Three frames fill the buffers, the fourth waits for one and the last two queue up behind it.
  for (int i = 0; i < 6; ++i) feed(frame(1024, i));
  ASSERT_TRUE(waitEnqueued(0, 3));
  auto old = CocoaPCMPlayer::currentPlayer();
  ASSERT_TRUE(waitForBlockedFeed(old));
  // A held reference keeps a player alive, so without this the wait for the old queue's
  // destruction would time out.
  old.reset();

  const std::string big = frame(2048, 7);
  feed(big);
  ASSERT_TRUE(waitEnqueued(1, 1));
  // The old player went once its waiting frame gave up; frames 4 to 6 were
  // never played, on either player.
  ASSERT_TRUE(sink.waitFor([&] { return sink.locked(0).destroyed; }));
  EXPECT_EQ(sink.record(0).enqueued.size(), 3u);
  FakeAudioSink::Record r = sink.record(1);
  ASSERT_EQ(r.enqueued.size(), 1u);
  EXPECT_EQ(r.enqueued[0], big);
  CocoaPCMPlayer::Format f = CocoaPCMPlayer::currentFormat();
  EXPECT_EQ(f.frameSize, 2048u);
  EXPECT_EQ(CocoaPCMPlayer::currentPlayer()->frameSize(), 2048u);
}

TEST_F(PCMPlayerTest, WhichFormatsShareAPlayer) {
  struct Case {
    unsigned size;
    double rate;
    int channels;
    bool samePlayer;
  } cases[] = {
      {1024, 8000, 1, true},   {1024, 8000.9, 1, true},  // the rate is kept truncated
      {1024, 8000, 2, false},  {2048, 8000, 1, false}, {1024, 16000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes " << c.rate << " Hz " << c.channels << " ch");
    CocoaPCMPlayer::clear();
    auto first = CocoaPCMPlayer::playerForFrameSize(1024, 8000, 1);
    ASSERT_TRUE(first);
    auto second = CocoaPCMPlayer::playerForFrameSize(c.size, c.rate, c.channels);
    ASSERT_TRUE(second);
    EXPECT_EQ(first == second, c.samePlayer);
    EXPECT_EQ(CocoaPCMPlayer::currentPlayer(), second);
    EXPECT_EQ(CocoaPCMPlayer::currentFormat().channels, static_cast<uint32_t>(c.channels));
  }
  // A frame size of 0 changes nothing.
  auto current = CocoaPCMPlayer::currentPlayer();
  EXPECT_EQ(CocoaPCMPlayer::playerForFrameSize(0, 44100, 2), current);
}

TEST_F(PCMPlayerTest, ClearWhileAFrameWaitsReturnsAndTheNextFrameMakesANewPlayer) {
  for (int i = 0; i < 5; ++i) feed(frame(1024, i));
  ASSERT_TRUE(waitEnqueued(0, 3));
  ASSERT_TRUE(waitForBlockedFeed(CocoaPCMPlayer::currentPlayer()));

  // No buffer is ever finished in this test, so clear itself has to end the worker's wait.
  mustReturn("clear while a frame waits", [] { CocoaPCMPlayer::clear(); });
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
  FakeAudioSink::Record r = sink.record(0);
  EXPECT_TRUE(r.stopped);
  // Checked without waiting: by the time clear returns, the worker must have let go of the player
  // as well.
  EXPECT_TRUE(r.destroyed) << "nothing held the player any more";
  EXPECT_EQ(r.enqueued.size(), 3u);
  EXPECT_EQ(CocoaPCMPlayer::currentFormat().frameSize, 1024u) << "the format stays";

  const std::string next = frame(1024, 42);
  feed(next);
  ASSERT_TRUE(waitEnqueued(1, 1));
  EXPECT_EQ(sink.record(1).enqueued[0], next);
}

TEST_F(PCMPlayerTest, AReleasedPlayerLivesWhileHeldAndNoLongerPlays) {
  feed(frame(1024, 1));
  ASSERT_TRUE(waitEnqueued(0, 1));
  auto held = CocoaPCMPlayer::currentPlayer();
  CocoaPCMPlayer::clear();
  EXPECT_FALSE(sink.record(0).destroyed);
  // Two buffers are still free here, so the frame is refused because the player was released, not
  // for want of room.
  held->feed(frame(1024, 2).data());  // returns at once
  EXPECT_EQ(sink.record(0).enqueued.size(), 1u);
  held.reset();
  EXPECT_TRUE(sink.record(0).destroyed);
}

TEST_F(PCMPlayerTest, FramesNoPlayerCanTakeAreDropped) {
  feed(std::string());
  // One byte more than the largest frame accepted, which is tested below.
  feed(frame(4097, 1));
  CocoaPCMPlayer::feed(nullptr, 1024, 8000, 1);
  feed(frame(1024, 1), 0, 1);
  feed(frame(1024, 1), -8000, 1);
  feed(frame(1024, 1), 8000, 0);
  // No queue was even opened, so these frames are turned away before a player is made for them.
  EXPECT_EQ(sink.queueCount(), 0u);
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());

  // A full 4096-byte frame is played.
  const std::string largest = frame(4096, 3);
  feed(largest);
  ASSERT_TRUE(waitEnqueued(0, 1));
  EXPECT_EQ(sink.record(0).enqueued[0], largest);
}

TEST_F(PCMPlayerTest, WithoutASoundCardFramesAreDroppedAndTheNextFrameTriesAgain) {
  sink.setFailCreate(true);
  feed(frame(1024, 1));
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());

  sink.setFailCreate(false);
  // The index counts from 0, so two buffers are allocated before the failure and the half-built
  // player has to be undone.
  sink.setFailAllocation(2);  // the third buffer
  feed(frame(1024, 2));
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
  // The attempt that failed at creation left no record, so this failed player is queue 0 and the
  // next one is queue 1.
  ASSERT_EQ(sink.queueCount(), 1u);
  EXPECT_TRUE(sink.record(0).destroyed) << "the queue of a failed player is disposed of at once";

  sink.setFailAllocation(-1);
  const std::string f = frame(1024, 3);
  feed(f);
  ASSERT_TRUE(waitEnqueued(1, 1));
  EXPECT_EQ(sink.record(1).enqueued[0], f);
}

TEST_F(PCMPlayerTest, VolumeIs100BeforeAnyPlayer) {
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u);
  auto p = CocoaPCMPlayer::playerForFrameSize(1024, 8000, 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(sink.record(0).gain, 1.0f) << "100 plays at full volume";
  // With a player the volume is read back from its gain, where 99 is full scale: 100 is capped at
  // 1.0 and returns as 99.
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 99u);
}

TEST_F(PCMPlayerTest, VolumeIsKeptAsASinglePrecisionGain) {
  ASSERT_TRUE(CocoaPCMPlayer::playerForFrameSize(1024, 8000, 1));
  // The gain is the volume divided by 99 as a float, and reading back cuts off the fraction. 50 /
  // 99 is rounded down, so 50 returns as 49, and 98 as 97 likewise. 33 / 99 is rounded up and
  // stays 33. Above 99 the gain stops at 1.0.
  struct Case {
    unsigned set;
    unsigned readBack;
    float gain;
  } cases[] = {{0, 0, 0.0f},  {33, 33, 33.0f / 99.0f}, {50, 49, 50.0f / 99.0f}, {98, 97, 98.0f / 99.0f},
               {99, 99, 1.0f}, {150, 99, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    CocoaPCMPlayer::setVolume(c.set);
    EXPECT_EQ(CocoaPCMPlayer::getVolume(), c.readBack);
    EXPECT_EQ(sink.record(0).gain, c.gain);
  }
}

TEST_F(PCMPlayerTest, VolumeCarriesOverToTheNextPlayer) {
  CocoaPCMPlayer::setVolume(50);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 50u) << "without a player the number is kept as set";
  ASSERT_TRUE(CocoaPCMPlayer::playerForFrameSize(1024, 8000, 1));
  EXPECT_EQ(sink.record(0).gain, 50.0f / 99.0f);

  CocoaPCMPlayer::setVolume(33);
  // Two channels make it another format, so a second player is opened and has to take over the 33.
  ASSERT_TRUE(CocoaPCMPlayer::playerForFrameSize(1024, 8000, 2));
  EXPECT_EQ(sink.record(1).gain, 33.0f / 99.0f);
  CocoaPCMPlayer::clear();
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 33u);
}

// Operations hold the format of the player they were queued for.
TEST_F(PCMPlayerTest, AnOperationPlaysOnlyOnAPlayerOfItsFormat) {
  auto p = CocoaPCMPlayer::playerForFrameSize(1024, 8000, 1);
  ASSERT_TRUE(p);
  const std::string f = frame(1024, 5);
  // Length, rate and channels must all equal the player's. The rate is not truncated here as it is
  // when a player is looked up, so 8000.5 does not match 8000.
  struct Case {
    unsigned length;
    double rate;
    int channels;
    bool cancelled;
    bool plays;
  } cases[] = {
      {1024, 8000, 1, false, true},  {512, 8000, 1, false, false}, {1024, 8000.5, 1, false, false},
      {1024, 8000, 2, false, false}, {1024, 8000, 1, true, false},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.rate << " " << c.channels << " " << c.cancelled);
    QXAudioOperation op(f.data(), c.length, c.rate, c.channels);
    if (c.cancelled) op.cancel();
    EXPECT_EQ(op.isCanceled(), c.cancelled);
    // Called directly on this thread, so the count can be checked without waiting.
    op.main();
    if (c.plays) ++expected;
    EXPECT_EQ(sink.record(0).enqueued.size(), expected);
  }
  EXPECT_EQ(sink.record(0).enqueued[0], f);

  // The copy is at most 4096 bytes.
  const std::string big = frame(5000, 1);
  EXPECT_EQ(QXAudioOperation(big.data(), 5000, 8000, 1).mediaLength(), 4096u);
}

}  // namespace
