// The live view's sound as a user hears it: a simulated 4-channel recorder
// on 127.0.0.1 whose channels each carry their own AAC tone, made by
// ffmpeg; the live view plays into a null sink of this test's own, and what
// reaches the sink's monitor is recorded with parec. Only the selected
// cell's tone is heard; selecting another cell switches the tone; Mute
// leaves silence while the sound keeps flowing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>

#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "PulseCapture.h"

namespace {

using namespace previewtest;

constexpr uint32_t kSampleRate = 16000;
constexpr int kListenRate = 16000;
// One tone per channel, apart from each other and from each other's overtones.
constexpr double kTones[4] = {500, 900, 1400, 2100};

// The clip's pictures with a sine of this frequency (AAC, mono).
qxsim::LiveClip toneClip(const BarsClip& bars, double hz) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.aac");
  const int rc = runTool(QStringLiteral("ffmpeg"),
                         {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(hz).arg(kSampleRate), "-t", "2",
                          "-ac", "1", "-c:a", "aac", "-f", "adts", a});
  if (rc != 0) return {};
  return qxsim::makeLiveClip(bars.h264, qxsim::readFileBytes(a.toStdString()), bars.width, bars.height, 25,
                             kSampleRate);
}

struct Heard {
  qxtest::DominantTone tone;
  double others = 0;  // the strongest of the other channels' tones
  double level = 0;   // RMS of the loudest half second
};

class PreviewSound : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    std::string error;
    CocoaPCMPlayer::clear();  // the next player opens on our sink
    ASSERT_TRUE(sink_.open("live", &error)) << error;
    page_ = std::make_unique<PreviewViewController>();
    page_->resize(1100, 700);
    page_->setAlertHandler([](const PreviewAlert&, std::function<void(int)> done) {
      if (done) done(0);
    });
    ASSERT_TRUE(showPage(*page_));
  }
  void TearDown() override {
    page_->viewDidDisappear_10_9();
    page_.reset();
    CocoaPCMPlayer::clear();
    CocoaPCMPlayer::setVolume(100);
    PreviewFixture::TearDown();
  }
  PreviewPlayer& grid() { return *page_->previewPlayer(); }
  QToolButton* barButton(const char* name) {
    return page_->playerBarView()->findChild<QToolButton*>(QString::fromLatin1(name));
  }

  // Lets what was playing before drain, then records until a second of
  // sound (or, for silence, a second of anything) has come, and measures
  // the loudest half second of it.
  void listen(int channel, bool expectSound, Heard* heard) {
    waitUntil([] { return false; }, 600ms);
    qxtest::PulseRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.start(sink_.monitor(), kListenRate, &error)) << error;
    const size_t second = size_t(kListenRate);
    const auto enough = [&](const std::vector<int16_t>& s) {
      return expectSound ? qxtest::loudSamples(s, 300) >= second : s.size() >= second + second / 2;
    };
    // The event loop runs meanwhile: the page and the model's posts go on.
    ASSERT_TRUE(waitUntil([&] { return enough(rec.samples()); }, 15s))
        << "only " << rec.size() << " samples came from " << sink_.monitor();
    rec.stop();
    const std::vector<int16_t> s = rec.samples();
    const size_t window = size_t(kListenRate) / 2;
    ASSERT_GE(s.size(), window);
    // An underrun on a loaded machine inserts silence: judge the loudest window.
    size_t begin = 0;
    double loudest = -1;
    for (size_t b = 0; b + window <= s.size(); b += 400) {
      const double e = qxtest::rms(&s[b], window);
      if (e > loudest) {
        loudest = e;
        begin = b;
      }
    }
    heard->level = loudest;
    heard->tone = qxtest::dominantTone(&s[begin], window, kListenRate, 100, 4000, 10);
    for (int c = 0; c < 4; ++c)
      if (c != channel) heard->others = std::max(heard->others, qxtest::toneAmplitude(&s[begin], window, kTones[c], kListenRate));
  }

  qxtest::PulseNullSink sink_;
  std::unique_ptr<PreviewViewController> page_;
};

