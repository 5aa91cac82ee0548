// Downloads by name through the public device object against a simulated
// device of either generation: the local file equals the served bytes, a
// progress event follows every chunk and a final one the end, also when the
// device's total is wrong or missing; a refused download does not block the
// next one; a download replayed through the recorder makes an MP4 file whose
// pictures are the served clip's.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Protocol/QxCommand.h"
#include "ServedRecordings.h"
#include "qx_mp4.h"

namespace {

using namespace std::chrono_literals;
using rectest::ServedRecordings;

// Picks the progress events out of the log in arrival order. An event whose data is not exactly
// one DOWNLOAD_REQUEST is skipped, so a malformed one shows up as a missing event and not as
// garbage. When results is given, it grows in step with the returned vector: results[i] belongs to
// entry i.
std::vector<DOWNLOAD_REQUEST> progressOf(EventLog& log, std::vector<int>* results = nullptr) {
  std::vector<DOWNLOAD_REQUEST> out;
  for (const auto& e : log.snapshot()) {
    if (e.cmd != E_QX_CMD_DOWNLOAD_PROGRESS || e.data.size() != sizeof(DOWNLOAD_REQUEST)) continue;
    DOWNLOAD_REQUEST r;
    std::memcpy(&r, e.data.data(), sizeof r);
    out.push_back(r);
    if (results) results->push_back(e.result);
  }
  return out;
}

std::vector<uint8_t> readAll(const std::string& path) { return qxsim::readFileBytes(path); }

enum class Total { Exact, TooSmall, Missing };

// Builds the readable test name: generation 2 with Total::TooSmall becomes "V20_TotalTooSmall".
// The enum value indexes kNames directly, so the two lists must keep the same order.
std::string downloadCaseName(const std::tuple<int, Total>& p) {
  static const char* kNames[] = {"ExactTotal", "TotalTooSmall", "NoTotal"};
  return "V" + std::to_string(std::get<0>(p)) + "0_" + kNames[int(std::get<1>(p))];
}

class DownloadFile : public ::testing::TestWithParam<std::tuple<int, Total>> {};

TEST_P(DownloadFile, WritesTheServedBytesWithProgressAfterEveryChunkAndEnds) {
  const auto [generation, total] = GetParam();
  qxsim::SimRecording r;
  r.name = "ch01_20261201_100000.264";
  r.channel = 1;
  // Multiples of 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each block by one, so
  // byte 0 is 0 and byte 256 is 1, and a chunk written at the wrong offset makes the file
  // comparison fail.
  for (size_t i = 0; i < 10000; ++i) r.stream.push_back(uint8_t(i * 7 + (i >> 8)));
  // 5000 lies inside the second chunk, so the announced total is passed while data is still
  // arriving; the download must go on to 10000 bytes regardless.
  if (total == Total::TooSmall) r.announcedSize = 5000;
  if (total == Total::Missing) r.announcedSize = 0;
  const std::vector<uint8_t> served = r.stream;
  qxsim::SimRecordOptions o;
  o.downloadChunk = 3000;  // 4 chunks, the last one short
  ServedRecordings device;
  ASSERT_EQ(device.start(generation, {r}, o), 0);
  rectest::TempDir dir;
  const std::string path = dir.file("DownloadTempFile");
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  ASSERT_EQ(dev.startDownload(r.name.c_str(), path.c_str(), 1, nullptr, nullptr), 0);

  // Exact: a progress event for each chunk but the last, then the final one;
  // otherwise one for every chunk and the final one.
  const size_t expected = total == Total::Exact ? 4 : 5;
  // Progress arrives on the device's own time, so the test polls the log. The count is asserted
  // again afterwards, because this wait would also accept too many events.
  ASSERT_TRUE(rectest::waitFor([&] { return progressOf(device.events).size() >= expected; }, 10s))
      << progressOf(device.events).size() << " progress events";
  std::vector<int> results;
  const std::vector<DOWNLOAD_REQUEST> events = progressOf(device.events, &results);
  ASSERT_EQ(events.size(), expected);
  // The final event is left out here and checked below. With an exact total this covers 3000, 6000
  // and 9000; otherwise there is a fourth chunk event, where 12000 is clamped to the 10000 bytes
  // served.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].receivedSize, std::min<uint64_t>(3000 * (i + 1), served.size())) << i;
    EXPECT_EQ(results[i], 0);
  }
  EXPECT_EQ(events.back().receivedSize, served.size());
  // A wrong or missing total is handed on as announced, 5000 or 0, and is not corrected to the
  // received size. The conditional also keeps the dereference to the two cases that set
  // announcedSize.
  EXPECT_EQ(events.back().totalSize, total == Total::Exact ? served.size() : *r.announcedSize);
  EXPECT_EQ(results.back(), 0);
  EXPECT_STREQ(events.back().localPath, path.c_str());
  EXPECT_EQ(readAll(path), served);

