// Writer behaviour on hand-made access units: layout, output schedule,
// argument checks, slices, start codes, failures and the callback output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Mp4Log.h"
#include "Mp4TestMedia.h"
#include "qx_mp4.h"

using Bytes = std::vector<uint8_t>;
using mp4test::be32;
using mp4test::be64;
using mp4test::Box;
using mp4test::findBox;

namespace {

// Baseline 1280x720 SPS (header byte on) and a PPS.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1F, 0xDA, 0x01, 0x40, 0x16, 0xE8};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

Bytes sc4() { return {0, 0, 0, 1}; }
Bytes sc3() { return {0, 0, 1}; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A slice NAL of n bytes whose payload never forms a start code. A non-IDR
// slice says it is a P slice (first_mb_in_slice 0, slice_type 0): the writer
// reads the type to tell B-frames apart.
Bytes slice(uint8_t header, size_t n, uint8_t seed) {
  Bytes b(n);
  b[0] = header;
  for (size_t i = 1; i < n; ++i) b[i] = uint8_t(0x80 | ((seed + i) & 0x7F));
  if ((header & 0x1F) == 1 && n > 1) b[1] = uint8_t(0xC0 | ((seed + 1) & 0x3F));
  return b;
}

Bytes idrUnit(uint8_t seed = 1, size_t n = 40) { return cat({sc4(), kSps, sc4(), kPps, sc4(), slice(0x65, n, seed)}); }
Bytes pUnit(uint8_t seed = 2, size_t n = 30) { return cat({sc4(), slice(0x41, n, seed)}); }

struct Capture {
  std::vector<std::string> lines;
  Capture() {
    qx::mp4::setMessageSink([this](const std::string& t) { lines.push_back(t); });
  }
  ~Capture() { qx::mp4::setMessageSink({}); }
  bool saw(const std::string& t) const {
    for (auto& l : lines)
      if (l.find(t) != std::string::npos) return true;
    return false;
  }
};

class WriterTest : public ::testing::Test {
 protected:
  mp4test::ScratchDir dir;
  Capture capture;
  std::string path = dir.file("out.mp4");

  qx_mp4_handle open(uint32_t flags = QX_FLAG_WR_COPY, bool audio = false) {
    return qx_mp4_open(path.c_str(), 640, 480, 25, 1, 8, 1, flags, audio ? 1 : 0);
  }
  Bytes bytes() const { return mp4test::readFile(path); }
};

// Sequence numbers and per-fragment sample counts of a written file.
struct FragmentInfo {
  uint32_t sequence;
  uint32_t videoSamples;
  uint32_t audioSamples;
  uint64_t base;
  size_t moofOffset;
  uint64_t moofSize;
  std::vector<uint32_t> durations, sizes;
  uint32_t audioDataOffset = 0;
  uint32_t firstFlags = 0;
};

std::vector<FragmentInfo> fragments(const Bytes& f) {
  std::vector<FragmentInfo> out;
  for (const Box& b : mp4test::boxes(f, 0, f.size())) {
    if (b.type != "moof") continue;
    FragmentInfo fi{};
    fi.moofOffset = b.offset;
    fi.moofSize = b.size;
    Box x;
    size_t end = b.offset + size_t(b.size);
    if (findBox(f, "mfhd", &x, b.offset + 8, end)) fi.sequence = be32(f, x.offset + 12);
    bool firstTraf = true;
    for (const Box& t : mp4test::boxes(f, b.offset + 8, end)) {
      if (t.type != "traf") continue;
      Box tfhd, trun;
      size_t tend = t.offset + size_t(t.size);
      if (!findBox(f, "tfhd", &tfhd, t.offset + 8, tend) || !findBox(f, "trun", &trun, t.offset + 8, tend)) continue;
      uint32_t count = be32(f, trun.offset + 12);
      if (firstTraf) {
        fi.base = be64(f, tfhd.offset + 16);
        fi.videoSamples = count;
        fi.firstFlags = be32(f, trun.offset + 16);
        for (uint32_t i = 0; i < count; ++i) {
          fi.durations.push_back(be32(f, trun.offset + 20 + 8 * i));
          fi.sizes.push_back(be32(f, trun.offset + 24 + 8 * i));
        }
      } else {
        fi.audioSamples = count;
        fi.audioDataOffset = be32(f, trun.offset + 16);
        EXPECT_EQ(be64(f, tfhd.offset + 16), fi.base);
      }
      firstTraf = false;
    }
    out.push_back(fi);
  }
  return out;
}

}  // namespace

TEST_F(WriterTest, InitSegmentLayoutAndPatchedDurations) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "audio" : "video only");
    qx_mp4_handle h = open(QX_FLAG_WR_COPY, audio);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), 1000), 0);
    Bytes f = bytes();
    size_t s = kSps.size(), p = kPps.size();
    // The video mdhd is the 64-bit form (12 bytes more than the 32-bit one).
    ASSERT_EQ(f.size(), (audio ? 1110u : 646u) + s + p);
    Box box;
    ASSERT_TRUE(findBox(f, "ftyp", &box));
    EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 32),
              (Bytes{'m', 'p', '4', '2', 0,   0,   0,   1,   'm', 'p', '4', '1',
                     'i', 's', 'o', '6', 'a', 'v', 'c', '1', 'd', 'a', 's', 'h'}));
    ASSERT_TRUE(findBox(f, "moov/trak/mdia/mdhd", &box));
    EXPECT_EQ(box.offset, 256u);
    EXPECT_EQ(f[box.offset + 8], 1);               // version 1
    EXPECT_EQ(be32(f, box.offset + 28), 150000u);  // timescale
    ASSERT_TRUE(findBox(f, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC", &box));
    EXPECT_EQ(box.size, 19 + s + p);
    EXPECT_EQ(Bytes(f.begin() + long(box.offset + 16), f.begin() + long(box.offset + 16 + s)), kSps);
    ASSERT_TRUE(findBox(f, "moov/trak/tkhd", &box));
    EXPECT_EQ(be32(f, box.offset + 84), 1280u << 16);  // from the SPS, not the 640 given at open
    EXPECT_EQ(be32(f, box.offset + 88), 720u << 16);
    if (audio) {
      ASSERT_TRUE(findBox(f, "moov/mvex", &box));
      EXPECT_EQ(box.size, 72u);
      ASSERT_TRUE(findBox(f, "moov/trak/mdia/minf/stbl/stsd/mp4a/esds", &box));
      EXPECT_EQ(box.size, 39u);
      EXPECT_EQ(f[box.offset + 34], 0x14);  // AudioSpecificConfig LC, 16 kHz, mono
      EXPECT_EQ(f[box.offset + 35], 0x08);
    }
    qx_mp4_info info{};
    ASSERT_EQ(qx_mp4_get_info(h, &info), 0);
    EXPECT_EQ(info.width, 1280u);
    EXPECT_EQ(info.first_timestamp, 1000u);

    // Two more frames, a second group of three, close.
    for (uint32_t t : {1040u, 1080u}) ASSERT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), t), 0);
    if (audio) {
      Bytes aac(20, 0x21);
      ASSERT_EQ(qx_mp4_write(h, 2, aac.data(), int(aac.size()), 1090), 0);
    }
    ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), 1120), 0);
    for (uint32_t t : {1160u, 1200u}) ASSERT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), t), 0);
    ASSERT_EQ(qx_mp4_close(h), 0);

    f = bytes();
    auto frs = fragments(f);
    ASSERT_EQ(frs.size(), 2u);
    EXPECT_EQ(frs[0].sequence, 3u);
    EXPECT_EQ(frs[1].sequence, 4u);
    EXPECT_EQ(frs[0].videoSamples, 3u);
    // Each sample lasts until the next frame.
    EXPECT_EQ(frs[0].durations, (std::vector<uint32_t>{6000, 6000, 6000}));
    // The stored IDR sample is the slice alone: parameter sets stay in avcC.
    EXPECT_EQ(frs[0].sizes[0], 44u);
    for (auto& fr : frs) {
      EXPECT_EQ(fr.base, fr.moofOffset + fr.moofSize + 8);
      EXPECT_EQ(fr.moofSize, (audio ? 132u : 76u) + 8 * fr.videoSamples + 4 * fr.audioSamples);
      uint64_t video = 0;
      for (auto sz : fr.sizes) video += sz;
      if (audio) {
        EXPECT_EQ(fr.audioDataOffset, video);
      }
    }
    if (audio) {
      EXPECT_EQ(frs[0].audioSamples, 1u);
      EXPECT_EQ(frs[1].audioSamples, 0u);  // traf present, empty
    }
    // Durations patched to the end of the last frame (the last interval
    // seen stands in for the one after it): 240 ms.
    EXPECT_EQ(frs[1].durations, (std::vector<uint32_t>{6000, 6000, 6000}));
    EXPECT_EQ(be32(f, 64), 240u);
    EXPECT_EQ(be64(f, 288), 240u * 150);
    ::remove(path.c_str());
  }
}

