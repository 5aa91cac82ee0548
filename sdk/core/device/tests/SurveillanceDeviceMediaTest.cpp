// The device object's media operations through the handle API and real
// media sessions, over the scripted device.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeDevice.h"
#include "device/DeviceSessions.h"
#include "device/SurveillanceDevice.h"

namespace {

// Collects the types of the frames handed to it, with the context pointer given at open or record
// start naming the collector. Only the type is copied, so nothing of the frame is used after the
// callback returns. The mutex lets a test look while frames are still being delivered from another
// thread.
struct Frames {
  std::mutex m;
  std::vector<uint32_t> types;
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* self = static_cast<Frames*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    self->types.push_back(f->type);
  }
  // Searches the types received so far, so it proves that a frame arrived but not how often or in
  // what order.
  bool saw(uint32_t type) {
    std::lock_guard<std::mutex> lock(m);
    return std::find(types.begin(), types.end(), type) != types.end();
  }
};

// Makes stream reads fail, so the tests rest on the logged calls and the record markers, not on
// media data.
FakeDeviceScript idleReads() {
  FakeDeviceScript s;
  s.readResult = E_QX_ERR_FAILED;
  return s;
}

// Starts each test logged in. The factory is declared before the device, so it is destroyed after
// it and outlives its use.
class MediaOnDevice : public ::testing::Test {
 protected:
  MediaOnDevice() : factory(idleReads()) {}
  void SetUp() override {
    ASSERT_EQ(dev.open(0, "127.0.0.1", "9000", "u", "p", 0, nullptr, nullptr), 0);
    // Drops the login calls, so the counts in a test start from zero.
    factory.log.clear();
  }
  void TearDown() override { dev.close(); }
  FakeDeviceFactory factory;
  SurveillanceDevice dev;
};

// A second open of a live channel succeeds without another stream open, and a second close does
// nothing, so both counts stay at 1. The record markers are checked without waiting, so they must
// have been delivered when start and stop return.
TEST_F(MediaOnDevice, LiveViewWithRecordingWhileViewing) {
  Frames render, record;
  ASSERT_EQ(dev.liveOpen(2, 1, &Frames::proc, &render), 0);
  EXPECT_TRUE(dev.isLiveOpened(2));
  EXPECT_EQ(dev.liveOpen(2, 1, &Frames::proc, &render), 0);  // already open
  EXPECT_EQ(factory.log.count("liveStreamOpen"), 1);
  EXPECT_EQ(dev.liveStart(2), 0);
  EXPECT_EQ(factory.log.count("liveStreamStart"), 1);
  EXPECT_EQ(dev.liveMute(2, false), 0);
  EXPECT_EQ(dev.liveRecordStart(2, &Frames::proc, &record), 0);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_START));
  EXPECT_EQ(dev.liveRecordStop(2), 0);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_STOP));
  EXPECT_EQ(dev.liveRecordStop(2), E_QX_ERR_FAILED);  // none attached
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_BUSY);
  dev.liveClose(2);
  EXPECT_FALSE(dev.isLiveOpened(2));
  EXPECT_EQ(factory.log.count("liveStreamClose"), 1);
  dev.liveClose(2);
  EXPECT_EQ(factory.log.count("liveStreamClose"), 1);
}

// Unlike live view, no separate start or record call is needed here. The close also ends the
// recording, which is why the stop marker is expected without a stop call.
TEST_F(MediaOnDevice, LocalRecordOpensStartsAndAttachesInOneCall) {
  Frames record;
  ASSERT_EQ(dev.localRecordOpen(4, 0, 1, &Frames::proc, &record), 0);
  EXPECT_TRUE(dev.isLocalRecordOpened(4));
  EXPECT_EQ(factory.log.count("localRecordOpen"), 1);
  EXPECT_EQ(factory.log.count("localRecordStart"), 1);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_START));
  dev.localRecordClose(4);
  EXPECT_GE(factory.log.count("localRecordStop"), 1);  // the close step stops as well
  EXPECT_EQ(factory.log.count("localRecordClose"), 1);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_STOP));
}

