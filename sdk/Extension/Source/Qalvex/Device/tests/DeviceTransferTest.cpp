// The device object's playback and download bookkeeping without a network:
// handles, stale data, failed appends, refused downloads and the requests
// that playback open and close queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "Session/tests/SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

// Drives playback and download by calling the device directly and reading three results: the
// requests left in its queue, the text its file sinks write, and the events it raises. The fixture
// marks the queue as running and the login as done without opening a connection, so requests stay
// queued for inspection. Incoming messages are dispatched on the test's own thread, and their
// effects can be checked as soon as the call returns. Time moves only through the fake clock, and
// the end-of-download check is called by hand.
class TransferFile : public QalvexFileSink {
 public:
  explicit TransferFile(std::string* log) : log_(log) {}
  void setStreamInfo(int, int, int, int) override {}
  int open(const char* path) override {
    *log_ += std::string("open ") + path + ";";
    return failOpen ? -1 : 0;
  }
  void close() override { *log_ += "close;"; }
  // The attempt is logged even when it is made to fail, so a "write" entry does not prove that the
  // data was accepted.
  int streamWriteFrame(const uint8_t*, size_t n) override {
    *log_ += "write " + std::to_string(n) + ";";
    return failWrite ? -1 : 0;
  }
  void endOfData() override { *log_ += "end;"; }
  // The device creates its files through the factory, out of the test's reach, so failures are
  // switched on for the whole class.
  static inline bool failOpen = false;
  static inline bool failWrite = false;

 private:
  std::string* log_;
};

// Sinks of one kind share one log, so the playback text holds the calls of successive files in
// order. Downloads and live sinks are kept apart from it.
class TransferFactory : public QalvexSinkFactory {
 public:
  std::unique_ptr<QalvexLiveSink> makeLive(int ch, LiveSide) override {
    return std::make_unique<FakeLiveSink>(&live, std::to_string(ch));
  }
  std::unique_ptr<QalvexFileSink> makePlayback(int) override { return std::make_unique<TransferFile>(&playback); }
  std::unique_ptr<QalvexFileSink> makeDownload() override { return std::make_unique<TransferFile>(&download); }
  SinkLog live;
  std::string playback, download;
};

class DeviceTransferTest : public ::testing::Test {
 protected:
  static QalvexDeviceTiming timingOn(const FakeClock* clock) {
    QalvexDeviceTiming t;
    t.clock = clock;
    return t;
  }
  DeviceTransferTest() : device(std::make_unique<OfflineLink>(), timingOn(&clock)) {
    // The flags are static and would otherwise carry a failure from one test into the next.
    TransferFile::failOpen = TransferFile::failWrite = false;
    device.sessionQueue().setRunningForTest(true);
    device.setSinkFactory(&factory);
    device.setStatusCallback(&EventLog::callback, &events);
    device.sessionDidLogin(4);
  }
  // The queued requests of a command: handle and data.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> queued(uint32_t cmd) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    // Results come in slot order, which need not be the order of queuing.
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) {
      SESSION_SLOT s = device.sessionQueue().slotSnapshot(i);
      if (s.state != SESSION_SLOT_QUEUED || s.buf.qxCmd != cmd) continue;
      const uint64_t in = qx::getLE64(s.buf.data + 8);
      // The request's length is a 64-bit little-endian value at byte 8 of the slot data and its
      // bytes start at 24. The handle is cut to its low 24 bits, as the top byte carries something
      // else in stream messages too.
      out.push_back({s.buf.handle & 0xFFFFFF, std::vector<uint8_t>(s.buf.data + 24, s.buf.data + 24 + in)});
    }
    return out;
  }
  void send(const std::vector<uint8_t>& m) { device.dispatchMessage(m.data(), m.size()); }
  DOWNLOAD_REQUEST request(const char* name, const char* path) {
    DOWNLOAD_REQUEST r;
    // Zeroing first keeps both strings terminated and the size fields at zero.
    std::memset(&r, 0, sizeof r);
    r.channel = -1;
    std::strcpy(r.remoteFileName, name);
    std::strcpy(r.localPath, path);
    return r;
  }
  // Starts the download of that handle as a generation-1 device does, with its total.
  void accept(uint32_t handle, uint64_t total) {
    uint8_t info[536] = {};
    // The total sits at byte 520 of the 536-byte record. It is delivered before the stream
    // description, so the device knows the expected size when data starts; a total of 0 means none
    // was announced.
    qx::putLE64(info + 520, total);
    device.sessionDidReceiveDownloadInfo(info, 536);
    std::vector<uint8_t> desc(32, 0);
    std::memcpy(desc.data(), "1002", 4);
    send(message(1, 6, (3u << 24) | handle, 200, desc));
  }

  // Clock, factory and event log come before the device because it holds pointers to them; members
  // are destroyed in reverse order, so the device goes first.
  FakeClock clock;
  TransferFactory factory;
  EventLog events;
  QalvexDevice device;
};