TEST_F(WriterTest, NothingWrittenWithoutKeyFrame) {
  qx_mp4_handle h = open(QX_FLAG_WR_COPY, true);
  ASSERT_NE(h, nullptr);
  Bytes aac(10, 1);
  EXPECT_EQ(qx_mp4_write(h, 2, aac.data(), int(aac.size()), 10), 0);  // dropped before the init segment
  // An IDR before both parameter sets is dropped.
  Bytes bare = cat({sc4(), kPps, sc4(), slice(0x65, 20, 3)});
  EXPECT_EQ(qx_mp4_write(h, 0, bare.data(), int(bare.size()), 20), 0);
  Bytes ps = cat({sc4(), kSps, sc4(), kPps, pUnit()});
  EXPECT_EQ(qx_mp4_write(h, 1, ps.data(), int(ps.size()), 30), 0);
  ASSERT_EQ(qx_mp4_close(h), 0);
  EXPECT_EQ(bytes().size(), 0u);
}

TEST_F(WriterTest, ArgumentsRefused) {
  for (uint32_t flags : {3u, 5u, 0x10003u, 0u, 11u}) {
    EXPECT_EQ(open(flags), nullptr);
    EXPECT_TRUE(capture.saw("error flag:" + std::to_string(int(flags)))) << flags;
  }
  qx_mp4_handle h = open();
  ASSERT_NE(h, nullptr);
  Bytes u = idrUnit();
  struct Case {
    int type;
    const uint8_t* data;
    int size;
    uint32_t ts;
    const char* message;
  } cases[] = {
      {1, u.data(), 0x200000, 10, "invalid param data:"},
      {1, u.data(), int(u.size()), 0, "invalid param data:"},
      {1, u.data(), int(u.size()), 0x80000000u, "invalid param data:"},
      {1, nullptr, 10, 10, "invalid param data:"},
      {2, u.data(), 0, 10, "invalid param data:"},
      {2, u.data(), -5, 10, "invalid param data:"},
      {1, u.data(), 0, 10, "qx_mp4_process_nalu error"},
      {3, u.data(), int(u.size()), 10, "error frametype:3"},
      {1, kSps.data(), int(kSps.size()), 10, "qx_avc_startswith_annexb invalid :0"},
  };
  for (const auto& c : cases) {
    capture.lines.clear();
    EXPECT_EQ(qx_mp4_write(h, c.type, c.data, c.size, c.ts), -1) << c.message;
    EXPECT_TRUE(capture.saw(c.message)) << c.message;
  }
  // A unit that ends after its parameter sets, and a data-partition NAL.
  Bytes psOnly = cat({sc4(), kSps, sc4(), kPps});
  EXPECT_EQ(qx_mp4_write(h, 1, psOnly.data(), int(psOnly.size()), 10), -1);
  Bytes part = cat({sc4(), slice(0x42, 10, 1)});
  EXPECT_EQ(qx_mp4_write(h, 1, part.data(), int(part.size()), 10), -1);

  EXPECT_EQ(qx_mp4_write(nullptr, 1, u.data(), int(u.size()), 10), -1);
  EXPECT_EQ(qx_mp4_seek_ms(h, 0), -1);
  EXPECT_TRUE(capture.saw("did not support seek for write"));
  int type;
  uint32_t ts;
  uint8_t buf[16];
  EXPECT_EQ(qx_mp4_read(h, &type, buf, sizeof buf, &ts), -1);
  qx_mp4_callback_block block{};
  EXPECT_EQ(qx_mp4_set_callback(h, nullptr, &block), -1);
  EXPECT_TRUE(capture.saw("flag must be QX_FLAG_WR_BUF,cur flag is: 8"));
  qx_mp4_info info{};
  EXPECT_EQ(qx_mp4_get_info(h, &info), 0);
  EXPECT_EQ(info.mode, 8u);
  EXPECT_EQ(qx_mp4_get_info(nullptr, &info), -1);
  EXPECT_EQ(qx_mp4_close(h), 0);
  EXPECT_EQ(qx_mp4_close(nullptr), -1);
  EXPECT_TRUE(capture.saw("handle error :"));
}

