// The H.264 decoder against ffmpeg's own decode of the same clip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media/FfmpegH264Decoder.h"
#include "sdk/core/media/tests/MediaTestClip.h"

using namespace mediatest;

namespace {

// Enough for every clip here but the full HD one: a 320 x 240 picture takes 115200 bytes, a 1920 x
// 1080 one 3110400.
constexpr uint32_t kInitialBuffer = 614400;

// The caller's picture buffer, malloc'd as the player makes it.
struct PictureBuffer {
  // The request carries the addresses of both fields, so the decoder can swap in a larger buffer.
  // The destructor frees whatever data points to by then, so a replacement must come from the
  // malloc family too.
  uint8_t* data = static_cast<uint8_t*>(std::malloc(kInitialBuffer));
  uint32_t size = kInitialBuffer;
  ~PictureBuffer() { std::free(data); }
};

struct Picture {
  Bytes bytes;
  uint32_t width, height;
};

// Each picture is copied out because the next decode writes to the same buffer. Units that yield
// no picture are skipped, so the result can be shorter than the input, and sizes gets one entry
// per picture, not per unit.
std::vector<Picture> decodeAll(FfmpegH264Decoder& decoder, const std::vector<AccessUnit>& units, PictureBuffer& buf,
                               std::vector<uint32_t>* sizes = nullptr) {
  std::vector<Picture> pictures;
  for (const auto& unit : units) {
    VIDEO_DECODE_REQUEST req{unit.data.data(), uint32_t(unit.data.size()), &buf.data, &buf.size, 0, 0, 0, 0};
    if (decoder.decode(&req) == 0) {
      pictures.push_back({Bytes(buf.data, buf.data + req.outputLength), req.width, req.height});
      if (sizes) sizes->push_back(buf.size);
    }
  }
  return pictures;
}

// ffmpeg's yuv420p frame rounds odd chroma sizes up; ours truncates them, so
// compare our planes against the matching rows and columns of its planes.
Bytes truncatedI420(const uint8_t* frame, uint32_t w, uint32_t h) {
  // For a 5 x 3 frame ffmpeg stores chroma planes of 3 x 2, of which 2 x 1 is kept. The step to
  // the next plane must still use the rounded-up size, or the second plane would be read from the
  // wrong place. With even sizes both layouts are the same.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  Bytes out(frame, frame + size_t(w) * h);
  const uint8_t* plane = frame + size_t(w) * h;
  for (int p = 0; p < 2; ++p) {
    for (uint32_t y = 0; y < h / 2; ++y) out.insert(out.end(), plane + y * cw, plane + y * cw + w / 2);
    plane += size_t(cw) * ch;
  }
  return out;
}

struct ClipCase {
  const char* name;
  int encodeWidth, encodeHeight;
  uint32_t width, height;  // after cropping
  const char* extra;
  uint32_t grownSize;  // picture buffer size after the first picture
};

class H264ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(H264ClipTest, PicturesEqualFfmpegDecodeByteForByte) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const ClipCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const int frames = c.width > 1000 ? 8 : 20;
  ASSERT_TRUE(makeH264(dir.file("clip.h264"), c.encodeWidth, c.encodeHeight, frames, c.extra));
  // Passthrough keeps ffmpeg from repeating or dropping frames to hold a constant rate, so that
  // reference frame i matches decoded picture i.
  ASSERT_TRUE(ffmpeg("-i '" + dir.file("clip.h264") + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
                     dir.file("ref.yuv") + "'"));
  const Bytes ref = readFile(dir.file("ref.yuv"));
  // The reference size rounds chroma up, as ffmpeg does: 318 x 238 gives 75684 + 2 * 159 * 119 =
  // 113526 bytes.
  const size_t refFrame = size_t(c.width) * c.height + 2 * size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
  ASSERT_EQ(ref.size(), refFrame * frames);

  auto units = splitAccessUnits(readFile(dir.file("clip.h264")));
  // One unit per frame is needed here, so that a shortfall in pictures later can only come from
  // the decoder.
  ASSERT_EQ(units.size(), size_t(frames));
  auto decoder = FfmpegH264Decoder::create();
  ASSERT_NE(decoder, nullptr);
  PictureBuffer buf;
  std::vector<uint32_t> sizes;
  auto pictures = decodeAll(*decoder, units, buf, &sizes);

  // Reordering holds the last few pictures back; nothing flushes them.
  ASSERT_GE(pictures.size(), size_t(frames) - 4);
  const size_t expectLength = size_t(c.width) * c.height + 2 * size_t(c.width / 2) * (c.height / 2);
  // Pictures come out in display order, as ffmpeg writes them, so those held back are missing from
  // the end and the indexes still match.
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i].width, c.width);
    EXPECT_EQ(pictures[i].height, c.height);
    ASSERT_EQ(pictures[i].bytes.size(), expectLength);
    EXPECT_TRUE(pictures[i].bytes == truncatedI420(ref.data() + i * refFrame, c.width, c.height));
    // Only full HD outgrows the first buffer. Its 4147200 bytes are 1920 * 1080 * 2, above the
    // 3110400 that the picture needs.
    EXPECT_EQ(sizes[i], c.grownSize);
  }
}

