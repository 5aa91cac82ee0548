// Our own recordings read back through the library's calls: a clip encoded
// at test time is written with the writer, then every access unit and AAC
// frame must come back unchanged, in time order, and seeks land on the
// fragment that starts at or after the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mp4TestMedia.h"
#include "qx_mp4.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Written {
  bool audio;
  bool key;
  uint32_t ms;   // relative to the first key frame
  Bytes expect;  // what the reader must hand out
};

// What the reader gives for a written access unit: parameter sets in front
// of key frames, then the unit from its first slice on, with every start
// code four bytes long.
Bytes expectedVideo(const mp4test::AccessUnit& au, const Bytes& sps, const Bytes& pps, bool allNals) {
  Bytes out;
  if (au.idr) {
    out = {0, 0, 0, 1};
    out.insert(out.end(), sps.begin(), sps.end());
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), pps.begin(), pps.end());
  }
  bool inSlice = false;
  size_t sc = 0;
  size_t at = mp4test::nextStartCode(au.bytes, 0, &sc);
  while (at < au.bytes.size()) {
    size_t nextSc = 0;
    size_t next = mp4test::nextStartCode(au.bytes, at + sc, &nextSc);
    int type = au.bytes[at + sc] & 0x1F;
    if (type == 1 || type == 5) inSlice = true;
    if (inSlice) {
      if (allNals || out.size() == (au.idr ? 8 + sps.size() + pps.size() : 0)) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), au.bytes.begin() + long(at + sc), au.bytes.begin() + long(next));
      } else {
        out.insert(out.end(), au.bytes.begin() + long(at), au.bytes.begin() + long(next));
      }
    }
    at = next;
    sc = nextSc;
  }
  return out;
}

Bytes nalOf(const Bytes& es, int wanted) {
  size_t sc = 0;
  size_t at = mp4test::nextStartCode(es, 0, &sc);
  while (at < es.size()) {
    size_t nextSc = 0;
    size_t next = mp4test::nextStartCode(es, at + sc, &nextSc);
    if ((es[at + sc] & 0x1F) == wanted) return Bytes(es.begin() + long(at + sc), es.begin() + long(next));
    at = next;
    sc = nextSc;
  }
  return {};
}

struct Clip {
  const char* name;
  uint32_t flags;
  const char* x264;  // encoder options
};

class OwnFiles : public ::testing::TestWithParam<Clip> {
 protected:
  void SetUp() override {
    MP4TEST_NEED_FFMPEG();
    Bytes es = mp4test::makeH264(dir_, "v.h264", "320x240", 25, 4, GetParam().x264);
    Bytes aac = mp4test::makeAac(dir_, "a.aac", 44100, 2, 4);
    ASSERT_FALSE(es.empty());
    ASSERT_FALSE(aac.empty());
    std::vector<mp4test::AccessUnit> units = mp4test::splitAccessUnits(es);
    std::vector<Bytes> frames = mp4test::adtsFrames(aac);
    ASSERT_GT(units.size(), 90u);
    ASSERT_GT(frames.size(), 150u);
    Bytes sps = nalOf(es, 7), pps = nalOf(es, 8);
    path_ = dir_.file("own.mp4");
    qx_mp4_handle h = qx_mp4_open(path_.c_str(), 320, 240, 25, 1, 4, 2, GetParam().flags, 1);
    ASSERT_NE(h, nullptr);
    // Video every 40 ms, audio every 1024/44100 s, written in time order.
    size_t v = 0, a = 0;
    const uint32_t start = 1000;
    while (v < units.size() || a < frames.size()) {
      uint32_t vt = start + uint32_t(v * 40);
      uint32_t at = start + uint32_t(uint64_t(a) * 1024 * 1000 / 44100);
      if (v < units.size() && (a >= frames.size() || vt <= at)) {
        const auto& u = units[v];
        ASSERT_EQ(qx_mp4_write(h, u.idr ? QX_MP4_FRAME_KEY : QX_MP4_FRAME_VIDEO, u.bytes.data(), int(u.bytes.size()), vt), 0);
        want_.push_back({false, u.idr, vt - start, expectedVideo(u, sps, pps, (GetParam().flags & QX_FLAG_SPLIT_SLICES) != 0)});
        ++v;
      } else {
        ASSERT_EQ(qx_mp4_write(h, QX_MP4_FRAME_AUDIO, frames[a].data(), int(frames[a].size()), at), 0);
        want_.push_back({true, true, uint32_t(uint64_t(a) * 1024 * 1000 / 44100), frames[a]});
        ++a;
      }
    }
    ASSERT_EQ(qx_mp4_close(h), 0);
    // The original ADTS frames, header included, are what the reader must rebuild.
    size_t off = 0;
    for (auto& w : want_) {
      if (!w.audio) continue;
      size_t len = (size_t(aac[off + 3] & 3) << 11) | (size_t(aac[off + 4]) << 3) | (aac[off + 5] >> 5);
      w.expect.assign(aac.begin() + long(off), aac.begin() + long(off + len));
      off += len;
    }
  }

  std::vector<Written> readAll(qx_mp4_handle h, int* end) {
    std::vector<Written> got;
    Bytes buf(1 << 20);
    for (;;) {
      int type = -1;
      uint32_t ts = 0;
      int n = qx_mp4_read(h, &type, buf.data(), int(buf.size()), &ts);
      if (n <= 0) {
        *end = n;
        return got;
      }
      got.push_back({type == QX_MP4_FRAME_AUDIO, type == QX_MP4_FRAME_KEY, ts, Bytes(buf.begin(), buf.begin() + n)});
    }
  }