TEST_F(WriterTest, CreatedWithOrdinaryPermissionsAndTruncated) {
  mode_t old = umask(022);
  mp4test::writeFile(path, Bytes(100000, 0xEE));
  ::chmod(path.c_str(), 0600);
  qx_mp4_handle h = open();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qx_mp4_close(h), 0);
  EXPECT_EQ(bytes().size(), 0u);  // the old, longer contents are gone
  ::remove(path.c_str());
  h = open();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(qx_mp4_close(h), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  umask(077);
  ::remove(path.c_str());
  h = open();
  ASSERT_EQ(qx_mp4_close(h), 0);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  umask(old);

  EXPECT_EQ(qx_mp4_open(dir.file("no/such/dir.mp4").c_str(), 1, 1, 25, 1, 8, 1, QX_FLAG_WR_COPY, 0), nullptr);
  EXPECT_TRUE(capture.saw("for write error"));
}

TEST_F(WriterTest, LongPathOpenedWholeAndCutOnlyInInfo) {
  std::string deep = dir.path();
  while (deep.size() < 200) {
    deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
    ::mkdir(deep.c_str(), 0755);
  }
  std::string longPath = deep + "/recording.mp4";
  qx_mp4_handle h = qx_mp4_open(longPath.c_str(), 1, 1, 25, 1, 8, 1, QX_FLAG_WR_COPY, 0);
  ASSERT_NE(h, nullptr);
  qx_mp4_info info{};
  qx_mp4_get_info(h, &info);
  EXPECT_EQ(std::string(info.path), longPath.substr(0, 127));
  ASSERT_EQ(qx_mp4_close(h), 0);
  struct stat st {};
  EXPECT_EQ(::stat(longPath.c_str(), &st), 0);
}

