// The reader on files built byte by byte: frames and order, seeking, the
// buffer contract, and damaged or hostile boxes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

#include "Mp4Reader.h"
#include "Mp4ReaderTestFile.h"

using namespace mp4test;
using qx::mp4::Mp4Reader;

namespace {

// The file lives in an anonymous memory file; the reader only needs a descriptor.
class MemFile {
 public:
  explicit MemFile(const Bytes& data) {
    // Creation failure leaves fd_ at -1, which the write and the destructor both check. The write
    // leaves the file position at the end of the data, and nothing here rewinds it.
    fd_ = ::memfd_create("mp4-reader-test", 0);
    if (fd_ >= 0 && !data.empty()) {
      ssize_t w = ::write(fd_, data.data(), data.size());
      (void)w;
    }
  }
  // This object owns the descriptor, so a copy would close it twice. The tests declare it ahead of
  // the reader; locals are destroyed in reverse order, so the file stays open for as long as the
  // reader exists.
  ~MemFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// One frame as handed out, with its own copy of the bytes: type 0 is a key video frame, 1 another
// video frame and 2 audio.
struct Out {
  int type;
  uint32_t ts;
  Bytes data;
};

// Reads until the end; stops at the first error and reports it.
int readAll(Mp4Reader& r, std::vector<Out>& out, size_t limit = 100000) {
  Bytes buf(1 << 16);
  // The limit turns a reader that never reaches its end into a result of 1, which matches neither
  // the 0 expected at a clean end nor the -1 of an error.
  for (size_t i = 0; i < limit; ++i) {
    int type = -1;
    uint32_t ts = 0;
    int n = r.read(&type, buf.data(), int(buf.size()), &ts);
    if (n <= 0) return n;
    out.push_back({type, ts, Bytes(buf.begin(), buf.begin() + n)});
  }
  return 1;
}

Bytes adts(uint32_t profile, uint32_t sfi, uint32_t channels, uint32_t payload) {
  // Packed field by field, independent of the reader's own packing.
  uint64_t bits = 0;
  // Shifts earlier fields up and adds the new one, masked to its width so that a value too large
  // cannot spill into its neighbours. The widths below add up to 56 bits, which the final loop
  // writes out as seven bytes, highest first.
  auto put = [&](int n, uint64_t v) { bits = (bits << n) | (v & ((1ull << n) - 1)); };
  put(12, 0xFFF), put(1, 0), put(2, 0), put(1, 1), put(2, profile), put(4, sfi), put(1, 0), put(3, channels);
  put(4, 0), put(13, payload + 7), put(11, 0x7FF), put(2, 0);
  Bytes h;
  for (int i = 6; i >= 0; --i) h.push_back(uint8_t(bits >> (8 * i)));
  return h;
}

// What the reader must hand out for a stored frame.
Bytes expectedOutput(const Frame& f) {
  Bytes o;
  if (f.audio) {
    // The arguments repeat the audio format of the built files: profile 1, rate index 4 and two
    // channels. Changing the format in the file builder means changing it here.
    o = adts(1, 4, 2, uint32_t(f.sample.size()));
    putRaw(o, f.sample);
    return o;
  }
  // Only key frames carry the parameter sets, each behind its own four-byte start code, so
  // decoding can begin at any of them.
  if (f.key) {
    o = {0, 0, 0, 1};
    putRaw(o, testSps());
    putRaw(o, {0, 0, 0, 1});
    putRaw(o, testPps());
  }
  Bytes s = f.sample;
  for (size_t p = 0; p + 4 <= s.size();) {
    // The length is read before its four bytes become a start code. A unit of 20 bytes turns 00 00
    // 00 14 into 00 00 00 01, and the next prefix lies 24 bytes further on. Prefix and start code
    // have the same size, so the frame does not grow.
    size_t len = (size_t(s[p]) << 24) | (size_t(s[p + 1]) << 16) | (size_t(s[p + 2]) << 8) | s[p + 3];
    s[p] = s[p + 1] = s[p + 2] = 0;
    s[p + 3] = 1;
    p += 4 + len;
  }
  putRaw(o, s);
  return o;
}

// Per-stream sequences must match, and the interleave must follow time:
// audio goes first only while it is strictly earlier than the next video frame.
void expectFrames(const std::vector<Out>& got, const std::vector<Frame>& want) {
  // These point into the caller's list, which therefore has to outlive the check. Splitting by
  // stream allows the order inside each stream and the mix of the two to be checked separately.
  std::vector<const Frame*> wantV, wantA;
  for (const auto& f : want) (f.audio ? wantA : wantV).push_back(&f);
  size_t v = 0, a = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const Out& o = got[i];
    bool audio = o.type == 2;
    const Frame* f = audio ? (a < wantA.size() ? wantA[a] : nullptr) : (v < wantV.size() ? wantV[v] : nullptr);
    // A fatal assertion only leaves this function, and it needs a void return type; the calling
    // test goes on after it.
    ASSERT_NE(f, nullptr) << "extra frame " << i;
    EXPECT_EQ(o.type, audio ? 2 : (f->key ? 0 : 1)) << "frame " << i;
    EXPECT_EQ(o.ts, f->timeMs) << "frame " << i;
    EXPECT_EQ(o.data, expectedOutput(*f)) << "frame " << i;
    if (audio) {
      if (v < wantV.size()) {
        // A tie goes to the video: with both streams at 200 ms the video frame must come first,
        // hence "greater" here and "greater or equal" on the video side.
        EXPECT_GT(wantV[v]->timeMs, o.ts) << "audio " << i << " came before earlier video";
      }
      ++a;
    } else {
      if (a < wantA.size()) {
        EXPECT_GE(wantA[a]->timeMs, o.ts) << "video " << i << " came before earlier audio";
      }
      ++v;
    }
  }
  // The loop notices extra or wrong frames; these totals notice a reader that stopped early.
  EXPECT_EQ(v, wantV.size());
  EXPECT_EQ(a, wantA.size());
}

struct FragCase {
  const char* name;
  FragShape shape;
};

class FragmentedFiles : public ::testing::TestWithParam<FragCase> {};

TEST_P(FragmentedFiles, HandsOutEveryFrameInTimeOrder) {
  std::vector<Frame> want;
  Bytes file = buildFragmented(GetParam().shape, &want);
  MemFile mf(file);
  Mp4Reader r;
  // The second argument false asks for the whole file to be indexed, not just its headers; the
  // fragment counts below depend on it.
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  ASSERT_EQ(r.seekMs(0), 0);
  EXPECT_TRUE(r.fragmented());
  EXPECT_EQ(r.fragmentCount(0), uint64_t(GetParam().shape.fragments));
  EXPECT_EQ(r.info().width, 320u);
  EXPECT_EQ(r.info().height, 240u);
  EXPECT_EQ(r.info().frameRate, 25u);
  EXPECT_EQ(r.info().hasAudio, GetParam().shape.audio ? 1u : 0u);
  std::vector<Out> got;
  EXPECT_EQ(readAll(r, got), 0);
  expectFrames(got, want);
}

FragShape many() {
  FragShape s;
  s.fragments = 3000;  // more fragments per track than a fixed table of 2048 holds
  // 3000 fragments of two video and one audio frame give 9000 frames, well under the limit in
  // readAll. Small samples keep the file short.
  s.videoPerFrag = 2;
  s.audioPerFrag = 1;
  s.videoBytes = 8;
  s.audioBytes = 3;
  return s;
}
FragShape videoOnly() {
  FragShape s;
  s.audio = false;
  return s;
}
FragShape slices() {
  FragShape s;
  s.nals = 3;  // every NAL length prefix becomes a start code, not just the first
  s.videoBytes = 60;
  return s;
}

// The last argument builds the test name from the case name. GoogleTest accepts only letters,
// digits and underscores there and wants each name to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Reader, FragmentedFiles,
                         ::testing::Values(FragCase{"AudioAndVideo", FragShape{}}, FragCase{"VideoOnly", videoOnly()},
                                           FragCase{"ThreeNalUnitsPerSample", slices()},
                                           FragCase{"ThreeThousandFragments", many()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4ReaderInfo, InfoOnlyStopsAtTheFirstFragment) {
  Bytes file = buildFragmented(FragShape{});
  MemFile mf(file);
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), true), 0);
  // The file does contain fragments; they go unnoticed because the walk ends before the first one.
  // Track kinds and codecs are known by then, since they come from the track headers: 9 with 7 for
  // video, 8 with 10 for audio.
  EXPECT_FALSE(r.fragmented());
  EXPECT_EQ(r.info().trackCount, 2u);
  EXPECT_EQ(r.trackKind(0), 9);
  EXPECT_EQ(r.trackCodec(0), 7);
  EXPECT_EQ(r.trackKind(1), 8);
  EXPECT_EQ(r.trackCodec(1), 10);
  EXPECT_EQ(r.info().aacProfile, 1u);
  EXPECT_EQ(r.info().samplingFrequencyIndex, 4u);
  EXPECT_EQ(r.info().channels, 2u);
}