TEST_F(DeviceTransferTest, DownloadsGetTheirOwnHandlesAndStaleDataIsIgnored) {
  DOWNLOAD_REQUEST a = request("a.264", "/tmp/one"), b = request("b.264", "/tmp/two");
  ASSERT_EQ(device.downloadFileByName(&a), 0);
  // One download at a time: the second is refused as busy and must not add a start request, hence
  // the single entry expected below.
  EXPECT_EQ(device.downloadFileByName(&b), E_QX_ERR_BUSY);
  auto starts = queued(E_QX_CMD_DOWNLOAD_START);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].first, 1u);
  ASSERT_EQ(starts[0].second.size(), 536u);
  EXPECT_STREQ(reinterpret_cast<const char*>(starts[0].second.data() + 260), "/tmp/one");

  device.stopDownloadFileByName();
  EXPECT_EQ(queued(E_QX_CMD_DOWNLOAD_STOP).size(), 1u);
  ASSERT_EQ(device.downloadFileByName(&b), 0);
  // Each accepted download takes a new handle, here 2 after 1. That is what lets late data of the
  // stopped download be told from data of the current one.
  EXPECT_EQ(device.download().handle.load(), 2u);
  accept(2, 10);
  // Drops the open and close entries logged so far, so the comparisons below see only writes.
  factory.download.clear();
  send(message(1, 8, (3u << 24) | 1, 200, std::vector<uint8_t>(4, 1)));  // the first download's
  EXPECT_EQ(factory.download, "");
  send(message(1, 8, (3u << 24) | 2, 200, std::vector<uint8_t>(4, 2)));
  EXPECT_EQ(factory.download, "write 4;");
  ASSERT_EQ(events.count(E_QX_CMD_DOWNLOAD_PROGRESS), 1);
  DOWNLOAD_REQUEST progress;
  // The event carries the request structure as plain bytes; copying it out avoids reading it
  // through a pointer that may not be suitably aligned.
  std::memcpy(&progress, events.snapshot().back().data.data(), sizeof progress);
  EXPECT_EQ(progress.receivedSize, 4u);
  EXPECT_EQ(progress.totalSize, 10u);
  EXPECT_STREQ(progress.localPath, "/tmp/two");
}

// Received bytes count only once the file has taken them: ten arrive, the write fails, and the
// reported size stays 0. The device then ends the download itself and queues a stop, so the other
// side does not go on sending.
TEST_F(DeviceTransferTest, FailedAppendEndsTheDownloadAsFailed) {
  DOWNLOAD_REQUEST a = request("a.264", "/tmp/one");
  ASSERT_EQ(device.downloadFileByName(&a), 0);
  accept(1, 100);
  TransferFile::failWrite = true;
  send(message(1, 8, (3u << 24) | 1, 200, std::vector<uint8_t>(10, 1)));
  const auto ev = events.snapshot();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().cmd, E_QX_CMD_DOWNLOAD_PROGRESS);
  EXPECT_EQ(ev.back().result, E_QX_SESSION_FAILED);
  DOWNLOAD_REQUEST last;
  std::memcpy(&last, ev.back().data.data(), sizeof last);
  EXPECT_EQ(last.receivedSize, 0u);  // nothing reached the file
  EXPECT_FALSE(device.download().downloading.load());
  EXPECT_EQ(queued(E_QX_CMD_DOWNLOAD_STOP).size(), 1u);
}

// Two limits apply to silence after the last data. With at least the total received, or no total
// known, the download ends normally after 2000 ms. Short of the total it waits 30000 ms and ends
// as a timeout: 40 of 100 bytes is still open at 29999 ms.
TEST_F(DeviceTransferTest, EndTimersCloseCompleteAndStalledDownloads) {
  struct Case {
    uint64_t total;
    size_t bytes;
    int64_t silenceMs;
    bool ends;
    int result;
  } cases[] = {
      {100, 100, 1999, false, 0},                     // all in: 2000 ms after the last byte
      {100, 100, 2000, true, 0},
      {100, 150, 2000, true, 0},                      // more than announced
      {0, 40, 2000, true, 0},                         // no total
      {100, 40, 29999, false, 0},                     // short of the total: the device may still send
      {100, 40, 30000, true, E_QX_SESSION_TIMEOUT},   // given up
  };
  uint32_t handle = 0;
  for (const Case& c : cases) {
    DOWNLOAD_REQUEST a = request("a.264", "/tmp/one");
    // Rows expected not to end leave their download active, and without this stop the next row
    // would be refused as busy. On the first row there is nothing to stop.
    device.stopDownloadFileByName();
    ASSERT_EQ(device.downloadFileByName(&a), 0);
    handle = device.download().handle.load();
    accept(handle, c.total);
    send(message(1, 8, (3u << 24) | handle, 200, std::vector<uint8_t>(c.bytes, 1)));
    // Events pile up over the rows, and the data just sent raises progress of its own, so the
    // final event is checked as one more than this count.
    const int before = events.count(E_QX_CMD_DOWNLOAD_PROGRESS);
    clock.advanceMs(c.silenceMs);
    device.checkDownloadEnd();
    EXPECT_EQ(!device.download().downloading.load(), c.ends) << c.total << " " << c.bytes << " " << c.silenceMs;
    if (!c.ends) continue;
    ASSERT_EQ(events.count(E_QX_CMD_DOWNLOAD_PROGRESS), before + 1);
    const auto last = events.snapshot().back();
    EXPECT_EQ(last.result, c.result);
    DOWNLOAD_REQUEST r;
    std::memcpy(&r, last.data.data(), sizeof r);
    EXPECT_EQ(r.receivedSize, c.bytes);
    EXPECT_NE(factory.download.find("end;"), std::string::npos);
  }
}