// Parameter sets and slices behind 3-byte start codes, extra zero bytes, more
// than four slices, a delimiter in front: each NAL unit is stored with its
// own length, none lost, with or without the splitting flag.
TEST_F(WriterTest, StartCodesAndSlicesStoredWhole) {
  for (uint32_t flags : {uint32_t(QX_FLAG_WR_COPY), uint32_t(QX_FLAG_WR_COPY | QX_FLAG_SPLIT_SLICES),
                         uint32_t(QX_FLAG_WR), uint32_t(QX_FLAG_WR | QX_FLAG_SPLIT_SLICES)}) {
    SCOPED_TRACE(flags);
    std::vector<Bytes> slices;
    for (int i = 0; i < 6; ++i) slices.push_back(slice(i == 0 ? 0x65 : 0x65, size_t(20 + i), uint8_t(i)));
    Bytes idr = cat({{0, 0, 0, 1, 0x09, 0xF0},
                     sc3(),
                     kSps,
                     sc3(),
                     kPps,
                     sc3(),
                     slices[0],
                     sc4(),
                     slices[1],
                     sc3(),
                     slices[2],
                     {0, 0, 0, 0, 1},
                     slices[3],
                     sc3(),
                     slices[4],
                     {0, 0},
                     sc3(),
                     slices[5]});
    Bytes p = cat({sc3(), slice(0x41, 25, 9), sc3(), slice(0x41, 26, 10)});
    qx_mp4_handle h = open(flags);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qx_mp4_write(h, 0, idr.data(), int(idr.size()), 40), 0);
    ASSERT_EQ(qx_mp4_write(h, 1, p.data(), int(p.size()), 80), 0);
    ASSERT_EQ(qx_mp4_close(h), 0);
    Bytes f = bytes();
    Box avcc;
    ASSERT_TRUE(findBox(f, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC", &avcc));
    EXPECT_EQ(Bytes(f.begin() + long(avcc.offset + 16), f.begin() + long(avcc.offset + 16 + kSps.size())), kSps);
    EXPECT_EQ(f[avcc.offset + 9], 0x42);  // profile from the SPS byte, not a byte later
    auto frs = fragments(f);
    ASSERT_EQ(frs.size(), 1u);
    ASSERT_EQ(frs[0].videoSamples, 2u);
    // The mdat payload: every slice behind its length, in order.
    size_t at = size_t(frs[0].base);
    for (const Bytes& s : slices) {
      ASSERT_EQ(be32(f, at), s.size());
      EXPECT_EQ(Bytes(f.begin() + long(at + 4), f.begin() + long(at + 4 + s.size())), s);
      at += 4 + s.size();
    }
    EXPECT_EQ(frs[0].sizes[0], at - frs[0].base);
    EXPECT_EQ(frs[0].sizes[1], 4u + 25 + 4 + 26);
    ::remove(path.c_str());
  }
}

TEST_F(WriterTest, RepeatedAndBackwardTimeStamps) {
  qx_mp4_handle h = open();
  ASSERT_NE(h, nullptr);
  const uint32_t ts[] = {1000, 1040, 1040, 500, 540};
  ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), ts[0]), 0);
  for (int i = 1; i < 5; ++i) ASSERT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), ts[i]), 0);
  ASSERT_EQ(qx_mp4_close(h), 0);
  Bytes f = bytes();
  auto frs = fragments(f);
  ASSERT_EQ(frs.size(), 1u);
  // Same stamp: 25 ms; a clock stepping back does not wrap to ~49 days.
  EXPECT_EQ(frs[0].durations, (std::vector<uint32_t>{6000, 3750, 3750, 6000, 6000}));
  EXPECT_EQ(be32(f, 64), 170u);  // 40 + 25 + 25 + 40 + 40
}