  // The device object is free again: the next download needs no stop first.
  dev.stopDownload();
  // The download had already ended by itself, so this stop has nothing to cancel and no stop
  // message may reach the device.
  EXPECT_EQ(device.records().downloadStops(), 0);
  ASSERT_EQ(dev.startDownload(r.name.c_str(), dir.file("again").c_str(), 1, nullptr, nullptr), 0);
  // The stop may follow only after the device has seen the second request; otherwise there would
  // be no running download for it to end, and the count of one below would not be reached.
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().downloads() == 2; }, 5s));
  dev.stopDownload();
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().downloadStops() == 1; }, 5s));
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, DownloadFile,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(Total::Exact, Total::TooSmall, Total::Missing)),
                         [](const auto& info) { return downloadCaseName(info.param); });

class DownloadRequests : public ::testing::TestWithParam<int> {};

TEST_P(DownloadRequests, RefusedOneIsReportedAndLeavesTheDeviceFree) {
  qxsim::SimRecording r;
  r.name = "ch00_20261201_080000.264";
  r.stream.assign(500, 1);
  qxsim::SimRecordOptions o;
  o.downloadStartStatus = 500;
  ServedRecordings device;
  ASSERT_EQ(device.start(GetParam(), {r}, o), 0);
  rectest::TempDir dir;
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  // The start returns 0 although the device is going to refuse: the return value covers only the
  // launch, and the refusal arrives later as a DOWNLOAD_START event with a nonzero result.
  ASSERT_EQ(dev.startDownload(r.name.c_str(), dir.file("f").c_str(), 1, nullptr, nullptr), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return device.events.count(E_QX_CMD_DOWNLOAD_START) == 1; }, 10s));
  for (const auto& e : device.events.snapshot())
    if (e.cmd == E_QX_CMD_DOWNLOAD_START) {
      EXPECT_NE(e.result, 0);
    }
  // Nothing runs any more: the stop sends nothing, and the next download goes out.
  dev.stopDownload();
  ASSERT_EQ(dev.startDownload(r.name.c_str(), dir.file("g").c_str(), 1, nullptr, nullptr), 0);
  // A second event for the same command proves that the request really went out again and was not
  // held back by the first failure.
  EXPECT_TRUE(rectest::waitFor([&] { return device.events.count(E_QX_CMD_DOWNLOAD_START) == 2; }, 10s));
  EXPECT_EQ(device.records().downloadStops(), 0);
  dev.stopDownload();
  dev.close();
}

// A name unknown to the device fails at its description.
TEST_P(DownloadRequests, UnknownNameFails) {
  ServedRecordings device;
  ASSERT_EQ(device.start(GetParam(), {}), 0);
  rectest::TempDir dir;
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  ASSERT_EQ(dev.startDownload("../../etc/passwd", dir.file("f").c_str(), 1, nullptr, nullptr), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return device.events.count(E_QX_CMD_DOWNLOAD_START) == 1; }, 10s));
  for (const auto& e : device.events.snapshot())
    if (e.cmd == E_QX_CMD_DOWNLOAD_START) {
      EXPECT_NE(e.result, 0);
    }
  // The failure came before any recording data, so the local path must hold no bytes.
  EXPECT_TRUE(readAll(dir.file("f")).empty());
  dev.stopDownload();
  dev.close();
}