// Only the first trak of each kind is kept, at most two, and a trak inside a
// trak fills nothing.
TEST(Mp4ReaderInfo, KeepsTheFirstTrakOfEachKind) {
  auto stbl = [](const Bytes& entry) { return box("stbl", {stsd(entry)}); };
  // Anything passed as extra is appended inside the trak, after its mdia, which is how one trak
  // gets nested in another. The first letter of the kind picks the timescale.
  auto trak = [&](uint32_t id, const char* kind, const Bytes& entry, const Bytes& extra = {}) {
    return box("trak", {tkhd(id), box("mdia", {mdhd(kind[0] == 'v' ? 150000 : 44100, 0), hdlr(kind),
                                               box("minf", {stbl(entry)})}),
                        extra});
  };
  Bytes nested = trak(9, "vide", avc1(1920, 1080));
  // Each wrong choice would show in the size: 1920 if the nested trak were read, 640 if the second
  // video trak replaced the first. The kinds checked below show that the audio trak, third in the
  // file, still takes the second place.
  Bytes moov = box("moov", {trak(1, "vide", avc1(320, 240), nested), trak(2, "vide", avc1(640, 360)),
                            trak(3, "soun", mp4a()), trak(4, "soun", mp4a())});
  Bytes file = box("ftyp", {Bytes{'m', 'p', '4', '2'}, u32s({1})});
  putRaw(file, moov);
  MemFile mf(file);
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), true), 0);
  EXPECT_EQ(r.info().trackCount, 2u);
  EXPECT_EQ(r.trackKind(0), 9);
  EXPECT_EQ(r.trackKind(1), 8);
  EXPECT_EQ(r.info().width, 320u);
  EXPECT_EQ(r.info().height, 240u);
}

