// Listeners that call back into their own session from inside a callback, and
// removals that race a callback running on the media thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "media/MediaHandler.h"
#include "media/MediaSession.h"
#include "sdk/core/media/tests/MediaFakes.h"

using namespace mediatest;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

ScriptedFrame frame(uint64_t type, uint64_t tsUs, size_t bytes = 16) {
  ScriptedFrame f;
  f.type = type;
  f.timestampUs = tsUs;
  f.data.assign(bytes, 0x11);
  return f;
}

// A callback context that keeps the frame types and runs an action on the
// media thread when the n-th frame (markers included) arrives.
struct Reentrant {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<uint32_t> types;
  size_t actOn = 0;  // 1-based; 0 never
  std::function<int32_t()> action;
  bool acted = false;
  int32_t actionResult = 1;

  static void callback(MEDIA_FRAME_DESC* f, void* context) {
    auto* self = static_cast<Reentrant*>(context);
    size_t n;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->types.push_back(f->type);
      n = self->types.size();
    }
    if (n == self->actOn && self->action) {
      const int32_t r = self->action();
      std::lock_guard<std::mutex> lock(self->mutex);
      self->acted = true;
      self->actionResult = r;
    }
    self->cv.notify_all();
  }
  bool waitActed() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kDeadline, [this] { return acted; });
  }
  std::vector<uint32_t> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return types;
  }
};

class ListenerReentryTest : public ::testing::Test {
 protected:
  void open(int32_t type) {
    stream = new FakeMediaStream(&clock);
    factory.next = stream;
    session = std::make_unique<MediaSession>(&factory, &clock);
    ASSERT_EQ(session->mediaOpen(&spec, type), 0);
  }
  int32_t state() { return session->handler()->state(); }

  FakeClock clock;
  FakeFactory factory;
  FakeMediaStream* stream = nullptr;  // owned by the session
  std::unique_ptr<MediaSession> session;
  int spec = 0;
};

TEST_F(ListenerReentryTest, RecordListenerRemovesItselfFromItsCallback) {
  open(MEDIA_SESSION_DOWNLOAD);
  ASSERT_EQ(session->mediaStart(), 0);
  Reentrant sink;
  sink.actOn = 3;  // start marker, key frame, then this picture
  sink.action = [this] { return session->removeRecordListener(); };
  ASSERT_EQ(session->addRecordListener(Reentrant::callback, &sink), 0);
  stream->push(frame(3, 1'000'000));
  stream->push(frame(1, 1'040'000));
  ASSERT_TRUE(sink.waitActed());
  EXPECT_EQ(sink.actionResult, 0);
  EXPECT_EQ(session->removeRecordListener(), E_QX_ERR_BUSY);
  // The next listener gets the stream from its start marker on; the first one
  // got nothing after its stop marker.
  Reentrant again;
  again.actOn = 2;
  again.action = [] { return 0; };
  ASSERT_EQ(session->addRecordListener(Reentrant::callback, &again), 0);
  stream->push(frame(1, 1'080'000));
  stream->push(frame(3, 1'120'000));
  ASSERT_TRUE(again.waitActed());
  session->mediaClose();
  EXPECT_EQ(sink.seen(), (std::vector<uint32_t>{64, 3, 1, 128}));
  EXPECT_EQ(again.seen(), (std::vector<uint32_t>{64, 3, 128}));
}

TEST_F(ListenerReentryTest, RenderListenerMutesFromItsCallback) {
  open(MEDIA_SESSION_LIVE);
  ASSERT_EQ(session->mediaMute(false), 0);
  Reentrant sink;
  sink.actOn = 1;
  sink.action = [this] { return session->mediaMute(true); };
  ASSERT_EQ(session->addRenderListener(Reentrant::callback, &sink), 0);
  ASSERT_EQ(session->mediaStart(), 0);
  // The key picture (not H.264, so it renders nothing) opens the path; the
  // G.711 frame then renders and its listener mutes.
  stream->push(frame(7, 0));
  stream->push(frame(8, 0, 480));
  ASSERT_TRUE(sink.waitActed());
  stream->push(frame(8, 0, 480));
  ASSERT_TRUE(stream->waitDrained());
  EXPECT_EQ(sink.actionResult, 0);
  EXPECT_EQ(sink.seen(), (std::vector<uint32_t>{8}));
  session->mediaClose();
}

