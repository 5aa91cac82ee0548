// The reader against files made by another muxer: a clip encoded at test time
// with the ffmpeg command, muxed with several layouts (fragmented with empty
// moov, with moof-relative offsets, classic sample tables, tables plus
// fragments). Every access unit we hand out must equal the packet ffmpeg's
// own demuxer gives for the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Mp4Reader.h"

using qx::mp4::Mp4Reader;
using Bytes = std::vector<uint8_t>;

namespace {

bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string tempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mp4-reader-XXXXXX";
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  return ::mkdtemp(t.data()) ? std::string(t.data()) : std::string();
}

// The checksum ffmpeg's framecrc muxer prints (Adler-32 started from 0).
uint32_t adler(const uint8_t* p, size_t n) {
  uint32_t a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

struct Packet {
  int stream;  // 0 video, 1 audio
  bool key;
  double ms;   // decoding time
  size_t size;
  uint32_t sum;
};

// Packets as ffmpeg's demuxer gives them (stream copy, no conversion).
std::vector<Packet> ffmpegPackets(const std::string& file) {
  std::string text = run("ffmpeg -nostdin -v error -i '" + file + "' -c copy -f framecrc - 2>/dev/null");
  std::vector<Packet> out;
  double tb[2] = {0, 0};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int s, num, den;
    if (std::sscanf(line.c_str(), "#tb %d: %d/%d", &s, &num, &den) == 3 && s >= 0 && s < 2) {
      tb[s] = 1000.0 * num / den;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    long long dts, pts, dur;
    unsigned long size;
    unsigned sum;
    if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %lu, 0x%x", &s, &dts, &pts, &dur, &size, &sum) != 6) continue;
    bool key = line.find("F=") == std::string::npos || line.find("F=0x1") != std::string::npos;
    out.push_back({s, key, double(dts) * tb[s], size, sum});
  }
  return out;
}

// Our annex-B output back to the stored form: parameter sets in front of a
// key frame dropped, each 4-byte start code turned back into a NAL length.
Bytes toStored(const Bytes& annexB, bool key) {
  std::vector<std::pair<size_t, size_t>> nals;  // start, end
  size_t n = annexB.size();
  size_t start = std::string::npos;
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 0 && annexB[i + 3] == 1) {
      if (start != std::string::npos) nals.push_back({start, i});
      start = i + 4;
      i += 3;
    }
  }
  if (start != std::string::npos) nals.push_back({start, n});
  Bytes out;
  size_t first = 0;
  if (key)
    while (first < nals.size() && first < 2 && ((annexB[nals[first].first] & 0x1F) == 7 || (annexB[nals[first].first] & 0x1F) == 8))
      ++first;
  for (size_t k = first; k < nals.size(); ++k) {
    uint32_t len = uint32_t(nals[k].second - nals[k].first);
    out.push_back(uint8_t(len >> 24)), out.push_back(uint8_t(len >> 16)), out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    out.insert(out.end(), annexB.begin() + long(nals[k].first), annexB.begin() + long(nals[k].second));
  }
  return out;
}

struct Ours {
  int type;
  uint32_t ts;
  Bytes stored;
};

std::vector<Ours> ourFrames(const std::string& file, int* end, uint32_t seekMs = 0) {
  std::vector<Ours> out;
  int fd = ::open(file.c_str(), O_RDONLY);
  Mp4Reader r;
  if (fd < 0 || r.init(fd, false) != 0 || r.seekMs(seekMs) != 0) {
    *end = -100;
    if (fd >= 0) ::close(fd);
    return out;
  }
  Bytes buf(1 << 20);
  for (;;) {
    int type;
    uint32_t ts;
    int n = r.read(&type, buf.data(), int(buf.size()), &ts);
    if (n <= 0) {
      *end = n;
      break;
    }
    Bytes frame(buf.begin(), buf.begin() + n);
    out.push_back({type, ts, type == 2 ? Bytes(frame.begin() + 7, frame.end()) : toStored(frame, type == 0)});
  }
  ::close(fd);
  return out;
}

// Per stream, our frames must be the first `count` packets of ffmpeg's,
// byte for byte, with the same key flags and the same spacing in time.
void expectSame(const std::vector<Ours>& ours, const std::vector<Packet>& ref, bool wholeFile) {
  for (int stream = 0; stream < 2; ++stream) {
    SCOPED_TRACE(stream == 0 ? "video" : "audio");
    std::vector<const Ours*> a;
    std::vector<const Packet*> b;
    for (const auto& o : ours)
      if ((o.type == 2) == (stream == 1)) a.push_back(&o);
    for (const auto& p : ref)
      if (p.stream == stream) b.push_back(&p);
    ASSERT_FALSE(b.empty());
    if (wholeFile) {
      EXPECT_EQ(a.size(), b.size());
    } else {
      ASSERT_LE(a.size(), b.size());
    }
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(a[i]->stored.size(), b[i]->size);
      ASSERT_EQ(adler(a[i]->stored.data(), a[i]->stored.size()), b[i]->sum);
      if (stream == 0) {
        EXPECT_EQ(a[i]->type == 0, b[i]->key);
      }
      double ourRel = double(a[i]->ts) - a[0]->ts, refRel = b[i]->ms - b[0]->ms;
      EXPECT_NEAR(ourRel, refRel, 1.0);
    }
  }
  // Interleaved by time: a frame never comes after one of the other stream that starts later.
  uint32_t lastV = 0, lastA = 0;
  for (const auto& o : ours) {
    if (o.type == 2) {
      EXPECT_LT(o.ts, lastV + 1000) << "audio far behind video";
      lastA = o.ts;
    } else {
      EXPECT_LT(o.ts, lastA + 1000) << "video far behind audio";
      lastV = o.ts;
    }
  }
}