// Packs a picture handed on by reference, row by row at its strides.
Bytes packed(const QX_PICTURE_DESC& p) {
  Bytes out;
  // Chroma sizes are truncated just as in truncatedI420, so the two results can be compared
  // directly. Strides may be wider than the picture, hence the copy by rows.
  const uint32_t cols[3] = {p.width, p.width / 2, p.width / 2}, rows[3] = {p.height, p.height / 2, p.height / 2};
  for (int i = 0; i < 3; ++i) {
    for (uint32_t r = 0; r < rows[i]; ++r) {
      const uint8_t* row = p.planes[i] + size_t(r) * size_t(p.strides[i]);
      out.insert(out.end(), row, row + cols[i]);
    }
  }
  return out;
}

// Every picture is held until the end, past the decoder's own life: each
// must still be ffmpeg's decode of its frame, untouched by the ones after it.
TEST_P(H264ClipTest, PicturesByReferenceEqualFfmpegDecodeAndOutliveTheDecoder) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  const ClipCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const int frames = c.width > 1000 ? 8 : 20;
  // B-frames make decoding order differ from display order, so the decoder has to keep and reorder
  // pictures while the test holds others. The leading space separates the option from the clip's
  // own ones.
  ASSERT_TRUE(makeH264(dir.file("clip.h264"), c.encodeWidth, c.encodeHeight, frames, c.extra + std::string(" -bf 2")));
  ASSERT_TRUE(ffmpeg("-i '" + dir.file("clip.h264") + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
                     dir.file("ref.yuv") + "'"));
  const Bytes ref = readFile(dir.file("ref.yuv"));
  const size_t refFrame = size_t(c.width) * c.height + 2 * size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
  ASSERT_EQ(ref.size(), refFrame * frames);

  std::vector<QX_PICTURE_DESC> held;
  {
    // This scope ends the decoder's life before any held picture is compared.
    auto decoder = FfmpegH264Decoder::create();
    ASSERT_NE(decoder, nullptr);
    for (const auto& unit : splitAccessUnits(readFile(dir.file("clip.h264")))) {
      QX_PICTURE_DESC p{};
      if (decoder->decodePicture(unit.data.data(), uint32_t(unit.data.size()), &p) != 0) {
        // A failed call must leave no picture behind, since nothing would release it.
        EXPECT_EQ(p.picture, nullptr);
        continue;
      }
      ASSERT_NE(p.picture, nullptr);
      // The reference that came with the picture passes to this list and is given back in the
      // release loop at the end.
      held.push_back(p);
    }
  }
  ASSERT_GE(held.size(), size_t(frames) - 4);
  for (size_t i = 0; i < held.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(held[i].width, c.width);
    EXPECT_EQ(held[i].height, c.height);
    EXPECT_EQ(held[i].fullRange, 0);
    EXPECT_TRUE(packed(held[i]) == truncatedI420(ref.data() + i * refFrame, c.width, c.height));
  }
  // A second holder keeps a picture after the first lets go.
  QX_PICTURE* extra = sdkPictureRetain(held[0].picture);
  // Afterwards only the extra reference keeps the first picture alive; the planes of the others
  // must not be read any more.
  for (const auto& p : held) sdkPictureRelease(p.picture);
  EXPECT_TRUE(packed(held[0]) == truncatedI420(ref.data(), c.width, c.height));
  sdkPictureRelease(extra);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, H264ClipTest,
    ::testing::Values(ClipCase{"qvga", 320, 240, 320, 240, "", kInitialBuffer},
                      // Not a whole number of macroblocks, and odd chroma halves (159 x 119).
                      ClipCase{"unaligned", 318, 238, 318, 238, "", kInitialBuffer},
                      // Cropping written into the stream after encoding.
                      ClipCase{"cropped", 320, 240, 300, 226, "-bsf:v h264_metadata=crop_right=20:crop_bottom=14",
                               kInitialBuffer},
                      ClipCase{"full_hd", 1920, 1080, 1920, 1080, "", 4147200}),
    [](const auto& info) { return std::string(info.param.name); });