TEST_F(WriterTest, LongGroupsAndFullTablesWithAudio) {
  qx_mp4_handle h = open(QX_FLAG_WR_COPY, true);
  ASSERT_NE(h, nullptr);
  Bytes aac(12, 0x33);
  uint32_t t = 40;
  ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), t), 0);
  // 700 frames in one group, with three audio frames per video frame.
  for (int i = 1; i < 700; ++i) {
    for (int a = 0; a < 3; ++a) ASSERT_EQ(qx_mp4_write(h, 2, aac.data(), int(aac.size()), t + 10 * uint32_t(a)), 0);
    t += 40;
    ASSERT_EQ(qx_mp4_write(h, 1, pUnit(uint8_t(i)).data(), int(pUnit().size()), t), 0);
  }
  ASSERT_EQ(qx_mp4_close(h), 0);
  auto frs = fragments(bytes());
  ASSERT_GE(frs.size(), 3u);
  uint32_t video = 0, audio = 0;
  for (size_t i = 0; i < frs.size(); ++i) {
    EXPECT_EQ(frs[i].sequence, 3u + i);
    EXPECT_LE(frs[i].videoSamples, 256u);
    EXPECT_LE(frs[i].audioSamples, 512u);
    EXPECT_EQ(frs[i].firstFlags, i == 0 ? 0u : 0x00010000u);  // later cuts start with a non-key frame
    video += frs[i].videoSamples;
    audio += frs[i].audioSamples;
  }
  EXPECT_EQ(video, 700u);
  EXPECT_EQ(audio, 699u * 3);

  // Two audio frames per picture fill both tables at once: a header larger
  // than a 4 KiB buffer, written whole.
  ::remove(path.c_str());
  h = open(QX_FLAG_WR_COPY, true);
  ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), 40), 0);
  t = 40;
  for (int i = 1; i < 300; ++i) {
    for (int a = 0; a < 2; ++a) ASSERT_EQ(qx_mp4_write(h, 2, aac.data(), int(aac.size()), t), 0);
    t += 40;
    ASSERT_EQ(qx_mp4_write(h, 1, pUnit(uint8_t(i)).data(), int(pUnit().size()), t), 0);
  }
  ASSERT_EQ(qx_mp4_close(h), 0);
  frs = fragments(bytes());
  ASSERT_EQ(frs.size(), 2u);
  EXPECT_EQ(frs[0].videoSamples, 256u);
  EXPECT_EQ(frs[0].audioSamples, 512u);
  EXPECT_EQ(frs[0].moofSize, 132u + 8 * 256 + 4 * 512);
  EXPECT_EQ(frs[0].audioDataOffset, 44u + 255 * 34);
}