// Seeks land on the first key frame at or after the last frame starting at or
// before the target; the audio follows to where the video landed.
TEST(Mp4ReaderSeek, FragmentedFileLandsOnFragmentStarts) {
  FragShape shape;
  shape.fragments = 6;  // fragments start every 200 ms
  shape.audioPerFrag = 9;  // about as long as the video
  std::vector<Frame> want;
  MemFile mf(buildFragmented(shape, &want));
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  struct {
    uint32_t target;
    // Frames are 40 ms apart and each fragment starts with a key frame. For 100 the last frame
    // starting by then is at 80, and the next key frame is at 200. For 39 that frame is the key
    // frame at 0 itself. For 1100 the frame at 1080 lies past the last key frame, at 1000, so no
    // video is left.
    int64_t video;  // first video time stamp, -1 when the video has ended
  } cases[] = {{0, 0}, {39, 0}, {100, 200}, {200, 200}, {399, 400}, {1000, 1000}, {1100, -1}, {50000, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The seek succeeds even when the video has ended. The same reader serves all the targets, so
    // each seek after the first starts from a reader that has run to its end.
    ASSERT_EQ(r.seekMs(c.target), 0);
    std::vector<Out> got;
    readAll(r, got);
    auto v = std::find_if(got.begin(), got.end(), [](const Out& o) { return o.type != 2; });
    if (c.video < 0) {
      EXPECT_EQ(v, got.end());
      continue;
    }
    ASSERT_NE(v, got.end());
    EXPECT_EQ(v->type, 0);
    EXPECT_EQ(int64_t(v->ts), c.video);
    EXPECT_EQ(r.startTimeMs(), uint32_t(c.video));
    // No audio frame is lost: the first one starts at or before the video.
    auto a = std::find_if(got.begin(), got.end(), [](const Out& o) { return o.type == 2; });
    ASSERT_NE(a, got.end());
    EXPECT_LE(a->ts, v->ts);
    // An AAC frame of 1024 samples at 44100 Hz lasts about 23.2 ms, so a first audio frame 24 ms
    // or more ahead of the video would mean that one too many was handed out.
    EXPECT_GT(a->ts + 24, v->ts);
  }
}

TEST(Mp4ReaderSeek, SampleTablesLandOnTheNextSyncSample) {
  TableShape shape;  // 60 samples of 40 ms, sync every 10
  MemFile mf(buildTables(shape));
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  struct {
    uint32_t target;
    int64_t ts;
  } cases[] = {{0, 0}, {10, 0}, {41, 400}, {400, 400}, {1999, 2000}, {2390, -1}, {9999, -1}};
  Bytes buf(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(r.seekMs(c.target), 0);
    int type = -1;
    uint32_t ts = 0;
    int n = r.read(&type, buf.data(), int(buf.size()), &ts);
    if (c.ts < 0) {
      EXPECT_EQ(n, 0);
      continue;
    }
    ASSERT_GT(n, 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(int64_t(ts), c.ts);
  }
}

struct TableCase {
  const char* name;
  TableShape shape;
};
class TableFiles : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableFiles, HandsOutEveryFrame) {
  std::vector<Frame> want;
  MemFile mf(buildTables(GetParam().shape, &want));
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  ASSERT_EQ(r.seekMs(0), 0);
  EXPECT_FALSE(r.fragmented());
  EXPECT_EQ(r.sampleCount(0), GetParam().shape.samples);
  EXPECT_EQ(r.info().width, 640u);
  // Each sample lasts 40 ms, so 60 samples give 2400 and the 62 of the short last chunk give 2480.
  EXPECT_EQ(r.info().durationMs, GetParam().shape.samples * 40);
  std::vector<Out> got;
  EXPECT_EQ(readAll(r, got), 0);
  expectFrames(got, want);
}

TableShape shortLastChunk() {
  TableShape s;
  // Two more than the evenly divided 60, so the last chunk is only partly filled and its samples
  // must not be counted as a full chunk.
  s.samples = 62;
  return s;
}
TableShape wideOffsets() {
  TableShape s;
  s.co64 = true;
  // Sixty samples in chunks of seven make eight full chunks and one of four, so the wide offsets
  // are tested together with a short last chunk.
  s.perChunk = 7;
  return s;
}
TableShape compactSizes() {
  TableShape s;
  s.stz2 = true;
  return s;
}
INSTANTIATE_TEST_SUITE_P(Reader, TableFiles,
                         ::testing::Values(TableCase{"EvenChunks", TableShape{}},
                                           TableCase{"CompactSampleSizes", compactSizes()},
                                           TableCase{"ShortLastChunk", shortLastChunk()},
                                           TableCase{"SixtyFourBitOffsets", wideOffsets()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4ReaderRead, BufferOneByteShortLeavesTheCursor) {
  std::vector<Frame> want;
  MemFile mf(buildFragmented(FragShape{}, &want));
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  ASSERT_EQ(r.seekMs(0), 0);
  Bytes full = expectedOutput(want[0]);
  Bytes buf(full.size());
  int type = -1;
  uint32_t ts = 0;
  // Asked twice on purpose: had the first refusal moved on to the next frame, the second call or
  // the full-size read after it would give a different result.
  EXPECT_EQ(r.read(&type, buf.data(), int(full.size() - 1), &ts), -3);
  EXPECT_EQ(r.read(&type, buf.data(), int(full.size() - 1), &ts), -3);
  ASSERT_EQ(r.read(&type, buf.data(), int(full.size()), &ts), int(full.size()));
  EXPECT_EQ(buf, full);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(r.read(nullptr, buf.data(), int(buf.size()), &ts), -1);
  // A buffer size of 0 counts as a wrong argument and gives -1, not the "too small" result.
  EXPECT_EQ(r.read(&type, buf.data(), 0, &ts), -1);
}

// ---- damaged and hostile files ----

size_t findType(const Bytes& f, const char* type, int nth = 0) {
  // Starts at 4 because a type follows a four-byte size, so subtracting 4 from a hit gives the
  // start of the box. The counter nth only goes down on a match, which makes nth = 1 the second
  // box of that type. Bytes are compared blindly, box structure is not followed.
  for (size_t i = 4; i + 4 <= f.size(); ++i)
    if (std::memcmp(&f[i], type, 4) == 0 && nth-- == 0) return i;
  ADD_FAILURE() << "no " << type;
  return 0;
}
void patch32(Bytes& f, size_t at, uint32_t v) {
  f[at] = uint8_t(v >> 24), f[at + 1] = uint8_t(v >> 16), f[at + 2] = uint8_t(v >> 8), f[at + 3] = uint8_t(v);
}

// One way to alter a good file, with what the reader must make of it. The change may rewrite a
// field in place or append bytes.
struct Damage {
  const char* name;
  bool fragmentedFile;
  std::function<void(Bytes&)> apply;
  int openResult;  // 0 or -1
  int frames;      // frames read to the end; -1: reading must end in an error
};

class DamagedFiles : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFiles, GiveAClearResultAndNeverHang) {
  FragShape fs;  // 3 fragments of 5 video and 4 audio frames: 27 frames
  TableShape ts; // 60 frames
  Bytes file = GetParam().fragmentedFile ? buildFragmented(fs) : buildTables(ts);
  // The builders produce an intact file first, so the result can be blamed on this one change.
  GetParam().apply(file);
  MemFile mf(file);
  Mp4Reader r;
  int rc = r.init(mf.fd(), false);
  ASSERT_EQ(rc, GetParam().openResult);
  // When opening is meant to fail there is nothing further to read, and the frame count of that
  // case is not looked at.
  if (rc != 0) return;
  r.seekMs(0);
  std::vector<Out> got;
  int end = readAll(r, got);
  if (GetParam().frames < 0) {
    EXPECT_EQ(end, -1);
  } else {
    EXPECT_EQ(end, 0);
    EXPECT_EQ(int(got.size()), GetParam().frames);
  }
}

Bytes trailing(uint32_t size, const char* type, size_t bodyBytes) {
  Bytes b;
  put32(b, size);
  putType(b, type);
  zeros(b, bodyBytes);
  return b;
}

// Offsets count from the box type: -4 is the size, +4 version and flags, +8 the first field. In a
// fragmented file a bad video run costs only its own five frames, 27 - 5 = 22, and a bad audio run
// four, giving 23. A huge size on the third sample of a run keeps the two before it, giving 24. In
// the table file, the seventh sample size being too large leaves six frames, and a bad second
// chunk offset leaves the four samples of the first chunk.
const Damage kDamage[] = {
    // Box sizes the walk must step over or stop at, never loop on.
    {"SizeZeroRunsToTheEnd", true, [](Bytes& f) { putRaw(f, trailing(0, "free", 100)); }, 0, 27},
    {"SizeZeroOnTheLastMdat", true, [](Bytes& f) { patch32(f, findType(f, "mdat", 2) - 4, 0); }, 0, 27},
    {"SixtyFourBitSize", true,
     [](Bytes& f) {
       // A size field of 1 means that the real size follows the type as 64 bits. Here it is 40: 16
       // bytes of header and 24 of content.
       Bytes b;
       put32(b, 1);
       putType(b, "free");
       put64(b, 40);
       zeros(b, 24);
       putRaw(f, b);
     },
     0, 27},
    {"SixtyFourBitSizeBelowHeader", true,
     [](Bytes& f) {
       Bytes b;
       put32(b, 1);
       putType(b, "free");
       // The long header alone takes 16 bytes, so 15 cannot be a valid size. The fragments ahead
       // of this box must still be handed out.
       put64(b, 15);
       zeros(b, 24);
       putRaw(f, b);
     },
     0, 27},
    {"SizeBelowEight", true, [](Bytes& f) { putRaw(f, trailing(5, "free", 30)); }, 0, 27},
    {"HeaderCutShort", true, [](Bytes& f) { putRaw(f, Bytes{0, 0, 0}); }, 0, 27},
    {"MoovSizeZero", false, [](Bytes& f) { patch32(f, findType(f, "moov") - 4, 0); }, 0, 60},
    {"MoovSizeBelowEight", false, [](Bytes& f) { patch32(f, findType(f, "moov") - 4, 7); }, -1, 0},
    // Counts and sizes from the file that do not fit their boxes.
    {"SttsCountHuge", false, [](Bytes& f) { patch32(f, findType(f, "stts") + 8, 0xFFFFFFFF); }, 0, 0},
    {"StszCountHuge", false, [](Bytes& f) { patch32(f, findType(f, "stsz") + 12, 0x40000000); }, 0, 0},
    {"StcoCountHuge", false, [](Bytes& f) { patch32(f, findType(f, "stco") + 8, 0x20000001); }, 0, 0},
    {"StscCountHuge", false, [](Bytes& f) { patch32(f, findType(f, "stsc") + 8, 0x15555556); }, 0, 0},
    {"StscFirstChunkZero", false, [](Bytes& f) { patch32(f, findType(f, "stsc") + 12, 0); }, 0, 0},
    {"StssCountHuge", false, [](Bytes& f) { patch32(f, findType(f, "stss") + 8, 0xFFFFFFF0); }, 0, 60},
    {"ChunkOffsetPastTheFile", false, [](Bytes& f) { patch32(f, findType(f, "stco") + 16, 0xFFFFFF00); }, 0, 4},
    {"SampleSizePastTheFile", false, [](Bytes& f) { patch32(f, findType(f, "stsz") + 16 + 4 * 6, 0x7FFFFFFF); }, 0, 6},
    {"SpsLengthPastTheBox", false, [](Bytes& f) { f[findType(f, "avcC") + 4 + 6] = 0xFF; }, 0, -1},
    {"TimescaleZero", false, [](Bytes& f) { patch32(f, findType(f, "mdhd") + 16, 0); }, 0, 60},
    {"NalLengthPastTheSample", false, [](Bytes& f) { patch32(f, findType(f, "mdat") + 4, 0x00FFFFFF); }, 0, -1},
    // Fragment boxes.
    {"TrunOf1025Samples", true, [](Bytes& f) { patch32(f, findType(f, "trun") + 8, 1025); }, 0, 22},
    {"TrunCountHuge", true, [](Bytes& f) { patch32(f, findType(f, "trun") + 8, 0xFFFFFFFF); }, 0, 22},
    {"TrunFieldsShort", true, [](Bytes& f) { patch32(f, findType(f, "trun") + 8, 4); }, 0, 22},
    {"BaseOffsetPastTheFile", true, [](Bytes& f) { patch32(f, findType(f, "tfhd") + 12, 0x10); }, 0, 22},
    {"DataOffsetNegative", true, [](Bytes& f) { patch32(f, findType(f, "trun", 1) + 12, 0x80000000); }, 0, 23},
    {"SampleSizeHuge", true, [](Bytes& f) { patch32(f, findType(f, "trun") + 20 + 8 * 2, 0xFFFFFFF0); }, 0, 24},
    {"TfhdCutShort", true, [](Bytes& f) { patch32(f, findType(f, "tfhd") - 4, 12); }, 0, 22},
    {"DescriptorLengthTooLong", true,
     [](Bytes& f) {
       // Skips the type, version and flags to the first descriptor's tag. The four length bytes
       // after it all have the top bit set, which says that another byte follows, so the length
       // does not end within its usual four bytes.
       size_t e = findType(f, "esds") + 8;
       f[e + 1] = 0x80 | 25, f[e + 2] = 0x80, f[e + 3] = 0x80, f[e + 4] = 0x80;
     },
     0, 27},
    {"UnknownTrackIdInTfhd", true, [](Bytes& f) { patch32(f, findType(f, "tfhd") + 8, 7); }, 0, 22},
    // Not damage: fragments name their tracks by the IDs of the track headers.
    {"TrackIdsOtherThanOneAndTwo", true,
     [](Bytes& f) {
       // Headers, defaults and fragments have to agree on the new IDs. Three fragments with two
       // tracks each give six tfhd boxes, alternating between the first track (5) and the second
       // (9).
       patch32(f, findType(f, "tkhd", 0) + 16, 5);
       patch32(f, findType(f, "tkhd", 1) + 16, 9);
       patch32(f, findType(f, "trex", 0) + 8, 5);
       patch32(f, findType(f, "trex", 1) + 8, 9);
       for (int i = 0; i < 6; ++i) patch32(f, findType(f, "tfhd", i) + 8, i % 2 ? 9 : 5);
     },
     0, 27},
};

INSTANTIATE_TEST_SUITE_P(Reader, DamagedFiles, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4ReaderDamage, DeepNestingIsRefused) {
  Bytes inner = box("trak");
  // Each round adds an eight-byte header around the last result, so 200 levels take only 1608
  // bytes. The trak at the centre must not be reached, which the track count of 0 shows.
  for (int i = 0; i < 200; ++i) inner = box("moov", {inner});
  MemFile mf(inner);
  Mp4Reader r;
  r.init(mf.fd(), false);  // the walk stops at a bounded depth instead of exhausting the stack
  EXPECT_EQ(r.info().trackCount, 0u);
}

TEST(Mp4ReaderDamage, EmptyFileIsRefused) {
  MemFile mf(Bytes{});
  Mp4Reader r;
  EXPECT_EQ(r.init(mf.fd(), false), -1);
  // After a failed open the object is still usable to the extent that seek and read answer -1.
  EXPECT_EQ(r.seekMs(0), -1);
  int type;
  uint32_t ts;
  uint8_t b[8];
  EXPECT_EQ(r.read(&type, b, 8, &ts), -1);
}

// Offsets past 4 GiB: the fragments sit behind a large 64-bit-sized box that
// the memory file holds as a hole, and every base offset points beyond 2^32.
TEST(Mp4ReaderLargeFile, FragmentsPastFourGiB) {
  std::vector<Frame> want;
  Bytes file = buildFragmented(FragShape{}, &want);
  // Everything before the first moof stays in place; everything from there on is moved back by the
  // gap.
  size_t init = findType(file, "moof") - 4;
  // Five GiB is beyond what 32 bits can hold, and the odd remainder keeps the moved boxes off
  // round addresses.
  const uint64_t gap = (5ull << 30) + 12345;
  Bytes rest(file.begin() + long(init), file.end());
  // Finds the fragment headers one by one, searching from the start for number i. A hit lies at 4
  // or higher, so 0 can stand for "no more" and end the loop.
  for (int i = 0;; ++i) {
    size_t at = 0;
    for (size_t k = 4, n = 0; k + 4 <= rest.size(); ++k)
      if (std::memcmp(&rest[k], "tfhd", 4) == 0 && n++ == size_t(i)) {
        at = k;
        break;
      }
    if (at == 0) break;
    size_t field = at + 12;  // type, flags, track_ID, then base_data_offset
    uint64_t base = 0;
    for (int b = 0; b < 8; ++b) base = (base << 8) | rest[field + size_t(b)];
    // The stored base is an absolute file position, so it has to grow by the same amount as the
    // data it points to.
    base += gap;
    for (int b = 0; b < 8; ++b) rest[field + size_t(b)] = uint8_t(base >> (56 - 8 * b));
  }
  Bytes pad;
  put32(pad, 1);
  putType(pad, "free");
  // The size covers the 16 header bytes and the hole, so the next box starts exactly at init +
  // gap, where the moved fragments are written.
  put64(pad, gap);
  MemFile mf(Bytes(file.begin(), file.begin() + long(init)));
  ASSERT_EQ(::pwrite(mf.fd(), pad.data(), pad.size(), off_t(init)), ssize_t(pad.size()));
  ASSERT_EQ(::pwrite(mf.fd(), rest.data(), rest.size(), off_t(init + gap)), ssize_t(rest.size()));
  Mp4Reader r;
  ASSERT_EQ(r.init(mf.fd(), false), 0);
  ASSERT_EQ(r.seekMs(0), 0);
  EXPECT_EQ(r.fragmentCount(0), 3u);
  std::vector<Out> got;
  EXPECT_EQ(readAll(r, got), 0);
  expectFrames(got, want);
}

// A file cut anywhere keeps every fragment that ended before the cut, and what
// it hands out is always a prefix of the full file's frames.
TEST(Mp4ReaderTruncation, EveryCutKeepsTheCompleteFragments) {
  FragShape shape;
  shape.fragments = 4;
  std::vector<Frame> want;
  Bytes file = buildFragmented(shape, &want);
  // End offset of each fragment's mdat.
  std::vector<size_t> fragEnd;
  for (int i = 0; i < shape.fragments; ++i) {
    size_t m = findType(file, "mdat", i) - 4;
    // The stored size includes the box header, so adding it to the start of the box gives the
    // first byte after the fragment.
    size_t size = (size_t(file[m]) << 24) | (size_t(file[m + 1]) << 16) | (size_t(file[m + 2]) << 8) | file[m + 3];
    fragEnd.push_back(m + size);
  }
  size_t init = findType(file, "moof") - 4;
  const int perFrag = shape.videoPerFrag + shape.audioPerFrag;
  // The shortest cut leaves one byte of the first moof, so the headers are complete each time and
  // opening must succeed. The last one is the whole file.
  for (size_t cut = init + 1; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes part(file.begin(), file.begin() + long(cut));
    MemFile mf(part);
    Mp4Reader r;
    ASSERT_EQ(r.init(mf.fd(), false), 0);
    r.seekMs(0);
    std::vector<Out> got;
    ASSERT_EQ(readAll(r, got), 0);
    // A fragment counts as complete when its mdat ends at or before the cut. With five video and
    // four audio frames each, a cut right after the second fragment demands at least 18 frames.
    int complete = int(std::count_if(fragEnd.begin(), fragEnd.end(), [&](size_t e) { return e <= cut; }));
    // More is allowed, because a cut inside an mdat can leave whole samples in front of it; the
    // comparison below still holds those to the original data.
    ASSERT_GE(int(got.size()), complete * perFrag);
    // Per stream, a prefix of the full file's frames.
    size_t v = 0, a = 0;
    std::vector<const Frame*> wv, wa;
    for (const auto& f : want) (f.audio ? wa : wv).push_back(&f);
    for (const auto& o : got) {
      const Frame* f = o.type == 2 ? wa[a++] : wv[v++];
      ASSERT_EQ(o.data, expectedOutput(*f));
    }
  }
}

}  // namespace
