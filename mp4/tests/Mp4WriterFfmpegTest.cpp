// Files written from encoder-made clips, checked with ffprobe and ffmpeg:
// silent probe and decode, the same decoded frames as the source, the right
// duration and audio sample count, and truncated files that still play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Mp4Log.h"
#include "Mp4TestMedia.h"
#include "qx_mp4.h"

using Bytes = std::vector<uint8_t>;
using mp4test::AccessUnit;

namespace {

// Holds the encoded source in two forms: files on disk, which ffmpeg decodes for the reference
// hashes, and the same streams cut into units for the writer. An empty audio vector means a
// video-only clip; aacPath, the rate, the channels and sfi then keep their empty or zero defaults.
struct Clip {
  std::string h264Path, aacPath;
  std::vector<AccessUnit> video;
  std::vector<Bytes> audio;
  int audioRate = 0;
  int audioChannels = 0;
  uint32_t sfi = 0;
};

// Looks the rate up in the table and returns its position, so 48000 gives 3, 44100 gives 4 and
// 16000 gives 8. A rate that is not listed gives 15. The loop bound has to stay equal to the
// number of table entries.
uint32_t sfiOf(int rate) {
  const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (uint32_t i = 0; i < 13; ++i)
    if (rates[i] == rate) return i;
  return 15;
}

// The rate is fixed at 25 pictures a second, which matches the default step of 40 ms in writeClip;
// change one and the duration checks no longer hold. A failed encode has already been reported by
// makeH264 and leaves video empty, so tests check for that or for an exact count before they go
// on. An audioRate of 0 skips the audio encode.
Clip makeClip(const mp4test::ScratchDir& dir, const std::string& name, const std::string& size, double seconds,
              const std::string& x264, int audioRate, int channels) {
  Clip c;
  c.h264Path = dir.file(name + ".h264");
  Bytes es = mp4test::makeH264(dir, name + ".h264", size, 25, seconds, x264);
  c.video = mp4test::splitAccessUnits(es);
  if (audioRate > 0) {
    c.aacPath = dir.file(name + ".aac");
    c.audio = mp4test::adtsFrames(mp4test::makeAac(dir, name + ".aac", audioRate, channels, seconds));
    c.audioRate = audioRate;
    c.audioChannels = channels;
    c.sfi = sfiOf(audioRate);
  }
  return c;
}

// Writes the clip in time order (video first on a tie); video frame k at
// start + k * step ms. Returns the number of writes that failed.
int writeClip(const Clip& c, const std::string& out, uint32_t flags, uint32_t step = 40, uint32_t start = 40) {
  bool audio = !c.audio.empty();
  // A failed open returns 1, as if one write had failed, so a caller that expects 0 notices it
  // without a separate check.
  qx_mp4_handle h = qx_mp4_open(out.c_str(), 0, 0, 25, 1, c.sfi, uint32_t(c.audioChannels), flags, audio ? 1 : 0);
  if (!h) return 1;
  int failures = 0;
  size_t a = 0;
  for (size_t v = 0; v < c.video.size(); ++v) {
    uint64_t vt = start + uint64_t(v) * step;
    // An AAC frame covers 1024 samples, so frame a starts at a * 1024000 / rate ms. Working from
    // the index instead of adding up a rounded step keeps the error below 1 ms on long clips. At
    // 16 kHz, with start and step 40, audio falls at 40, 104, 168 and video at 40, 80, 120; the
    // order written is V40, A40, V80, A104, V120. The strict comparison is what puts video first
    // on a tie.
    while (audio && a < c.audio.size() && start + a * 1024000ull / uint64_t(c.audioRate) < vt && v > 0) {
      uint32_t at = uint32_t(start + a * 1024000ull / uint64_t(c.audioRate));
      failures += qx_mp4_write(h, QX_MP4_FRAME_AUDIO, c.audio[a].data(), int(c.audio[a].size()), at) != 0;
      ++a;
    }
    const AccessUnit& u = c.video[v];
    failures += qx_mp4_write(h, u.idr ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO, u.bytes.data(), int(u.bytes.size()),
                             uint32_t(vt)) != 0;
  }
  // Audio that starts at or after the last picture's time has not been written by the loop above
  // and goes out here, with the same time formula.
  while (audio && a < c.audio.size()) {
    uint32_t at = uint32_t(start + a * 1024000ull / uint64_t(c.audioRate));
    failures += qx_mp4_write(h, QX_MP4_FRAME_AUDIO, c.audio[a].data(), int(c.audio[a].size()), at) != 0;
    ++a;
  }
  // The close result counts as well, so an error that shows up only when the file is finished
  // still fails the test.
  failures += qx_mp4_close(h) != 0;
  return failures;
}

// The run helper merges stderr into the output, so an ffprobe complaint ends up in the returned
// text and breaks the comparison that uses it.
std::string probe(const std::string& args, const std::string& file) {
  auto r = mp4test::run("ffprobe -v error " + args + " '" + file + "'");
  return r.out;
}

// Parsing stops at the newline that ffprobe prints after the value. Text that does not start with
// a number gives 0, which then fails the duration checks.
double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Discards the library's messages while a test runs and gives each test a scratch folder of its
// own. GoogleTest builds a new fixture object for every test, and dir is destroyed with it after
// TearDown, so no files are shared between tests.
class QuietLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::mp4::setMessageSink([](const std::string&) {});
  }
  void TearDown() override { qx::mp4::setMessageSink({}); }
  mp4test::ScratchDir dir;
};

}  // namespace