class FfmpegFiles : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
    dir_ = tempDir();
    ASSERT_FALSE(dir_.empty());
    file_ = dir_ + "/clip.mp4";
    std::string flags = GetParam();
    std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
        "-t 4 -c:v libx264 -g 25 -c:a aac " +
        (flags.empty() ? std::string() : "-movflags " + flags + " ") + "'" + file_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ref_ = ffmpegPackets(file_);
    ASSERT_GT(ref_.size(), 100u);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_, file_;
  std::vector<Packet> ref_;
};

TEST_P(FfmpegFiles, SameAccessUnitsAsFfmpegDemuxes) {
  int end = 1;
  std::vector<Ours> ours = ourFrames(file_, &end);
  EXPECT_EQ(end, 0);
  expectSame(ours, ref_, true);
}

TEST_P(FfmpegFiles, SeekLandsOnTheKeyFrameFfmpegShows) {
  // Key frames every second; a seek into the middle of the second group lands on the third.
  int end = 1;
  std::vector<Ours> ours = ourFrames(file_, &end, 1500);
  ASSERT_FALSE(ours.empty());
  const Ours* v = nullptr;
  for (const auto& o : ours)
    if (o.type != 2) {
      v = &o;
      break;
    }
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 0);
  EXPECT_EQ(v->ts, 2000u);
  // The same key frame as ffmpeg's third one.
  int keys = 0;
  for (const auto& p : ref_)
    if (p.stream == 0 && p.key && ++keys == 3) {
      EXPECT_EQ(adler(v->stored.data(), v->stored.size()), p.sum);
    }
  // Audio starts with the video, not a group later.
  for (const auto& o : ours)
    if (o.type == 2) {
      EXPECT_LE(o.ts, 2000u);
      EXPECT_GT(o.ts + 30, 2000u);
      break;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, FfmpegFiles,
                         ::testing::Values("frag_keyframe+empty_moov", "frag_keyframe+empty_moov+default_base_moof",
                                           "frag_keyframe", "", "faststart"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '+') c = '_';
                           return n.empty() ? std::string("plain") : n;
                         });

// Top-level boxes of a file: {offset, size, type}.
struct TopBox {
  size_t offset, size;
  std::string type;
};
std::vector<TopBox> topBoxes(const Bytes& f) {
  std::vector<TopBox> out;
  for (size_t p = 0; p + 8 <= f.size();) {
    size_t size = (size_t(f[p]) << 24) | (size_t(f[p + 1]) << 16) | (size_t(f[p + 2]) << 8) | f[p + 3];
    if (size < 8) break;
    out.push_back({p, size, std::string(f.begin() + long(p) + 4, f.begin() + long(p) + 8)});
    p += size;
  }
  return out;
}

// A recording cut short by a crash in the middle of its last fragment.
TEST(Mp4ReaderFfmpegTruncated, CutInTheLastFragmentKeepsEveryFragmentBefore) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  std::string full = dir + "/full.mp4", cut = dir + "/cut.mp4";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100 -t 4 -c:v libx264 -g 25 -c:a aac "
                         "-movflags frag_keyframe+empty_moov '" + full + "'").c_str()),
            0);
  std::ifstream in(full, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TopBox> boxes = topBoxes(data);
  size_t lastMoof = 0, lastMdat = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].type == "moof") lastMoof = i;
    if (boxes[i].type == "mdat") lastMdat = i;
  }
  ASSERT_GT(lastMdat, lastMoof);
  std::vector<Packet> ref = ffmpegPackets(full);
  // Packets of the fragments before the last one, from ffprobe's byte positions.
  std::string pos = run("ffprobe -v error -show_entries packet=stream_index,pos -of csv=p=0 '" + full + "'");
  size_t before = 0;
  std::istringstream ps(pos);
  std::string line;
  while (std::getline(ps, line)) {
    int s;
    unsigned long long p;
    if (std::sscanf(line.c_str(), "%d,%llu", &s, &p) == 2 && p < boxes[lastMoof].offset) ++before;
  }
  ASSERT_GT(before, 50u);

  struct {
    const char* where;
    size_t length;
  } cuts[] = {{"middle of the last mdat", boxes[lastMdat].offset + boxes[lastMdat].size / 2},
              {"middle of the last moof", boxes[lastMoof].offset + boxes[lastMoof].size / 2},
              {"inside the last mdat header", boxes[lastMdat].offset + 5}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.where);
    {
      std::ofstream o(cut, std::ios::binary | std::ios::trunc);
      o.write(reinterpret_cast<const char*>(data.data()), long(c.length));
    }
    int end = 1;
    std::vector<Ours> ours = ourFrames(cut, &end);
    EXPECT_EQ(end, 0);
    EXPECT_GE(ours.size(), before);
    expectSame(ours, ref, false);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