namespace {

struct CallbackSink {
  Bytes data;
  uint8_t chunk[1000];
  int failAfter = -1;  // calls before the callback refuses
  int calls = 0;
};

int collect(qx_mp4_callback_block* block) {
  CallbackSink* sink;
  std::memcpy(&sink, block->user, sizeof sink);
  if (sink->failAfter >= 0 && sink->calls >= sink->failAfter) return 7;
  ++sink->calls;
  sink->data.insert(sink->data.end(), block->buffer, block->buffer + block->length);
  block->length = sizeof sink->chunk;
  return 0;
}

qx_mp4_callback_block blockFor(CallbackSink* sink) {
  qx_mp4_callback_block b{};
  b.buffer = sink->chunk;
  b.length = sizeof sink->chunk;
  std::memcpy(b.user, &sink, sizeof sink);
  return b;
}

}  // namespace

TEST_F(WriterTest, CallbackOutputEqualsFileExceptDurations) {
  // The callback mode keeps the caller's buffers, so they live to the end.
  std::vector<Bytes> keep;
  keep.reserve(64);
  auto feed = [&keep](qx_mp4_handle h) {
    const Bytes& aac = keep.emplace_back(300, 0x44);
    uint32_t t = 40;
    for (int g = 0; g < 3; ++g) {
      const Bytes& idr = keep.emplace_back(idrUnit(uint8_t(g), 3000));
      ASSERT_EQ(qx_mp4_write(h, 0, idr.data(), int(idr.size()), t), 0);
      for (int i = 0; i < 5; ++i) {
        t += 40;
        ASSERT_EQ(qx_mp4_write(h, 2, aac.data(), int(aac.size()), t), 0);
        const Bytes& p = keep.emplace_back(pUnit(uint8_t(i), 1500));
        ASSERT_EQ(qx_mp4_write(h, 1, p.data(), int(p.size()), t), 0);
      }
      t += 40;
    }
  };
  qx_mp4_handle f = open(QX_FLAG_WR_COPY, true);
  feed(f);
  ASSERT_EQ(qx_mp4_close(f), 0);

  CallbackSink sink;
  qx_mp4_handle b = qx_mp4_open(nullptr, 640, 480, 25, 1, 8, 1, QX_FLAG_WR_BUF, 1);
  ASSERT_NE(b, nullptr);
  qx_mp4_callback_block block = blockFor(&sink);
  ASSERT_EQ(qx_mp4_set_callback(b, collect, &block), 0);
  feed(b);
  ASSERT_EQ(qx_mp4_close(b), 0);

  Bytes file = bytes();
  ASSERT_EQ(sink.data.size(), file.size());
  // Callback output is never patched: the duration fields stay 0 there.
  for (size_t off : {size_t(64), size_t(288), size_t(292)})
    for (int i = 0; i < 4; ++i) file[off + size_t(i)] = 0;
  // Creation times may differ by a second.
  for (size_t i = 20 + 32; i < 28 + 32; ++i) file[i] = sink.data[i];
  EXPECT_TRUE(file == sink.data);
}