// One row of the parameter table. The name becomes both the file stem and the test's suffix, so it
// must be unique and use only letters, digits and underscores. An audioRate of 0 makes a clip
// without sound.
struct ClipCase {
  const char* name;
  const char* size;
  double seconds;
  const char* x264;
  int audioRate;
  int channels;
  uint32_t flags;
};

class WriterAgainstFfmpeg : public QuietLibrary, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(WriterAgainstFfmpeg, ProbesSilentlyAndDecodesToTheSourceFrames) {
  // GTEST_SKIP returns from the function it stands in, so this has to be in the test body itself,
  // ahead of the first encode.
  MP4TEST_NEED_FFMPEG();
  const ClipCase& p = GetParam();
  Clip c = makeClip(dir, p.name, p.size, p.seconds, p.x264, p.audioRate, p.channels);
  ASSERT_FALSE(c.video.empty());
  std::string out = dir.file(std::string(p.name) + ".mp4");
  ASSERT_EQ(writeClip(c, out, p.flags), 0);

  // With -v error the tools print nothing but problems, so empty output means that the file was
  // parsed, and on the next line decoded, without a complaint.
  EXPECT_EQ(mp4test::run("ffprobe -v error '" + out + "'").out, "");
  EXPECT_EQ(mp4test::run("ffmpeg -nostdin -v error -i '" + out + "' -f null -").out, "");

  auto want = mp4test::frameHashes(c.h264Path, "v");
  auto got = mp4test::frameHashes(out, "v");
  // The decoded picture count is compared with the number of access units, which also checks
  // splitAccessUnits: a picture cut in two or merged with its neighbour would show here.
  ASSERT_EQ(want.size(), c.video.size());
  EXPECT_TRUE(got == want) << got.size() << " vs " << want.size() << " frames";

  double duration = number(probe("-select_streams v -show_entries stream=duration -of csv=p=0", out));
  // Each picture counts for 40 ms, the last one included, so 100 pictures must give 4.000 s and
  // not the 3.960 s between the first and last timestamps.
  EXPECT_NEAR(duration, double(c.video.size()) * 0.040, 0.001);