// The login from the fixture is closed first, so that the next open runs under the refusing
// script. Login still succeeds; only the streams are refused.
TEST_F(MediaOnDevice, RefusedStreamOpenLeavesNoSession) {
  FakeDeviceScript refusing = idleReads();
  refusing.streamOpenResult = E_QX_ERR_BUSY;
  dev.close();
  factory.setScript(refusing);
  ASSERT_EQ(dev.open(0, "h", "1", "u", "p", 0, nullptr, nullptr), 0);
  EXPECT_EQ(dev.liveOpen(0, 0, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_FALSE(dev.isLiveOpened(0));
  EXPECT_EQ(dev.localRecordOpen(0, 0, 0, nullptr, nullptr), E_QX_ERR_FAILED);
  EXPECT_FALSE(dev.isLocalRecordOpened(0));
}

// Seek goes through the configuration session, so that is opened first. Two open playbacks still
// give one write. Reopening an open playback is an error, unlike live view.
TEST_F(MediaOnDevice, SeekWritesOnceAndResyncsEveryOpenPlayback) {
  ASSERT_EQ(dev.openConfig(), 0);
  ASSERT_EQ(dev.playbackOpen(0, "rec_a", false, "/tmp/qx_pb0", nullptr, nullptr), 0);
  ASSERT_EQ(dev.playbackOpen(1, "rec_b", true, "/tmp/qx_pb1", nullptr, nullptr), 0);
  EXPECT_EQ(dev.playbackOpen(1, "rec_b", true, "/tmp/qx_pb1", nullptr, nullptr), E_QX_ERR_FAILED);  // already open
  EXPECT_EQ(factory.log.count("playbackStreamOpen"), 2);
  tagQX_TIME t{2026, 12, 21, 8, 0, 0};
  EXPECT_TRUE(dev.playbackSeek(&t));
  {
    // The inner scope releases the log before the closes below add to it.
    std::lock_guard<std::mutex> lock(factory.log.m);
    ASSERT_EQ(factory.log.configWrites.size(), 1u);
    EXPECT_EQ(factory.log.configWrites[0].cmd, QX_CMD_PLAYBACK_SEEK);
  }
  dev.playbackClose(0);
  EXPECT_FALSE(dev.isPlaybackOpened(0));
  EXPECT_TRUE(dev.isPlaybackOpened(1));
  dev.close();  // closes channel 1's playback as well
  EXPECT_EQ(factory.log.count("playbackStreamClose"), 2);
}

TEST_F(MediaOnDevice, PlaybackOpenOfTheUnknownKindFails) {
  PLAYBACK_OPEN_SPEC spec{};
  spec.device = nullptr;
  spec.isPlayback = 0;  // asks for media type 4, which does not exist
  EXPECT_EQ(sdkPlaybackOpen(&spec), nullptr);
  EXPECT_NE(sdkGetLastError(), 0);
}

// Stopping the download also ends the recording, so the stop marker arrives without a separate
// call.
TEST_F(MediaOnDevice, DownloadIntoARecorderAndItsClose) {
  Frames record;
  ASSERT_EQ(dev.startDownload("rec_c", "/tmp/qx_dl", 0, &Frames::proc, &record), 0);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_START));
  EXPECT_EQ(factory.log.count("downloadFileByName"), 1);
  dev.stopDownload();
  EXPECT_GE(factory.log.count("downloadStreamStop"), 1);
  EXPECT_EQ(factory.log.count("stopDownloadFileByName"), 1);
  EXPECT_TRUE(record.saw(MEDIA_FRAME_RECORD_STOP));
}

TEST_F(MediaOnDevice, CloseShutsMediaBeforeTheDevice) {
  ASSERT_EQ(dev.liveOpen(0, 0, nullptr, nullptr), 0);
  ASSERT_EQ(dev.localRecordOpen(0, 0, 0, nullptr, nullptr), 0);
  ASSERT_EQ(dev.startDownload("r", "/tmp/qx_dl2", 1, nullptr, nullptr), 0);
  factory.log.clear();
  dev.close();
  auto calls = factory.log.snapshot();
  // Gives the index of the first matching call, or the size of the list when there is none. A
  // missing media close therefore fails its comparison too, since no index is greater than the
  // size.
  auto at = [&](const char* c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
  EXPECT_LT(at("liveStreamClose"), at("localRecordClose"));
  EXPECT_LT(at("localRecordClose"), at("stopDownloadFileByName"));
  EXPECT_LT(at("stopDownloadFileByName"), at("deviceClose"));
  EXPECT_EQ(calls.back(), "deviceClose");
  EXPECT_EQ(factory.log.alive.load(), 0);
}

}  // namespace