  mp4test::ScratchDir dir_;
  std::string path_;
  std::vector<Written> want_;
};

TEST_P(OwnFiles, EveryFrameComesBackInTimeOrder) {
  qx_mp4_handle h = qx_mp4_open(path_.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
  ASSERT_NE(h, nullptr);
  qx_mp4_info info{};
  ASSERT_EQ(qx_mp4_get_info(h, &info), 0);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 240u);
  EXPECT_EQ(info.has_audio, 1u);
  EXPECT_EQ(info.aac_profile, 1u);
  EXPECT_EQ(info.sampling_frequency_index, 4u);
  EXPECT_EQ(info.channels, 2u);
  int end = 1;
  std::vector<Written> got = readAll(h, &end);
  EXPECT_EQ(end, 0);
  qx_mp4_close(h);

  std::vector<const Written*> wv, wa, gv, ga;
  for (const auto& w : want_) (w.audio ? wa : wv).push_back(&w);
  for (const auto& g : got) (g.audio ? ga : gv).push_back(&g);
  ASSERT_EQ(gv.size(), wv.size());
  ASSERT_EQ(ga.size(), wa.size());
  for (size_t i = 0; i < wv.size(); ++i) {
    SCOPED_TRACE("video " + std::to_string(i));
    EXPECT_EQ(gv[i]->key, wv[i]->key);
    EXPECT_EQ(gv[i]->ms, wv[i]->ms);
    ASSERT_EQ(gv[i]->expect, wv[i]->expect);
  }
  for (size_t i = 0; i < wa.size(); ++i) {
    SCOPED_TRACE("audio " + std::to_string(i));
    EXPECT_NEAR(double(ga[i]->ms), double(wa[i]->ms), 1.0);
    ASSERT_EQ(ga[i]->expect, wa[i]->expect);
  }
  // Always the earlier of the two streams' next frames: times never go back.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].ms, got[i].ms) << "frame " << i;
}

TEST_P(OwnFiles, SeekLandsOnTheNextFragment) {
  qx_mp4_handle h = qx_mp4_open(path_.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
  ASSERT_NE(h, nullptr);
  int end = 1;
  std::vector<Written> all = readAll(h, &end);
  std::vector<uint32_t> video, keys;
  for (const auto& g : all)
    if (!g.audio) {
      video.push_back(g.ms);
      if (g.key) keys.push_back(g.ms);
    }
  ASSERT_GE(keys.size(), 4u);
  for (uint32_t target : {0u, 1500u, keys[2], keys[2] + 1, keys[3] - 1}) {
    SCOPED_TRACE(target);
    // The first key frame at or after the last frame starting at or before the target.
    uint32_t before = 0;
    for (uint32_t t : video)
      if (t <= target) before = t;
    uint32_t expected = 0;
    for (uint32_t k : keys)
      if (k >= before) {
        expected = k;
        break;
      }
    ASSERT_EQ(qx_mp4_seek_ms(h, target), int(target));
    std::vector<Written> got = readAll(h, &end);
    const Written* v = nullptr;
    for (const auto& g : got)
      if (!g.audio) {
        v = &g;
        break;
      }
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->key);
    EXPECT_EQ(v->ms, expected);
    // The audio resumes with the video, not a group later.
    for (const auto& g : got)
      if (g.audio) {
        EXPECT_LE(g.ms, v->ms);
        EXPECT_GT(g.ms + 24, v->ms);
        break;
      }
  }
  qx_mp4_close(h);
}

TEST_P(OwnFiles, CutInTheLastFragmentKeepsTheOthers) {
  Bytes file = mp4test::readFile(path_);
  std::vector<mp4test::Box> top = mp4test::boxes(file, 0, file.size());
  size_t lastMdat = 0, fragments = 0;
  for (size_t i = 0; i < top.size(); ++i)
    if (top[i].type == "mdat") lastMdat = i, ++fragments;
  ASSERT_GE(fragments, 3u);
  std::string cut = dir_.file("cut.mp4");
  mp4test::writeFile(cut, Bytes(file.begin(), file.begin() + long(top[lastMdat].offset + top[lastMdat].size / 2)));
  qx_mp4_handle h = qx_mp4_open(cut.c_str(), 0, 0, 0, 0, 0, 0, QX_FLAG_RD, 0);
  ASSERT_NE(h, nullptr);
  int end = 1;
  std::vector<Written> got = readAll(h, &end);
  qx_mp4_close(h);
  EXPECT_EQ(end, 0);
  // Key frames 0, 1, 2 s, ...: all groups before the cut one come back whole.
  size_t keys = 0, videos = 0;
  for (const auto& g : got)
    if (!g.audio) keys += g.key, ++videos;
  EXPECT_GE(keys, fragments - 1);
  EXPECT_GE(videos, (fragments - 1) * 25);
  size_t v = 0;
  for (const auto& g : got) {
    if (g.audio) continue;
    while (v < want_.size() && want_[v].audio) ++v;
    ASSERT_LT(v, want_.size());
    ASSERT_EQ(g.expect, want_[v].expect);
    ++v;
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, OwnFiles,
                         ::testing::Values(Clip{"Copying", QX_FLAG_WR_COPY, "-g 25 -bf 0"},
                                           Clip{"SlicesSplit", QX_FLAG_WR_COPY | QX_FLAG_SPLIT_SLICES,
                                                "-g 25 -bf 0 -x264-params slices=3"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