  if (!c.audio.empty()) {
    double audioDuration = number(probe("-select_streams a -show_entries stream=duration -of csv=p=0", out));
    // The expected length comes from the number of AAC frames and not from the requested seconds,
    // since the encoder works in whole frames of 1024 samples.
    EXPECT_NEAR(audioDuration, double(c.audio.size()) * 1024 / c.audioRate, 0.001);
    auto packets = probe("-select_streams a -count_packets -show_entries stream=nb_read_packets -of csv=p=0", out);
    EXPECT_EQ(std::atoi(packets.c_str()), int(c.audio.size()));
    auto rate = probe("-select_streams a -show_entries stream=sample_rate,channels -of csv=p=0", out);
    EXPECT_EQ(rate, std::to_string(c.audioRate) + "," + std::to_string(c.audioChannels) + "\n");
    auto wantA = mp4test::frameHashes(c.aacPath, "a");
    auto gotA = mp4test::frameHashes(out, "a");
    EXPECT_TRUE(gotA == wantA) << gotA.size() << " vs " << wantA.size() << " audio frames";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, WriterAgainstFfmpeg,
    ::testing::Values(ClipCase{"aac48k", "320x240", 4, "-preset ultrafast -g 25", 48000, 2, QX_FLAG_WR_COPY},
                      // Six slices per picture, the splitting flag the application sets for older devices.
                      ClipCase{"slices", "352x288", 3, "-preset ultrafast -g 30 -x264-params slices=6", 16000, 1,
                               QX_FLAG_WR_COPY | QX_FLAG_SPLIT_SLICES},
                      ClipCase{"high", "320x180", 3, "-preset veryfast -bf 0 -g 20 -profile:v high", 0, 0, QX_FLAG_WR},
                      // A 12 s group of pictures is longer than one fragment holds.
                      ClipCase{"longgop", "160x120", 13, "-preset ultrafast -g 400 -keyint_min 400 -sc_threshold 0",
                               44100, 1, QX_FLAG_WR_COPY}),
    [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

namespace {

// Byte offsets into the whole file, with mdatEnd one past the last payload byte. The sample count
// is that of the fragment's first trun.
struct FragmentSpan {
  size_t moof, mdat, mdatEnd;
  uint32_t videoSamples;
};

// Pairs each moof with the mdat directly behind it and passes over any other top-level box. The
// search for the trun is limited to the inside of that moof, 8 bytes past its start to skip the
// header, so it can't pick up a box of a later fragment.
std::vector<FragmentSpan> fragmentSpans(const Bytes& f) {
  std::vector<FragmentSpan> out;
  auto top = mp4test::boxes(f, 0, f.size());
  for (size_t i = 0; i + 1 < top.size(); ++i) {
    if (top[i].type != "moof" || top[i + 1].type != "mdat") continue;
    mp4test::Box trun;
    if (!mp4test::findBox(f, "traf/trun", &trun, top[i].offset + 8, top[i].offset + size_t(top[i].size))) continue;
    // In a trun, the 8-byte header and the 4 bytes of version and flags come before the sample
    // count, hence offset 12.
    out.push_back({top[i].offset, top[i + 1].offset, top[i + 1].offset + size_t(top[i + 1].size),
                   mp4test::be32(f, trun.offset + 12)});
  }
  return out;
}

}  // namespace

// Cut in the last fragment (as by a crash: between the writes of its moof
// and samples, or inside a sample's bytes), the file still plays every
// fragment before it, frame for frame.
TEST_F(QuietLibrary, TruncatedFileKeepsCompleteFragments) {
  MP4TEST_NEED_FFMPEG();
  Clip c = makeClip(dir, "cut", "320x240", 4, "-preset ultrafast -g 25", 16000, 1);
  std::string out = dir.file("cut.mp4");
  ASSERT_EQ(writeClip(c, out, QX_FLAG_WR_COPY), 0);
  Bytes whole = mp4test::readFile(out);
  auto spans = fragmentSpans(whole);
  // Four seconds at 25 pictures a second with -g 25 make four groups of pictures, and one fragment
  // is expected for each. The cuts below rely on the last fragment being separate from the others.
  ASSERT_EQ(spans.size(), 4u);
  auto want = mp4test::frameHashes(c.h264Path, "v");
  uint32_t before = 0;
  for (size_t i = 0; i + 1 < spans.size(); ++i) before += spans[i].videoSamples;

  const FragmentSpan& last = spans.back();
  // The cuts fall after the 4-byte size of the moof, right after the 8-byte mdat header with no
  // payload, 1004 bytes into the payload, midway through the mdat, and one byte short of the end.
  const size_t cuts[] = {last.moof + 4, last.mdat + 8, last.mdat + 8 + 4 + 1000, (last.mdat + last.mdatEnd) / 2,
                         last.mdatEnd - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::string part = dir.file("part.mp4");
    mp4test::writeFile(part, Bytes(whole.begin(), whole.begin() + long(cut)));
    auto got = mp4test::frameHashes(part, "v");
    // The decoder may also return pictures from the damaged fragment, so more than the complete
    // ones is accepted. This must be an ASSERT: the comparison below reads that many entries of
    // got and would run past its end if there were fewer.
    ASSERT_GE(got.size(), before) << mp4test::run("ffmpeg -nostdin -v error -i '" + part + "' -f null -").out;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + before, want.begin()));
  }
}

// Eight and a half hours of frames, 50 s apart: the 150 kHz track duration
// passes 32 bits and must not wrap.
TEST_F(QuietLibrary, DurationPastEightHours) {
  MP4TEST_NEED_FFMPEG();
  Clip c = makeClip(dir, "long", "64x64", 24.6, "-preset ultrafast -g 60", 0, 0);
  // 24.6 s at 25 pictures a second is 615 pictures; the numbers below are built on that count.
  ASSERT_EQ(c.video.size(), 615u);
  std::string out = dir.file("long.mp4");
  ASSERT_EQ(writeClip(c, out, QX_FLAG_WR_COPY, 50000, 1), 0);
  Bytes f = mp4test::readFile(out);
  // The clip ends at 615 * 50000 = 30,750,000 ms. Times 150 that is 4,612,500,000, above the
  // 32-bit limit of 4,294,967,295, while the millisecond value read at offset 64 still fits in 32
  // bits. Both offsets are absolute, so a change in size of anything the writer puts before them
  // moves these fields and breaks the test.
  uint64_t endMs = 615ull * 50000;
  EXPECT_EQ(mp4test::be64(f, 288), endMs * 150);
  EXPECT_GT(mp4test::be64(f, 288), 0xFFFFFFFFull);
  EXPECT_EQ(mp4test::be32(f, 64), endMs);
  EXPECT_EQ(mp4test::run("ffprobe -v error '" + out + "'").out, "");
  double duration = number(probe("-show_entries format=duration -of csv=p=0", out));
  // The tolerance is a little more than the 50 s between two pictures.
  EXPECT_NEAR(duration, 615.0 * 50, 60.0);
  auto got = mp4test::frameHashes(out, "v");
  EXPECT_EQ(got.size(), 615u);
}

namespace {

// The NAL units of an annex-B buffer, start codes removed.
std::vector<Bytes> nalUnits(const Bytes& b) {
  std::vector<Bytes> out;
  size_t sc = 0;
  size_t at = mp4test::nextStartCode(b, 0, &sc);
  while (at < b.size()) {
    size_t nsc = 0;
    // Zeros in front of a start code are counted as part of it, so a unit followed by 00 00 00 01
    // does not end in a stray zero. When no further code exists, next is the buffer's size and the
    // loop ends after this unit.
    size_t next = mp4test::nextStartCode(b, at + sc, &nsc);
    out.emplace_back(b.begin() + long(at + sc), b.begin() + long(next));
    at = next;
    sc = nsc;
  }
  return out;
}

}  // namespace

// Our reader gives back what went in: key frames with their parameter sets
// in front, every slice, the AAC frames, and the info of the file.
TEST_F(QuietLibrary, ReadBackThroughTheInterface) {
  MP4TEST_NEED_FFMPEG();
  Clip c = makeClip(dir, "rt", "320x240", 3, "-preset ultrafast -g 25 -x264-params slices=5", 16000, 1);
  std::string out = dir.file("rt.mp4");
  ASSERT_EQ(writeClip(c, out, QX_FLAG_WR_COPY | QX_FLAG_SPLIT_SLICES), 0);

  qx_mp4_handle info = qx_mp4_open(out.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD_INFO, 0);
  ASSERT_NE(info, nullptr);
  qx_mp4_info i{};
  ASSERT_EQ(qx_mp4_get_info(info, &i), 0);
  EXPECT_EQ(i.width, 320u);
  EXPECT_EQ(i.height, 240u);
  EXPECT_EQ(i.has_audio, 1u);
  EXPECT_EQ(i.sampling_frequency_index, 8u);
  EXPECT_EQ(i.channels, 1u);
  int type;
  uint32_t ts;
  uint8_t small[8];
  EXPECT_EQ(qx_mp4_read(info, &type, small, sizeof small, &ts), -1);  // headers only
  EXPECT_EQ(qx_mp4_close(info), 0);

  qx_mp4_handle h = qx_mp4_open(out.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qx_mp4_get_info(h, &i), 0);
  EXPECT_EQ(i.frame_rate, 25u);
  // Pictures were written from 40 ms on, yet the expected duration is just the count times 40, or
  // 3000 ms for 75 pictures: the start offset is not part of it.
  EXPECT_EQ(i.duration, c.video.size() * 40);
  std::vector<uint8_t> buf(1 << 20);
  size_t video = 0, audio = 0;
  for (;;) {
    int n = qx_mp4_read(h, &type, buf.data(), int(buf.size()), &ts);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    Bytes frame(buf.begin(), buf.begin() + n);
    if (type == QX_MP4_FRAME_AUDIO) {
      ASSERT_LT(audio, c.audio.size());
      // Audio comes back with a 7-byte ADTS header in front, which adtsFrames had removed from the
      // source; the next line compares only the bytes after it.
      ASSERT_EQ(frame.size(), c.audio[audio].size() + 7);
      EXPECT_TRUE(std::equal(frame.begin() + 7, frame.end(), c.audio[audio].begin())) << audio;
      ++audio;
      continue;
    }
    ASSERT_LT(video, c.video.size());
    auto got = nalUnits(frame);
    auto want = nalUnits(c.video[video].bytes);
    // The writer keeps what follows the parameter sets and SEI of the unit.
    std::vector<Bytes> slices;
    for (auto& n : want)
      if ((n[0] & 0x1F) == 1 || (n[0] & 0x1F) == 5) slices.push_back(n);
    EXPECT_EQ(type, c.video[video].idr ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO);
    ASSERT_GE(got.size(), slices.size());
    // Slices are compared from the back, because the reader may put parameter sets in front of
    // them. The size check above keeps the start of this range inside got.
    EXPECT_TRUE(std::equal(slices.begin(), slices.end(), got.end() - long(slices.size()))) << video;
    if (c.video[video].idr) {
      // NAL types 7 and 8 are the sequence and picture parameter sets, which a decoder needs
      // before it can start at this key frame.
      EXPECT_EQ(got[0][0] & 0x1F, 7);
      EXPECT_EQ(got[1][0] & 0x1F, 8);
    }
    // Times read back start at 0: the picture written at 40 + 40 * video ms returns as 40 * video.
    EXPECT_EQ(ts, 40 * video) << video;
    ++video;
  }
  EXPECT_EQ(video, c.video.size());
  EXPECT_EQ(audio, c.audio.size());

  // With -g 25 the key frames lie at 0, 1000 and 2000 ms. A seek to 1500 returns the requested
  // time, but the next picture read is the key frame after it, at 2000, not the one before.
  ASSERT_EQ(qx_mp4_seek_ms(h, 1500), 1500);
  int n = qx_mp4_read(h, &type, buf.data(), int(buf.size()), &ts);
  ASSERT_GT(n, 0);
  // An audio frame may come first after the seek; one is skipped to reach the picture.
  if (type == QX_MP4_FRAME_AUDIO) n = qx_mp4_read(h, &type, buf.data(), int(buf.size()), &ts);
  EXPECT_EQ(type, QX_MP4_FRAME_KEY);
  EXPECT_EQ(ts, 2000u);
  // A buffer of one byte can't hold the next frame, and the call must report that with -3.
  EXPECT_EQ(qx_mp4_read(h, &type, small, 1, &ts), -3);
  EXPECT_EQ(qx_mp4_close(h), 0);

  EXPECT_EQ(qx_mp4_open(dir.file("none.mp4").c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0), nullptr);
  // Taken as a box size, four bytes of 0x5A are far more than the 100 bytes of the file, so no box
  // fits and the open must give null.
  mp4test::writeFile(dir.file("junk.mp4"), Bytes(100, 0x5A));
  EXPECT_EQ(qx_mp4_open(dir.file("junk.mp4").c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0), nullptr);
}

// The C calls read a fragmented file from ffmpeg's muxer as well.
TEST_F(QuietLibrary, InterfaceReadsFfmpegFragmentedFile) {
  MP4TEST_NEED_FFMPEG();
  std::string out = dir.file("ff.mp4");
  // These flags make ffmpeg start a fragment at every key frame and write a moov without samples,
  // so the reader has to find all the frames through the fragments.
  auto r = mp4test::run(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
      "sine=sample_rate=48000 -t 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 -c:a aac "
      "-movflags frag_keyframe+empty_moov '" +
      out + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  auto packets = [&](const char* stream) {
    return std::atoi(probe(std::string("-select_streams ") + stream +
                               " -count_packets -show_entries stream=nb_read_packets -of csv=p=0",
                           out)
                         .c_str());
  };
  int wantVideo = packets("v"), wantAudio = packets("a");
  qx_mp4_handle h = qx_mp4_open(out.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
  ASSERT_NE(h, nullptr);
  qx_mp4_info i{};
  ASSERT_EQ(qx_mp4_get_info(h, &i), 0);
  EXPECT_EQ(i.width, 320u);
  EXPECT_EQ(i.height, 240u);
  EXPECT_EQ(i.has_audio, 1u);
  EXPECT_EQ(i.sampling_frequency_index, 3u);
  std::vector<uint8_t> buf(1 << 20);
  int video = 0, audio = 0, type = 0;
  uint32_t ts = 0;
  int n;
  while ((n = qx_mp4_read(h, &type, buf.data(), int(buf.size()), &ts)) > 0)
    ++(type == QX_MP4_FRAME_AUDIO ? audio : video);
  // The loop ends on 0 and on negative results alike; only 0 is the regular end of the file.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(video, wantVideo);
  EXPECT_EQ(audio, wantAudio);
  EXPECT_EQ(qx_mp4_close(h), 0);
}

namespace {

// A clip with B-frames in decode order, each access unit with its own
// (presentation) time in ms, as a camera stamps them; the times come from
// ffmpeg's packets of the same encode.
struct ReorderedClip {
  std::string h264Path;
  std::vector<AccessUnit> video;
  // Entry i belongs to video[i], in decode order. With two B-frames the times can run 0, 120, 40,
  // 80.
  std::vector<int64_t> shownMs;
};

// Encodes once into Matroska, which keeps a time for each packet, then copies the same packets
// into a raw H.264 file, which has none. A second encode is avoided so that times and access units
// match by index. If either command fails, video stays empty and the caller's count check stops
// the test.
ReorderedClip makeReordered(const mp4test::ScratchDir& dir, const std::string& name, const std::string& x264,
                            int seconds) {
  ReorderedClip c;
  const std::string mkv = dir.file(name + ".mkv");
  c.h264Path = dir.file(name + ".h264");
  if (mp4test::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t " +
                   std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 " + x264 + " '" + mkv + "'").status != 0 ||
      mp4test::run("ffmpeg -nostdin -v error -y -i '" + mkv + "' -c copy -bsf:v h264_mp4toannexb -f h264 '" +
                   c.h264Path + "'").status != 0)
    return c;
  c.video = mp4test::splitAccessUnits(mp4test::readFile(c.h264Path));
  const std::string times = probe("-select_streams v -show_entries packet=pts_time -of csv=p=0", mkv);
  for (size_t at = 0; at < times.size();) {
    size_t nl = times.find('\n', at);
    if (nl == std::string::npos) nl = times.size();
    // Rounds instead of truncating, since a decimal such as 0.28 has no exact binary form and
    // could come out 1 ms short.
    if (nl > at) c.shownMs.push_back(std::llround(number(times.substr(at, nl - at)) * 1000));
    at = nl + 1;
  }
  return c;
}

// The version and flags word of each video trun (the first traf of a moof).
std::vector<uint32_t> videoTrunWords(const Bytes& f) {
  std::vector<uint32_t> out;
  for (const auto& box : mp4test::boxes(f, 0, f.size())) {
    if (box.type != "moof") continue;
    mp4test::Box trun;
    if (mp4test::findBox(f, "traf/trun", &trun, box.offset + 8, box.offset + size_t(box.size)))
      out.push_back(mp4test::be32(f, trun.offset + 8));
  }
  return out;
}

}  // namespace

// Pictures sent out of presentation order (B-frames) keep their own times:
// decode times ascend, composition offsets bring each picture back to its
// time, and ffmpeg decodes every frame in order without a word. Streams
// without B-frames keep the plain layout.
TEST_F(QuietLibrary, BFramesKeepTheirOrderThroughCompositionOffsets) {
  MP4TEST_NEED_FFMPEG();
  struct Case {
    const char* name;
    const char* x264;
    int seconds;
    uint32_t flags;
    // Expected version and flags of the video trun. 0x304 stands for per-sample duration (0x100)
    // and size (0x200) plus flags for the first sample (0x4). 0x01000B04 adds composition offsets
    // (0x800) and is version 1, in which those offsets are signed.
    uint32_t trunWord;
  };
  const Case cases[] = {{"bframes", "-preset veryfast -bf 2 -g 25", 4, QX_FLAG_WR_COPY, 0x01000B04},
                        {"bframes_wr", "-preset veryfast -bf 3 -b_strategy 0 -g 30", 4, QX_FLAG_WR, 0x01000B04},
                        // One group longer than a fragment holds: cut while pictures are reordered.
                        {"bframes_longgop", "-preset veryfast -bf 2 -g 400 -keyint_min 400 -sc_threshold 0", 12,
                         QX_FLAG_WR_COPY, 0x01000B04},
                        {"nobframes", "-preset veryfast -bf 0 -g 25", 4, QX_FLAG_WR_COPY, 0x00000304}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ReorderedClip c = makeReordered(dir, k.name, k.x264, k.seconds);
    ASSERT_EQ(c.video.size(), size_t(25 * k.seconds));
    ASSERT_EQ(c.shownMs.size(), c.video.size());
    const bool reordered = !std::is_sorted(c.shownMs.begin(), c.shownMs.end());
    // Checks the source itself: had the encoder produced no B-frames, the case would pass without
    // testing any reordering.
    EXPECT_EQ(reordered, k.trunWord != 0x304);

    const std::string out = dir.file(std::string(k.name) + ".mp4");
    qx_mp4_handle h = qx_mp4_open(out.c_str(), 0, 0, 25, 1, 4, 2, k.flags, 0);
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < c.video.size(); ++i) {
      const AccessUnit& u = c.video[i];
      ASSERT_EQ(qx_mp4_write(h, u.idr ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO, u.bytes.data(), int(u.bytes.size()),
                             uint32_t(40 + c.shownMs[i])),
                0);
    }
    ASSERT_EQ(qx_mp4_close(h), 0);

    EXPECT_EQ(mp4test::run("ffprobe -v error '" + out + "' 2>&1").out, "");
    EXPECT_EQ(mp4test::run("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1").out, "");
    EXPECT_EQ(mp4test::frameHashes(out, "v"), mp4test::frameHashes(c.h264Path, "v"));
    // The first picture is shown at 0, the last one ends with the clip.
    EXPECT_EQ(probe("-select_streams v -show_entries frame=pts_time -read_intervals %+#1 -of csv=p=0", out),
              "0.000000\n");
    EXPECT_NEAR(number(probe("-select_streams v -show_entries stream=duration -of csv=p=0", out)), double(k.seconds), 0.001);
    for (uint32_t word : videoTrunWords(mp4test::readFile(out))) EXPECT_EQ(word, k.trunWord) << std::hex << word;

    // Our reader hands every frame back in decode order.
    qx_mp4_handle r = qx_mp4_open(out.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> buf(1 << 20);
    size_t frames = 0;
    uint32_t last = 0;
    for (;;) {
      int type = -1;
      uint32_t ts = 0;
      const int n = qx_mp4_read(r, &type, buf.data(), int(buf.size()), &ts);
      if (n <= 0) {
        EXPECT_EQ(n, QX_MP4_READ_END);
        break;
      }
      // The reader's times may not go back. The pictures' own times do so at a B-frame, so for
      // reordered clips ts can't be the presentation time.
      EXPECT_GE(ts, last);
      last = ts;
      ++frames;
    }
    qx_mp4_close(r);
    EXPECT_EQ(frames, c.video.size());
  }
}