TEST_F(WriterTest, CallbackRefusalFailsTheWrite) {
  const Bytes idr = idrUnit(), p = pUnit();  // kept by the writer in this mode
  CallbackSink sink;
  sink.failAfter = 3;
  qx_mp4_handle b = qx_mp4_open(nullptr, 640, 480, 25, 1, 8, 1, QX_FLAG_WR_BUF, 0);
  qx_mp4_callback_block block = blockFor(&sink);
  ASSERT_EQ(qx_mp4_set_callback(b, collect, &block), 0);
  ASSERT_EQ(qx_mp4_write(b, 0, idr.data(), int(idr.size()), 40), 0);
  ASSERT_EQ(qx_mp4_write(b, 1, p.data(), int(p.size()), 80), 0);
  // The second key frame puts out the first fragment: the callback refuses.
  EXPECT_EQ(qx_mp4_write(b, 0, idr.data(), int(idr.size()), 120), -1);
  EXPECT_TRUE(capture.saw("qx_mp4_proc_callback"));
  EXPECT_EQ(qx_mp4_write(b, 1, p.data(), int(p.size()), 160), -1);
  EXPECT_EQ(qx_mp4_close(b), -1);

  // Without a callback every output fails.
  qx_mp4_handle none = qx_mp4_open(nullptr, 640, 480, 25, 1, 8, 1, QX_FLAG_WR_BUF, 0);
  EXPECT_EQ(qx_mp4_write(none, 0, idr.data(), int(idr.size()), 40), -1);
  EXPECT_EQ(qx_mp4_close(none), -1);
}

TEST_F(WriterTest, DiskFullIsReported) {
  qx_mp4_handle h = qx_mp4_open("/dev/full", 640, 480, 25, 1, 8, 1, QX_FLAG_WR_COPY, 0);
  if (h == nullptr) GTEST_SKIP() << "/dev/full not available";
  EXPECT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), 40), -1);
  EXPECT_TRUE(capture.saw("do write len:"));
  EXPECT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), 80), -1);
  EXPECT_EQ(qx_mp4_close(h), -1);
}

// A file size limit stands in for a full disk in the middle of a recording:
// the failing write says so, and the file is cut back to whole fragments.
TEST_F(WriterTest, WriteFailureKeepsCompleteFragments) {
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  lim.rlim_cur = 60000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);

  qx_mp4_handle h = open();
  ASSERT_NE(h, nullptr);
  int firstFailure = -1;
  uint32_t t = 40;
  for (int i = 0; i < 200 && firstFailure < 0; ++i) {
    Bytes u = i % 10 == 0 ? idrUnit(uint8_t(i), 2000) : pUnit(uint8_t(i), 1000);
    if (qx_mp4_write(h, i % 10 == 0 ? 0 : 1, u.data(), int(u.size()), t) != 0) firstFailure = i;
    t += 40;
  }
  EXPECT_GT(firstFailure, 0);
  EXPECT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), t), -1);
  EXPECT_EQ(qx_mp4_close(h), -1);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  Bytes f = bytes();
  auto frs = fragments(f);
  ASSERT_FALSE(frs.empty());
  // Ends exactly after the last complete fragment.
  const auto& last = frs.back();
  uint64_t end = last.base;
  for (auto s : last.sizes) end += s;
  EXPECT_EQ(f.size(), end);
  for (size_t i = 0; i < frs.size(); ++i) EXPECT_EQ(frs[i].videoSamples, 10u);
}

TEST_F(WriterTest, BoxVersionOneLeavesDurationsAlone) {
  qx_mp4_set_box_version(1);
  EXPECT_EQ(qx_mp4_get_box_version(), 1);
  qx_mp4_handle h = open();
  ASSERT_EQ(qx_mp4_write(h, 0, idrUnit().data(), int(idrUnit().size()), 40), 0);
  ASSERT_EQ(qx_mp4_write(h, 1, pUnit().data(), int(pUnit().size()), 80), 0);
  ASSERT_EQ(qx_mp4_close(h), 0);
  qx_mp4_set_box_version(0);
  Bytes f = bytes();
  Box mvhd, tkhd;
  ASSERT_TRUE(findBox(f, "moov/mvhd", &mvhd));
  ASSERT_TRUE(findBox(f, "moov/trak/tkhd", &tkhd));
  EXPECT_EQ(mvhd.size, 120u);
  EXPECT_EQ(tkhd.size, 104u);
  EXPECT_EQ(f[mvhd.offset + 8], 1);
  EXPECT_EQ(be64(f, mvhd.offset + 32), 0u);  // duration never patched
  EXPECT_EQ(fragments(f).size(), 1u);
}