// The range comes from the stream's VUI: TV range unless it says full.
TEST(H264Decoder, ReportsTheRangeTheStreamSignals) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir;
  struct Case {
    const char* name;
    const char* extra;
    uint8_t fullRange;
  };
  // In the full case the scale filter converts the samples and the x264 option sets the flag in
  // the stream; the decoder is checked on the flag.
  const Case cases[] = {{"unsignalled", "", 0},
                        {"tv", "-color_range tv -x264-params fullrange=off", 0},
                        {"full", "-vf scale=out_range=full -x264-params fullrange=on", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = dir.file(std::string(c.name) + ".h264");
    ASSERT_TRUE(makeH264(clip, 160, 120, 3, c.extra, "ultrafast"));
    auto decoder = FfmpegH264Decoder::create();
    ASSERT_NE(decoder, nullptr);
    PictureBuffer buf;
    int pictures = 0;
    for (const auto& unit : splitAccessUnits(readFile(clip))) {
      // The 7 is neither expected value, so a range that the decoder fails to write cannot pass by
      // chance.
      VIDEO_DECODE_REQUEST req{unit.data.data(), uint32_t(unit.data.size()), &buf.data, &buf.size, 0, 0, 0, 7};
      if (decoder->decode(&req) != 0) continue;
      ++pictures;
      EXPECT_EQ(req.fullRange, c.fullRange);
    }
    // Without this, a clip that never decoded would pass with nothing checked.
    EXPECT_GT(pictures, 0);
  }
}

TEST(H264Decoder, PacketWithoutPictureFailsAndNextPictureSucceeds) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not on PATH";
  TempDir dir;
  // The ultrafast preset uses no B-frames, so no reordering holds back the first picture.
  ASSERT_TRUE(makeH264(dir.file("clip.h264"), 160, 120, 3, "", "ultrafast"));
  auto units = splitAccessUnits(readFile(dir.file("clip.h264")));
  ASSERT_EQ(units.size(), 3u);
  // Split the first unit at its IDR slice: parameter sets and SEI alone, then the picture.
  const Bytes& first = units[0].data;
  // Looks for a three-byte start code followed by NAL type 5, and steps back one byte when a
  // further zero makes it a four-byte code. Zero doubles as "not found", so the check after the
  // loop covers both a missing slice and a missing header part.
  size_t idr = 0;
  for (size_t i = 0; i + 4 < first.size(); ++i) {
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 5) {
      idr = i > 0 && first[i - 1] == 0 ? i - 1 : i;
      break;
    }
  }
  ASSERT_GT(idr, 0u);
  Bytes headers(first.begin(), first.begin() + long(idr));
  Bytes slice(first.begin() + long(idr), first.end());

  auto decoder = FfmpegH264Decoder::create();
  ASSERT_NE(decoder, nullptr);
  PictureBuffer buf;
  VIDEO_DECODE_REQUEST req{headers.data(), uint32_t(headers.size()), &buf.data, &buf.size, 0, 0, 0, 0};
  // Parameter sets alone are no picture, so the call fails, yet the decoder has to remember them:
  // the slice sent next carries none of its own.
  EXPECT_EQ(decoder->decode(&req), -1);
  EXPECT_EQ(req.outputLength, 0u);
  req = {slice.data(), uint32_t(slice.size()), &buf.data, &buf.size, 0, 0, 0, 0};
  ASSERT_EQ(decoder->decode(&req), 0);
  EXPECT_EQ(req.width, 160u);
  EXPECT_EQ(req.height, 120u);
  // 160 * 120 luma bytes plus half as many for chroma make 28800.
  EXPECT_EQ(req.outputLength, 160u * 120 * 3 / 2);
}

TEST(H264Decoder, BadInputFailsWithoutTouchingTheBuffer) {
  auto decoder = FfmpegH264Decoder::create();
  ASSERT_NE(decoder, nullptr);
  PictureBuffer buf;
  uint8_t* before = buf.data;
  Bytes garbage(4096);
  // A fixed pattern keeps the run repeatable. Neighbouring bytes differ by 131 modulo 256, so two
  // zeros never meet and no start code can appear.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  struct {
    // The cases cover a null pointer, a valid pointer with no length, and data that is not H.264.
    // They all go through one decoder, so an earlier failure must not change a later result.
    const uint8_t* data;
    uint32_t length;
  } cases[] = {{nullptr, 0}, {garbage.data(), 0}, {garbage.data(), uint32_t(garbage.size())}};
  for (const auto& c : cases) {
    VIDEO_DECODE_REQUEST req{c.data, c.length, &buf.data, &buf.size, 0, 0, 0, 0};
    EXPECT_EQ(decoder->decode(&req), -1);
    EXPECT_EQ(req.outputLength, 0u);
  }
  // Both the address and the size are compared, since a failed decode may neither replace nor grow
  // the caller's buffer.
  EXPECT_EQ(buf.data, before);
  EXPECT_EQ(buf.size, kInitialBuffer);
  EXPECT_EQ(decoder->decode(nullptr), -1);
  for (const auto& c : cases) {
    QX_PICTURE_DESC p{};
    EXPECT_EQ(decoder->decodePicture(c.data, c.length, &p), -1);
    EXPECT_EQ(p.picture, nullptr);
  }
  EXPECT_EQ(decoder->decodePicture(garbage.data(), 16, nullptr), -1);
  // Null is accepted by both calls, so callers can pass on a picture handle that was never filled.
  sdkPictureRelease(nullptr);
  EXPECT_EQ(sdkPictureRetain(nullptr), nullptr);
}

}  // namespace