// A new user opens a camera with sound and touches nothing else: the sound
// is heard at the volume the application keeps, and the slider shows it.
TEST_F(PreviewSound, AChannelIsHeardWithoutTouchingTheSoundControls) {
  const BarsClip* bars = barsClip();
  if (!bars) GTEST_SKIP() << "ffmpeg made no clip";
  const qxsim::LiveClip clip = toneClip(*bars, kTones[1]);
  ASSERT_FALSE(clip.frames.empty()) << "ffmpeg made no tone";
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u) << "making and showing the page changed the volume";
  EXPECT_FLOAT_EQ(page_->sliderSound()->value(), 100);
  SimRecorder sim(1, clip);
  const QXDevicePtr d = sim.addDevice("Porch");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellAtIndex(0)->channel() != nullptr; }));
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return d->channelAt(0)->previewStatus() == QXChannelStreamStatusOpened; }, 20s));
  Heard heard;
  listen(0, true, &heard);
  EXPECT_NEAR(heard.tone.hz, kTones[1], 15);
  EXPECT_GT(heard.level, 300);
  EXPECT_GE(CocoaPCMPlayer::getVolume(), 99u) << "not at full gain";  // the player reads its gain x 99
  EXPECT_FLOAT_EQ(page_->sliderSound()->value(), 100);
  QDir().mkpath(QStringLiteral("/tmp/h48-shots"));
  page_->grab().save(QStringLiteral("/tmp/h48-shots/live-sound-untouched.png"));
  QTest::mouseClick(barButton("btnStopAll"), Qt::LeftButton);
}

TEST_F(PreviewSound, OnlyTheSelectedCellsChannelIsHeardAndMuteIsSilence) {
  const BarsClip* bars = barsClip();
  if (!bars) GTEST_SKIP() << "ffmpeg made no clip";
  std::vector<qxsim::LiveClip> clips;
  for (double hz : kTones) {
    clips.push_back(toneClip(*bars, hz));
    ASSERT_FALSE(clips.back().frames.empty()) << "ffmpeg made no " << hz << " Hz tone";
  }
  SimRecorder sim(4, clips[0]);
  for (uint32_t c = 0; c < 4; ++c) sim.live->setChannelClip(c, clips[c]);
  const QXDevicePtr d = sim.addDevice("Hall");
  ASSERT_TRUE(logIn(d));
  ASSERT_TRUE(waitUntil([&] { return grid().cellsCount() == 4 && grid().cellAtIndex(3)->channel(); }));

  QTest::mouseClick(barButton("btnSoundOn"), Qt::LeftButton);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u);
  QTest::mouseClick(barButton("btnStartAll"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& c : d->channels())
      if (c->previewStatus() != QXChannelStreamStatusOpened) return false;
    return true;
  }, 20s));

  for (int cell : {0, 2, 3}) {
    SCOPED_TRACE(cell);
    PreviewPlayerCell* target = grid().cellAtIndex(cell);
    ASSERT_TRUE(target && target->channel());
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 60));
    const int channel = target->channel()->index();
    Heard heard;
    listen(channel, true, &heard);
    EXPECT_NEAR(heard.tone.hz, kTones[channel], 15) << "channel " << channel << " is not the one heard";
    EXPECT_LT(heard.others, heard.tone.amplitude / 10) << "another channel is heard too";
    EXPECT_LT(heard.tone.nextBest, heard.tone.amplitude / 5) << "one clean tone, not noise";
    if (cell == 2) {
      QDir().mkpath(QStringLiteral("/tmp/h27-shots"));
      page_->grab().save(QStringLiteral("/tmp/h27-shots/live-sound-cell2.png"));
    }
  }

  // Mute: the sound goes on reaching the player, but nothing is heard.
  QTest::mouseClick(barButton("btnSoundOff"), Qt::LeftButton);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 0u);
  const int last = grid().cellAtIndex(3)->channel()->index();
  Heard muted;
  listen(last, false, &muted);
  EXPECT_LT(muted.level, 20) << "muted, yet the sink heard " << muted.level << " RMS at " << muted.tone.hz << " Hz";
  EXPECT_TRUE(CocoaPCMPlayer::currentPlayer());
  // Sound again: the selected channel comes back.
  QTest::mouseClick(barButton("btnSoundOn"), Qt::LeftButton);
  Heard back;
  listen(last, true, &back);
  EXPECT_NEAR(back.tone.hz, kTones[last], 15);

  QTest::mouseClick(barButton("btnStopAll"), Qt::LeftButton);
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
}

}  // namespace