// Generation 1 carries 31 characters of a name, generation 2 all of it.
TEST_P(DownloadRequests, LongNameIsCutOnlyInTheLegacyGeneration) {
  const int generation = GetParam();
  qxsim::SimRecording r;
  r.name = "ch00_20261201_080000_to_20261201_090000.264";  // 43 characters
  r.stream.assign(700, 3);
  ServedRecordings device;
  ASSERT_EQ(device.start(generation, {r}), 0);
  rectest::TempDir dir;
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  const std::string path = dir.file("f");
  ASSERT_EQ(dev.startDownload(r.name.c_str(), path.c_str(), 1, nullptr, nullptr), 0);
  // With the total announced correctly and the 700 bytes arriving in one piece, the single
  // progress event is also the final one, so the file can be compared right after it.
  ASSERT_TRUE(rectest::waitFor([&] { return progressOf(device.events).size() == 1; }, 10s));
  EXPECT_EQ(readAll(path), r.stream);
  // Message 13 carries the recording's name in both generations: from byte 8 of a 104-byte body in
  // generation 1, in a name element of the XML in generation 2.
  const auto described = device.sim().waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 13; });
  ASSERT_TRUE(described);
  if (generation == 1) {
    ASSERT_EQ(described->body.size(), 104u);
    // The string is built up to the first zero byte, so this also proves that the cut name is
    // terminated. Here 31 characters leave "ch00_20261201_080000_to_2026120".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(described->body.data() + 8)), r.name.substr(0, 31));
  } else {
    EXPECT_NE(described->payloadText().find("<name>" + r.name + "</name>"), std::string::npos);
  }
  dev.stopDownload();
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, DownloadRequests, ::testing::Values(1, 2),
                         [](const auto& info) { return "V" + std::to_string(info.param) + "0"; });

// Writes the record frames of a download into an MP4 file.
struct Mp4Sink {
  // Guards the handle and the counters, since frames come in through the callback while the test
  // polls videos().
  std::mutex m;
  qx_mp4_handle mp4 = nullptr;
  std::string path;
  int video = 0, audio = 0, refused = 0;
  // Time of the latest picture, which the audio frames borrow. It starts at 1, the value a picture
  // with timestamp 0 gets.
  uint32_t lastMs = 1;

  // Plain function for the device's callback parameter; ctx must be the Mp4Sink passed along with
  // it.
  static void proc(MEDIA_FRAME_DESC* f, void* ctx) { static_cast<Mp4Sink*>(ctx)->frame(*f); }
  void frame(const MEDIA_FRAME_DESC& f) {
    std::lock_guard<std::mutex> l(m);
    // The video bit alone is not enough: a type at or above MEDIA_FRAME_AUDIO is not a picture,
    // whichever lower bits it has set.
    const bool isVideo = (f.type & MEDIA_FRAME_VIDEO) != 0 && f.type < MEDIA_FRAME_AUDIO;
    if (isVideo && mp4 == nullptr) {
      // The file is opened by the first key frame, which supplies width, height and frame rate.
      // Pictures before it are dropped uncounted, as they could not be decoded without it.
      if ((f.type & MEDIA_FRAME_KEY) == 0) return;
      // 48 kHz (index 3), AAC LC (profile 1), one channel: the clip's audio.
      mp4 = qx_mp4_open(path.c_str(), f.width, f.height, f.frameRate ? f.frameRate : 25, 1, 3, 1, QX_FLAG_WR_COPY, 1);
      // After a failed open the handle stays null, so the next key frame tries again.
      if (mp4 == nullptr) return;
    }
    // Audio that comes before the first key frame ends here too, because there is no file to take
    // it yet.
    if (mp4 == nullptr || f.data == nullptr || f.length == 0) return;
    const uint32_t ms = uint32_t(f.timestamp) + 1;
    if (isVideo) {
      lastMs = ms;
      const int type = (f.type & MEDIA_FRAME_KEY) ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO;
      // Only accepted pictures raise video, so a refused one keeps the test's wait for the full
      // number from succeeding.
      if (qx_mp4_write(mp4, type, f.data, int(f.length), ms) == 0) ++video; else ++refused;
    } else if (f.type == MEDIA_FRAME_AAC && f.length > 7) {
      // The device's AAC frames carry ADTS headers; the file takes raw frames.
      const uint32_t header = (f.data[1] & 1) ? 7 : 9;
      // ADTS headers take 7 bytes, or 9 when the lowest bit of the second byte is clear and a
      // checksum follows. An 8-byte frame with a checksum passes the length test above but holds
      // no audio, and the subtraction below would wrap around.
      if (f.length <= header) return;
      // Audio is stamped with the last picture's time and not with its own timestamp.
      if (qx_mp4_write(mp4, QX_MP4_FRAME_AUDIO, f.data + header, int(f.length - header), lastMs) == 0) ++audio;
    }
  }
  int videos() {
    std::lock_guard<std::mutex> l(m);
    return video;
  }
  // Returns -1 when no picture ever opened a file. The download has to be stopped first: the
  // handle is null afterwards, so a later key frame would open the same path again.
  int close() {
    std::lock_guard<std::mutex> l(m);
    const int r = mp4 ? qx_mp4_close(mp4) : -1;
    mp4 = nullptr;
    return r;
  }
};

