// Live view, local recording and a settings preview sharing one device
// preview per channel and kind: exactly which starts and stops leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/SessionClock.h"
#include "Stream/QalvexLiveStreamDelegate.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"
#include "util/ByteOrder.h"

namespace {

// Time moves only when a test calls advanceMs, so what the session queue does by this clock
// depends on the test's steps and not on the speed of the machine. The lock allows reading and
// moving it from different threads.
class StepClock : public SessionClock {
 public:
  struct timeval now() const override {
    std::lock_guard<std::mutex> l(m_);
    return t_;
  }
  void advanceMs(int64_t ms) {
    std::lock_guard<std::mutex> l(m_);
    // Microseconds from one million up carry into the seconds: 900000 plus a step of 100 ms makes
    // 1000000, which adds one second and leaves 0. This holds for forward steps only.
    int64_t us = int64_t(t_.tv_usec) + ms * 1000;
    t_.tv_sec += us / 1000000;
    t_.tv_usec = us % 1000000;
  }

 private:
  mutable std::mutex m_;
  struct timeval t_ { 5000, 0 };
};

// Records the request of every message the queue hands to the transport.
class RecordingLink : public OfflineLink {
 public:
  struct Sent {
    uint32_t qxCmd;
    uint32_t msgHandle;
    std::vector<uint8_t> data;
  };
  int build(SESSION_BUF* slot, int v) override {
    // The payload length is a 64-bit little-endian number at byte 8 of the slot's data, and the
    // payload starts at byte 24. Sent::data therefore holds the payload without those first 24
    // bytes.
    uint64_t in = qx::getLE64(slot->data + 8);
    {
      // The lock covers only the list and is released before the base class builds the message.
      std::lock_guard<std::mutex> l(m);
      sent.push_back({slot->qxCmd, slot->handle, std::vector<uint8_t>(slot->data + 24, slot->data + 24 + in)});
    }
    return OfflineLink::build(slot, v);
  }
  std::mutex m;
  std::vector<Sent> sent;
};

// One device object over the recording link, logged in with four channels.
struct Rig {
  Rig() : factory(&sinks) {
    auto l = std::make_unique<RecordingLink>();
    // The raw pointer has to be taken before the move, because l is empty once the device owns the
    // link.
    link = l.get();
    QalvexDeviceTiming t;
    t.clock = &clock;
    device = std::make_unique<QalvexDevice>(std::move(l), t);
    device->sessionQueue().setRunningForTest(true);
    device->setSinkFactory(&factory);
    device->setStatusCallback(&EventLog::callback, &events);
    device->sessionDidLogin(4);
  }
  StepClock clock;
  SinkLog sinks;
  FakeSinkFactory factory;
  EventLog events;
  RecordingLink* link = nullptr;
  // Declared last so that it is destroyed first: the device was given pointers to the clock, the
  // factory and the events above. It also owns the object that link points to.
  std::unique_ptr<QalvexDevice> device;
};

class StreamSharingTest : public ::testing::Test {
 protected:
  StreamSharingTest() { reset(); }
  // The old rig goes before the new one is built, and both raw pointers are fetched again because
  // they led into the old one. The index answered must restart with the new, empty list of sent
  // messages, or its first starts would be passed over and stay unconfirmed.
  void reset() {
    rig.reset();
    rig = std::make_unique<Rig>();
    answered = 0;
    device = rig->device.get();
    link = rig->link;
  }
  // Lets the queue run for ms of its clock; the device confirms every start.
  void run(int64_t ms, bool answer = true) {
    // The upper bound is included, so run(1000) makes eleven rounds and moves the clock 1100 ms.
    // Answers go in after the ticks of a round, so a start that leaves in it is confirmed before
    // the clock moves on.
    for (int64_t t = 0; t <= ms; t += 100) {
      for (int i = 0; i < 4; ++i) device->sessionQueue().tick();
      if (answer) answerStarts();
      rig->clock.advanceMs(100);
    }
  }
  void answerStarts() {
    // Handles are gathered under the lock and answered after its release. Dispatching runs device
    // code, and if that led back into build, the same non-recursive mutex would be locked twice.
    std::vector<uint32_t> handles;
    {
      std::lock_guard<std::mutex> l(link->m);
      for (; answered < link->sent.size(); ++answered)
        if (link->sent[answered].qxCmd != 2090) handles.push_back(link->sent[answered].msgHandle);
    }
    for (uint32_t h : handles) {
      // A 20-byte header and a body of 12 zero bytes. The header repeats the handle of the start,
      // which is how the answer is matched to it, and carries the body length 12.
      uint8_t m[20 + 12] = {};
      qx::putLE32(m, QX_NET_MSG_MAGIC);
      qx::putLE32(m + 4, 3);
      qx::putLE32(m + 8, 12);
      qx::putLE32(m + 12, h);
      qx::putLE32(m + 16, QX_STATUS_DONE);
      device->dispatchMessage(m, sizeof m);
    }
  }
  std::vector<uint32_t> sentCmds() {
    std::lock_guard<std::mutex> l(link->m);
    std::vector<uint32_t> out;
    for (auto& s : link->sent) out.push_back(s.qxCmd);
    return out;
  }
  std::vector<EventLog::Event> events() { return rig->events.snapshot(); }
  static STREAM_REQUEST req(uint32_t ch, uint32_t kind, uint32_t preRecord = 0) { return {ch, kind, 0, preRecord}; }