namespace {

// Follows the callback stream and checks every moof's base offset against
// the bytes handed over before it.
struct PositionCheck {
  uint8_t chunk[4 << 20];
  uint64_t pos = 0;
  uint64_t maxBase = 0;
  int moofs = 0;
  int wrongBases = 0;
};

int followPositions(qx_mp4_callback_block* block) {
  PositionCheck* pc;
  std::memcpy(&pc, block->user, sizeof pc);
  const uint8_t* b = block->buffer;
  if (block->length >= 56 && std::memcmp(b + 4, "moof", 4) == 0) {
    uint32_t moofSize = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    uint64_t base = 0;
    for (int i = 0; i < 8; ++i) base = (base << 8) | b[48 + i];
    if (base != pc->pos + moofSize + 8) ++pc->wrongBases;
    pc->maxBase = std::max(pc->maxBase, base);
    ++pc->moofs;
  }
  pc->pos += block->length;
  block->length = sizeof pc->chunk;
  return 0;
}

}  // namespace

// Past 4 GiB of output every fragment still points at its own data.
TEST(WriterLargeOutput, OffsetsPastFourGiB) {
  auto pc = std::make_unique<PositionCheck>();
  qx_mp4_handle h = qx_mp4_open(nullptr, 640, 480, 25, 1, 8, 1, QX_FLAG_WR_BUF, 0);
  ASSERT_NE(h, nullptr);
  qx_mp4_callback_block block{};
  block.buffer = pc->chunk;
  block.length = sizeof pc->chunk;
  PositionCheck* raw = pc.get();
  std::memcpy(block.user, &raw, sizeof raw);
  ASSERT_EQ(qx_mp4_set_callback(h, followPositions, &block), 0);
  // One key frame just under the size limit, written again and again: each
  // becomes a fragment of its own.
  const Bytes frame = cat({sc4(), kSps, sc4(), kPps, sc4(), slice(0x65, 0x200000 - 64, 5)});
  const int frames = 2100;
  for (int i = 0; i < frames; ++i)
    ASSERT_EQ(qx_mp4_write(h, 0, frame.data(), int(frame.size()), uint32_t(40 + 40 * i)), 0) << i;
  ASSERT_EQ(qx_mp4_close(h), 0);
  EXPECT_EQ(pc->moofs, frames);
  EXPECT_EQ(pc->wrongBases, 0);
  EXPECT_GT(pc->maxBase, 0x100000000ull);
  EXPECT_GT(pc->pos, uint64_t(frames) * (0x200000 - 64));
}

// The callback sees every output as it happens: a group's moof and first
// sample at the next key frame, then one sample per frame.
TEST_F(WriterTest, OutputRunsOneGroupLate) {
  const Bytes idr = idrUnit(), p = pUnit();
  CallbackSink sink;
  qx_mp4_handle h = qx_mp4_open(nullptr, 640, 480, 25, 1, 8, 1, QX_FLAG_WR_BUF, 0);
  qx_mp4_callback_block block = blockFor(&sink);
  ASSERT_EQ(qx_mp4_set_callback(h, collect, &block), 0);
  ASSERT_EQ(qx_mp4_write(h, 0, idr.data(), int(idr.size()), 40), 0);
  size_t init = sink.data.size();
  EXPECT_EQ(init, 646 + kSps.size() + kPps.size());
  ASSERT_EQ(qx_mp4_write(h, 1, p.data(), int(p.size()), 80), 0);
  ASSERT_EQ(qx_mp4_write(h, 1, p.data(), int(p.size()), 120), 0);
  EXPECT_EQ(sink.data.size(), init);  // the first group is still held
  ASSERT_EQ(qx_mp4_write(h, 0, idr.data(), int(idr.size()), 160), 0);
  // moof of group 1 (3 samples), mdat header and its first sample.
  EXPECT_EQ(sink.data.size(), init + 76 + 24 + 8 + 44);
  ASSERT_EQ(qx_mp4_write(h, 1, p.data(), int(p.size()), 200), 0);
  EXPECT_EQ(sink.data.size(), init + 76 + 24 + 8 + 44 + 34);
  ASSERT_EQ(qx_mp4_close(h), 0);
  mp4test::writeFile(path, sink.data);
  auto frs = fragments(sink.data);
  ASSERT_EQ(frs.size(), 2u);
  EXPECT_EQ(frs[1].videoSamples, 2u);
}