class DownloadToMp4 : public ::testing::TestWithParam<int> {};

TEST_P(DownloadToMp4, RecordedFileHoldsTheServedPictures) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  rectest::TempDir dir;
  const auto clip = rectest::makeClip(dir, 2.0, 10);
  ASSERT_TRUE(clip);
  qxsim::SimRecording r;
  r.name = "ch00_20261201_120000.264";
  r.clip = clip->clip;
  size_t videoFrames = 0;
  // Only pictures are counted, because the clip's frame list mixes them with audio.
  for (const auto& f : r.clip.frames) videoFrames += f.audio ? 0 : 1;
  qxsim::SimRecordOptions o;
  o.downloadChunk = 16384;
  ServedRecordings device;
  ASSERT_EQ(device.start(GetParam(), {r}, o), 0);
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  Mp4Sink sink;
  sink.path = dir.file("out.mp4");
  const std::string temp = dir.file("DownloadTempFile");
  // The sink's address travels as the callback's context, so the sink has to outlive the download.
  ASSERT_EQ(dev.startDownload(r.name.c_str(), temp.c_str(), 0, &Mp4Sink::proc, &sink), 0);
  // Every picture reaches the recorder, the last ones too.
  EXPECT_TRUE(rectest::waitFor([&] { return sink.videos() == int(videoFrames); }, 15s))
      << sink.videos() << " of " << videoFrames << " pictures";
  dev.stopDownload();
  ASSERT_EQ(sink.close(), 0);
  // Replaying through the callback must not change the local copy: it still equals what the device
  // sent for this name.
  EXPECT_EQ(readAll(temp), device.records().downloadBytes(r.name));
  // Audio only has to be present; its frames are not compared one by one as the pictures are.
  EXPECT_GT(sink.audio, 0);

  // At this log level ffprobe prints nothing but errors, and 2>&1 brings them into the captured
  // output, so an empty string means the file could be parsed.
  EXPECT_EQ(rectest::run("ffprobe -v error '" + sink.path + "' 2>&1"), "");
  const auto want = rectest::videoFrameMd5(clip->h264Path);
  const auto got = rectest::videoFrameMd5(sink.path);
  // Without this check two empty lists would compare equal and the test would pass without having
  // seen a picture.
  ASSERT_EQ(want.size(), videoFrames);
  EXPECT_EQ(got, want);
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, DownloadToMp4, ::testing::Values(1, 2),
                         [](const auto& info) { return "V" + std::to_string(info.param) + "0"; });

}  // namespace