TEST_F(ListenerReentryTest, SessionStoppedAndClosedFromItsOwnCallback) {
  open(MEDIA_SESSION_DOWNLOAD);
  ASSERT_EQ(session->mediaStart(), 0);
  Reentrant sink;
  sink.actOn = 2;
  sink.action = [this] { return session->mediaStop(); };
  ASSERT_EQ(session->addRecordListener(Reentrant::callback, &sink), 0);
  stream->push(frame(3, 1'000'000));
  ASSERT_TRUE(sink.waitActed());
  EXPECT_EQ(sink.actionResult, 0);
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Opened));

  // A start from the owner joins the thread that ended itself and runs anew.
  ASSERT_EQ(session->mediaStart(), 0);
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Started));
  ASSERT_EQ(session->removeRecordListener(), 0);
  Reentrant closer;
  closer.actOn = 2;
  closer.action = [this] {
    session->mediaClose();
    return 0;
  };
  ASSERT_EQ(session->addRecordListener(Reentrant::callback, &closer), 0);
  stream->push(frame(3, 2'000'000));
  ASSERT_TRUE(closer.waitActed());
  EXPECT_EQ(state(), int32_t(MediaHandlerStateId::Closed));
  EXPECT_EQ(closer.seen(), (std::vector<uint32_t>{64, 3, 128}));
  EXPECT_EQ(stream->closes.load(), 1);
  session.reset();  // joins the media thread
}

// A blocking callback: enters, then waits until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  int entered = 0, returned = 0;
  bool open = false;

  static void callback(MEDIA_FRAME_DESC* f, void* context) {
    auto* self = static_cast<Gate*>(context);
    if (f->type == MEDIA_FRAME_RECORD_START || f->type == MEDIA_FRAME_RECORD_STOP) return;
    std::unique_lock<std::mutex> lock(self->mutex);
    ++self->entered;
    self->cv.notify_all();
    self->cv.wait(lock, [self] { return self->open; });
    ++self->returned;
  }
};

TEST_F(ListenerReentryTest, RemovalWaitsForTheCallbackRunningOnTheMediaThread) {
  for (bool render : {false, true}) {
    SCOPED_TRACE(render ? "render" : "record");
    open(render ? MEDIA_SESSION_LIVE : MEDIA_SESSION_DOWNLOAD);
    Gate gate;
    ASSERT_EQ(session->mediaStart(), 0);
    if (render) {
      ASSERT_EQ(session->mediaMute(false), 0);
      ASSERT_EQ(session->addRenderListener(Gate::callback, &gate), 0);
      stream->push(frame(7, 0));
      stream->push(frame(8, 0, 480));  // G.711: renders
    } else {
      ASSERT_EQ(session->addRecordListener(Gate::callback, &gate), 0);
      stream->push(frame(3, 1'000'000));
    }
    {
      std::unique_lock<std::mutex> lock(gate.mutex);
      ASSERT_TRUE(gate.cv.wait_for(lock, kDeadline, [&] { return gate.entered == 1; }));
    }
    auto removal = std::async(std::launch::async, [&] {
      const int32_t r = render ? session->removeRenderListener() : session->removeRecordListener();
      std::lock_guard<std::mutex> lock(gate.mutex);
      // Returned only after the callback did.
      return gate.returned == 1 ? r : -999;
    });
    // Still held while the callback runs.
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
      std::lock_guard<std::mutex> lock(gate.mutex);
      gate.open = true;
    }
    gate.cv.notify_all();
    ASSERT_EQ(removal.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(removal.get(), 0);
    session->mediaClose();
    session.reset();
  }
}

}  // namespace