  std::unique_ptr<Rig> rig;
  QalvexDevice* device = nullptr;
  RecordingLink* link = nullptr;
  // Index of the first sent message that answerStarts has not looked at yet. Stops (2090) are
  // passed over without an answer but still move it on.
  size_t answered = 0;
};

// The first consumer decides the start command: live sends 2089, recording 2138. In the first case
// live sends 2089, recording joins with an immediate 2138 event, closing live sends nothing, and
// closing the recording sends the only 2090.
TEST_F(StreamSharingTest, OneStartForSeveralConsumersAndOneStopAfterTheLast) {
  struct Op {
    char what;  // L/R/C open live/record/config, l/r/c close, w wait 1 s
    // Read by the opens only; a close names just the channel, so the closes in the table carry 0
    // whatever kind was opened.
    uint32_t kind;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    // Listed in ascending order, not in the order of sending, because the test sorts what it saw
    // before comparing. The same goes for events.
    std::vector<uint32_t> sent;
    // Every event: the device's answer to each start, and the immediate
    // result 0 of each consumer that joined.
    std::vector<int> events;
    // When true, the three stream slots of the channel must have lost their handles (0xFFFFFFFF).
    // When false, slot 0 must still be open, so such a case has to end with an open preview of
    // kind 0.
    bool endsIdle;
  } cases[] = {
      {"live then record, close live, close record",
       {{'L', 0}, {'w', 0}, {'R', 0}, {'l', 0}, {'w', 0}, {'r', 0}, {'w', 0}},
       {2089, 2090},
       {2089, 2138},
       true},
      {"record first, live joins",
       {{'R', 1}, {'w', 0}, {'L', 1}, {'r', 0}, {'l', 0}, {'w', 0}},
       {2090, 2138},
       {2089, 2138},
       true},
      {"settings preview joins, the last of three closes",
       {{'L', 4}, {'w', 0}, {'C', 4}, {'R', 4}, {'l', 0}, {'r', 0}, {'w', 0}, {'c', 0}, {'w', 0}},
       {2089, 2090},
       {2089, 2138, 2140},
       true},
      {"a close before the start left sends nothing", {{'L', 0}, {'l', 0}, {'w', 0}}, {}, {}, true},
      // The reopen cancels the stop: the device never stopped, the preview is
      // open again at once and reported so.
      {"a reopen before the stop left keeps the running preview",
       {{'L', 0}, {'w', 0}, {'l', 0}, {'L', 0}, {'w', 0}},
       {2089},
       {2089, 2089},
       false},
      {"two kinds of one channel are two previews",
       {{'L', 0}, {'R', 1}, {'w', 0}, {'l', 0}, {'r', 0}, {'w', 0}},
       {2089, 2090, 2090, 2138},
       {2089, 2138},
       true},
      {"reopen after the stop left starts again",
       {{'L', 0}, {'w', 0}, {'l', 0}, {'w', 0}, {'L', 0}, {'w', 0}},
       {2089, 2089, 2090},
       {2089, 2089},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    for (const Op& op : c.ops) {
      STREAM_REQUEST r = req(2, op.kind, 1);
      switch (op.what) {
        case 'L': ASSERT_EQ(device->liveStreamOpen(&r), 0); break;
        case 'R': ASSERT_EQ(device->localRecordOpen(&r), 0); break;
        case 'C': ASSERT_EQ(device->configLiveOpen(&r), 0); break;
        case 'l': device->liveStreamClose(2); break;
        case 'r': device->localRecordClose(2); break;
        case 'c': device->configLiveClose(2); break;
        case 'w': run(1000); break;
      }
      if (op.what == 'L' || op.what == 'R' || op.what == 'C') {
        // The open writes the handle back into the request, kind in the second byte and channel in
        // the lowest: kind 4 on channel 2 gives 0x402.
        EXPECT_EQ(r.handle, (op.kind << 8) | 2u);
      }
    }
    std::vector<uint32_t> sent = sentCmds();
    std::sort(sent.begin(), sent.end());  // the queue's slot order decides between two streams
    EXPECT_EQ(sent, c.sent);
    std::vector<int> seen;
    for (auto& e : events()) {
      EXPECT_EQ(e.result, 0);
      EXPECT_EQ(e.channel & 0xFF, 2);
      seen.push_back(e.cmd);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, c.events);
    for (int slot = 0; slot < 3 && c.endsIdle; ++slot) {
      EXPECT_EQ(device->streamState(2, slot).handle, 0xFFFFFFFFu);
    }
    if (!c.endsIdle) {
      EXPECT_EQ(device->streamState(2, 0).opened, 1);
    }
  }
}

TEST_F(StreamSharingTest, StartAndStopRequestsOnTheWire) {
  STREAM_REQUEST r = req(3, 4, 0);
  ASSERT_EQ(device->liveStreamOpen(&r), 0);
  run(1000);
  device->liveStreamClose(3);
  run(1000);
  std::lock_guard<std::mutex> l(link->m);
  ASSERT_EQ(link->sent.size(), 2u);
  const auto& start = link->sent[0];
  // The low 24 bits are the stream handle, kind 4 and channel 3. The top byte is masked off and
  // not checked here.
  EXPECT_EQ(start.msgHandle & 0xFFFFFFu, 0x403u);
  ASSERT_EQ(start.data.size(), 16u);
  EXPECT_EQ(qx::getLE32(start.data.data()), 3u);
  EXPECT_EQ(qx::getLE32(start.data.data() + 4), 4u);
  EXPECT_EQ(qx::getLE32(start.data.data() + 8), 0x403u);
  const auto& stop = link->sent[1];
  ASSERT_EQ(stop.data.size(), 16u);
  EXPECT_EQ(qx::getLE32(stop.data.data()), 3u);
  // A stop carries 0 where the start carried the kind; the handle in the third word still tells
  // which preview is meant.
  EXPECT_EQ(qx::getLE32(stop.data.data() + 4), 0u);
  EXPECT_EQ(qx::getLE32(stop.data.data() + 8), 0x403u);
  EXPECT_EQ(qx::getLE32(stop.data.data() + 12), 0u);
}

TEST_F(StreamSharingTest, OpenErrors) {
  struct Case {
    const char* name;
    // Used only as a flag for null or not null. The value 1 is never dereferenced: the loop passes
    // the address of the case's own r instead.
    STREAM_REQUEST* request;
    STREAM_REQUEST r;
    int rc;
  } cases[] = {
      {"null", nullptr, {}, E_QX_ERR_INVALID_PARAM},
      {"channel 32", reinterpret_cast<STREAM_REQUEST*>(1), req(32, 0), E_QX_ERR_INVALID_CHANNEL},
      {"kind 2", reinterpret_cast<STREAM_REQUEST*>(1), req(0, 2), E_QX_ERR_NOT_AVAILABLE},
      {"kind 3", reinterpret_cast<STREAM_REQUEST*>(1), req(0, 3), E_QX_ERR_NOT_AVAILABLE},
      {"channel the login did not report", reinterpret_cast<STREAM_REQUEST*>(1), req(5, 0), E_QX_ERR_INVALID_PARAM},
  };
  for (Case& c : cases) {
    STREAM_REQUEST* p = c.request ? &c.r : nullptr;
    EXPECT_EQ(device->liveStreamOpen(p), c.rc) << c.name;
    EXPECT_EQ(device->localRecordOpen(p), c.rc) << c.name;
    EXPECT_EQ(device->configLiveOpen(p), c.rc) << c.name;
  }
  STREAM_REQUEST r = req(1, 0);
  ASSERT_EQ(device->liveStreamOpen(&r), 0);
  // The same consumer asking twice for a channel is busy, unlike a different consumer, which would
  // join.
  EXPECT_EQ(device->liveStreamOpen(&r), E_QX_ERR_BUSY);
  // A confirmed preview whose consumers all left but whose flag is stale.
  STREAM_STATE& st = device->streamState(0, 1);
  st.opened = 1;
  STREAM_REQUEST sub = req(0, 1);
  EXPECT_EQ(device->liveStreamOpen(&sub), E_QX_ERR_BUSY);
  // The refused open must leave no trace of its consumer, or a later close or join would count a
  // user that does not exist.
  EXPECT_EQ(st.liveUser, 0);
  run(1000);
  // Of all the opens above, only the one accepted on channel 1 may have sent anything.
  EXPECT_EQ(sentCmds(), std::vector<uint32_t>{2089});
  // Closes never fail, whatever they are given.
  EXPECT_EQ(device->liveStreamClose(40), 0);
  EXPECT_EQ(device->localRecordClose(1), 0);
}

TEST_F(StreamSharingTest, RefusedPreviewReachesTheConsumerThatJoinedIt) {
  STREAM_REQUEST live = req(1, 0);
  ASSERT_EQ(device->liveStreamOpen(&live), 0);
  // The start leaves during these rounds but gets no answer, so the preview stays requested and
  // unconfirmed.
  run(600, false);
  STREAM_REQUEST rec = req(1, 0);
  ASSERT_EQ(device->localRecordOpen(&rec), 0);  // joins while only requested
  uint32_t msgHandle;
  {
    std::lock_guard<std::mutex> l(link->m);
    ASSERT_EQ(link->sent.size(), 1u);
    msgHandle = link->sent[0].msgHandle;
  }
  // The refusal gives one more event, under the recording's command 2138; no 2089 event is
  // expected for live. Both consumers must be released, since the reopen at the end would be busy
  // if live were still flagged.
  device->sessionDidCompletePreview(msgHandle, 19);
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].cmd, 2138);
  EXPECT_EQ(ev[0].result, 0);
  EXPECT_EQ(ev[1].cmd, 2138);
  EXPECT_EQ(ev[1].result, 19);
  EXPECT_EQ(ev[1].channel, 1);
  EXPECT_EQ(device->streamState(1, 0).recordUser, 0);
  // The stream can be opened again.
  EXPECT_EQ(device->liveStreamOpen(&live), 0);
}

