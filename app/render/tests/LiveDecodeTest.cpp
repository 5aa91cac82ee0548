// Pictures decoded by the SDK's H.264 decoder, handed to the channel on a
// media thread and drawn by a cell through the redraw contract, read back as
// ffmpeg's own decode and conversion of the same picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <thread>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "RenderStats.h"
#include "RenderTestSupport.h"
#include "media/FfmpegH264Decoder.h"
#include "media/tests/MediaTestClip.h"

namespace {

// Copies (playback's path) and the decoder's own planes at their strides
// (live's path, which keeps the cell's textures and replaces their content).
class LiveDecode : public ::testing::TestWithParam<bool> {};

TEST_P(LiveDecode, TheCellShowsTheNewestDecodedPictureAsFfmpegConvertsIt) {
  const bool byReference = GetParam();
  mediatest::TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string clip = dir.file("clip.h264");
  const int width = 640, height = 360, frames = 20;
  ASSERT_TRUE(mediatest::makeH264(clip, width, height, frames, "-bf 0", "veryfast", 12, "testsrc2"));
  const auto units = mediatest::splitAccessUnits(mediatest::readFile(clip));
  ASSERT_GE(units.size(), size_t(frames));

  TestChannel channel;
  channel.setPreview(QXChannelStreamStatusOpened);
  QWidget window;
  window.resize(width, height);
  OpenDisplay* display = new OpenDisplay(&window);
  display->setGeometry(0, 0, width, height);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ChannelRenderObserver observer(display);
  observer.bind(&channel, ChannelRenderObserver::Stream::Preview);

  // The media thread decodes and hands over pictures while the GUI runs.
  std::atomic<int> pictures{0};
  std::atomic<bool> done{false};
  std::thread media([&] {
    auto decoder = FfmpegH264Decoder::create();
    if (!decoder) {
      done = true;
      return;
    }
    uint8_t* out = nullptr;
    uint32_t outSize = 0;
    for (const auto& unit : units) {
      if (byReference) {
        QX_PICTURE_DESC picture{};
        if (decoder->decodePicture(unit.data.data(), uint32_t(unit.data.size()), &picture) != 0) continue;
        picture.timestamp = int64_t(pictures.load()) * 40;
        channel.setRenderPicture(&picture);
        sdkPictureRelease(picture.picture);
        ++pictures;
        continue;
      }
      VIDEO_DECODE_REQUEST request{unit.data.data(), uint32_t(unit.data.size()), &out, &outSize, 0, 0, 0, 0};
      if (decoder->decode(&request) != 0) continue;
      MEDIA_FRAME_DESC frame{};
      frame.type = MEDIA_FRAME_VIDEO;
      frame.data = out;
      frame.length = request.outputLength;
      frame.width = request.width;
      frame.height = request.height;
      frame.fullRange = request.fullRange;
      frame.timestamp = int64_t(pictures.load()) * 40;
      channel.setRenderFrameDesc(&frame);
      ++pictures;
    }
    std::free(out);
    done = true;
  });
  while (!done.load()) QTest::qWait(5);
  media.join();
  QCoreApplication::processEvents();
  ASSERT_GT(pictures.load(), 0);
  EXPECT_GE(display->displayRequests(), 1u);

  const uint64_t texturesBefore = RenderStats::shared().textures.load();
  const QImage image = display->grabFramebuffer();
  saveScreenshot(image, byReference ? QStringLiteral("live_by_reference") : QStringLiteral("live"));
  // Drawing the same picture again made no texture of its own.
  EXPECT_EQ(RenderStats::shared().textures.load(), texturesBefore);
  EXPECT_LE(display->framesUploaded(), uint64_t(pictures.load()));
  // ffmpeg's decode of the same picture (the last one the decoder gave out).
  const QString yuv = QString::fromStdString(dir.file("last.yuv"));
  ASSERT_TRUE(runFfmpeg({"-i", QString::fromStdString(clip), "-vf",
                         QStringLiteral("select=eq(n\\,%1)").arg(pictures.load() - 1), "-frames:v", "1", "-pix_fmt",
                         "yuv420p", "-f", "rawvideo", yuv}));
  const std::vector<uint8_t> rgb = ffmpegRgb(yuv, width, height);
  const Difference d = compare(image, rgb, width, height);
  ASSERT_TRUE(d.sizeOk);
  EXPECT_LT(d.mean, 3.0) << "within2 " << d.within2 << " over8 " << d.over8;
  EXPECT_GT(d.within2, 0.85) << "mean " << d.mean;
  EXPECT_LT(d.over8, 0.08) << "mean " << d.mean;
}

INSTANTIATE_TEST_SUITE_P(Paths, LiveDecode, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ByReference" : "Copies"); });

}  // namespace