TEST_F(DeviceTransferTest, RefusedDownloadLeavesTheDeviceFree) {
  DOWNLOAD_REQUEST a = request("a.264", "/tmp/one");
  ASSERT_EQ(device.downloadFileByName(&a), 0);
  DEVICE_STATUS_DESC refused{};
  refused.cmd = E_QX_CMD_DOWNLOAD_START;
  refused.result = E_QX_SESSION_FAILED;
  refused.channel = 1;
  // The report goes in through the session queue, the way a failed request would. The device has
  // to release the download on its way to the application, or every later download would be
  // refused as busy.
  device.sessionQueue().QXSessionReport(refused);
  EXPECT_EQ(events.count(E_QX_CMD_DOWNLOAD_START), 1);  // still reported to the application
  EXPECT_FALSE(device.download().downloading.load());
  EXPECT_EQ(device.downloadFileByName(&a), 0);
  // The refused attempt used up handle 1; it is not given out again.
  EXPECT_EQ(device.download().handle.load(), 2u);
}

// The local file is opened before anything is queued, so a bad path fails without the other side
// being asked to send.
TEST_F(DeviceTransferTest, DownloadWithoutItsLocalFileIsNotQueued) {
  TransferFile::failOpen = true;
  DOWNLOAD_REQUEST a = request("a.264", "/nowhere/one");
  EXPECT_EQ(device.downloadFileByName(&a), -1);
  EXPECT_TRUE(queued(E_QX_CMD_DOWNLOAD_START).empty());
  EXPECT_FALSE(device.download().downloading.load());
}

TEST_F(DeviceTransferTest, PlaybackOpenAndCloseQueueTheirRequests) {
  PLAYBACK_REQUEST r;
  std::memset(&r, 0, sizeof r);
  r.channel = 2;
  std::strcpy(r.fileName, "ch02_20261201.264");
  // A cache file that cannot be opened must leave no trace: no start request, and the channel's
  // playback id still at 0xFFFFFFFF, the value it also returns to after a close.
  TransferFile::failOpen = true;
  EXPECT_EQ(device.playbackStreamOpen(&r, "/nowhere/cache"), -1);
  EXPECT_TRUE(queued(E_QX_CMD_PLAYBACK_START).empty());
  EXPECT_EQ(device.channelPlaybackId[2].load(), 0xFFFFFFFFu);

  TransferFile::failOpen = false;
  ASSERT_EQ(device.playbackStreamOpen(&r, "/tmp/cache2"), 0);
  EXPECT_EQ(device.channelPlaybackId[2].load(), 1u);  // waiting for the device's first answer
  auto starts = queued(E_QX_CMD_PLAYBACK_START);
  ASSERT_EQ(starts.size(), 1u);
  // Playback requests use the channel number as their handle, unlike downloads, which count up.
  EXPECT_EQ(starts[0].first, 2u);
  EXPECT_EQ(starts[0].second.size(), 264u);
  // Both attempts appear because the failing open is logged before it returns its error.
  EXPECT_EQ(factory.playback, "open /nowhere/cache;open /tmp/cache2;");

  EXPECT_EQ(device.playbackStreamClose(2), 0);
  EXPECT_EQ(device.channelPlaybackId[2].load(), 0xFFFFFFFFu);
  auto stops = queued(E_QX_CMD_PLAYBACK_STOP);
  ASSERT_EQ(stops.size(), 1u);
  // The stop request names the playback by channel in the first four bytes and by file name from
  // byte 4. The name comes from the open, since the close is given only the channel.
  EXPECT_EQ(qx::getLE32(stops[0].second.data()), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(stops[0].second.data() + 4), "ch02_20261201.264");
  EXPECT_EQ(device.playbackStreamOpen(nullptr, "/tmp/x"), -1);
  PLAYBACK_REQUEST far = r;
  // Channel 32 is out of range for open and start alike, but they answer differently: -1 from the
  // open, the invalid-channel code from the start.
  far.channel = 32;
  EXPECT_EQ(device.playbackStreamOpen(&far, "/tmp/x"), -1);
  EXPECT_EQ(device.playbackStreamStart(32), E_QX_ERR_INVALID_CHANNEL);
}

}  // namespace