// The production delegates: start sizes the buffers by the flagged kind, read
// hands out whole frames, stop releases the reader.
TEST(StreamOperationsTest, DelegatesOfTheDefaultFactory) {
  QalvexDevice device(std::make_unique<OfflineLink>());
  device.sessionQueue().setRunningForTest(true);
  device.sessionDidLogin(2);
  // The read gets the addresses of the buffer pointer and its capacity, so it can provide the
  // memory itself. It starts from null and 0, and the caller frees the result with std::free.
  uint8_t* buf = nullptr;
  uint64_t cap = 0;
  MEDIA_FRAME f{};
  f.data = &buf;
  f.capacity = &cap;
  EXPECT_EQ(device.liveStreamStart(0), -1);  // nobody flagged
  EXPECT_EQ(device.liveStreamStart(32), E_QX_ERR_INVALID_CHANNEL);
  EXPECT_EQ(device.liveStreamRead(&f, 3), E_QX_ERR_INVALID_PARAM);
  EXPECT_EQ(device.liveStreamFlush(3), 0);
  STREAM_REQUEST r{1, 1, 0, 0};
  ASSERT_EQ(device.liveStreamOpen(&r), 0);
  ASSERT_EQ(device.liveStreamStart(1), 0);
  // Held while the raw pointer d is in use, so the delegate cannot go away under it.
  auto keep = device.liveSink(1);
  auto* d = dynamic_cast<QalvexLiveStreamDelegate*>(keep.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mediaBuffer()->size(), 327680u);
  // A 24-byte frame header followed by five zero payload bytes; the 5 at byte 8 is the payload
  // length.
  uint8_t frame[24 + 5] = {'0', '0', 'd', 'c', 'H', '2', '6', '4', 5};
  d->assembleFrame(frame, sizeof frame, 25);
  ASSERT_EQ(device.liveStreamRead(&f, 1), 0);
  // The frame handed out is five bytes longer than the payload that went in, ten in all.
  EXPECT_EQ(f.length, 5u + 5u);
  EXPECT_EQ(f.type, 7u);
  EXPECT_EQ(device.liveStreamStop(1), 0);
  EXPECT_EQ(device.liveStreamRead(&f, 1), -1);
  std::free(buf);
}

}  // namespace

namespace {

TEST_F(StreamSharingTest, StreamForAChannelNotOpenIsDroppedAndLogged) {
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  for (int i = 0; i < 3; ++i) {
    uint8_t m[20 + 40] = {};
    qx::putLE32(m, QX_NET_MSG_MAGIC);
    qx::putLE32(m + 4, 3);
    qx::putLE32(m + 8, 40);
    qx::putLE32(m + 12, (9u << 24) | 0x003u);  // channel 3, main stream: nobody opened it
    qx::putLE32(m + 16, QX_STATUS_DONE);
    device->dispatchMessage(m, sizeof m);
  }
  // The sink refers to the local lines, so it is removed before the test ends.
  qx::setLogSink({});
  size_t logged = 0;
  for (const auto& l : lines) logged += l.find("that is not open dropped") != std::string::npos;
  EXPECT_EQ(logged, 1u);  // once, not per message
  // None of the three messages may have brought bytes to a sink.
  std::lock_guard<std::mutex> l(rig->sinks.m);
  EXPECT_TRUE(rig->sinks.bytes.empty());
}

}  // namespace
