/*
 * Converts between the device's legacy byte records and the pages' records, and runs the simulated
 * recorder behind the page tests. The decoders start from a zeroed record, while the with...
 * functions encode into a buffer they are given and return it, so several settings can be laid
 * into one channel record in turn. startRecorder has to come first, since the record helpers go
 * through the alarm side it adds. It stores the channel records before it opens the window, and
 * TearDown closes live channels before it stops the stream that feeds them.
 */
#include "AlarmPageTestSupport.h"

#include <QTemporaryDir>
#include <cstring>

#include "Session/AlarmCommands.h"
#include "Session/ImageCommands.h"
#include "ShelterEditor.h"
#include "simulator/StreamClip.h"

namespace configtest {

namespace {

// Stores v lowest byte first, whatever the host's byte order: 22 becomes the bytes 22, 0, 0, 0.
// The caller must make sure that at + 4 lies within b.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The clip every live test streams, made once.
const qxsim::LiveClip* liveClip() {
  // The initialiser runs once per process, so a failed clip stays null for later calls and is not
  // tried again. The file's bytes must be read inside the lambda, because dir deletes the file
  // when it goes out of scope. The static keeps ownership of the clip.
  static std::unique_ptr<qxsim::LiveClip> clip = [] {
    std::unique_ptr<qxsim::LiveClip> c;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("live.h264")).toStdString();
    if (!dir.isValid() || !qxsim::makeH264Clip(path, 352, 288, 25, 2.0)) return c;
    c = std::make_unique<qxsim::LiveClip>(qxsim::makeLiveClip(qxsim::readFileBytes(path), {}, 352, 288, 25, 0));
    return c;
  }();
  return clip.get();
}

}  // namespace

// A buffer of any other size is not decoded and gives an all-zero record, so a test that expects
// zeros cannot tell a missing record from an empty one. The decoders below follow the same rule.
tagQX_COVER_CFG coverOf(const Bytes& b) {
  tagQX_COVER_CFG r{};
  if (b.size() == qx::kChannelRecordV10) qx::coverFromV10(b.data(), &r);
  return r;
}

std::unique_ptr<tagQX_MOTION_CFG> motionOf(const Bytes& b) {
  auto r = std::make_unique<tagQX_MOTION_CFG>();
  if (b.size() == qx::kChannelRecordV10) qx::motionFromV10(b.data(), r.get());
  return r;
}

tagQX_VILOST_CFG videoLossOf(const Bytes& b) {
  tagQX_VILOST_CFG r{};
  if (b.size() == qx::kChannelRecordV10) qx::videoLossFromV10(b.data(), false, &r);
  return r;
}

tagQX_ALARM_IN alarmInOf(const Bytes& b) {
  tagQX_ALARM_IN r{};
  if (b.size() == qx::kAlarmInRecordV10) qx::alarmInFromV10(b.data(), &r);
  return r;
}

tagQX_ALARM_OUT_CFG alarmOutOf(const Bytes& b) {
  tagQX_ALARM_OUT_CFG r{};
  if (b.size() == qx::kAlarmOutRecordV10) qx::alarmOutFromV10(b.data(), &r);
  return r;
}

tagQX_EXCEPTION_CFG exceptionOf(const Bytes& b) {
  tagQX_EXCEPTION_CFG r{};
  if (b.size() == qx::kExceptionRecordV10) qx::exceptionFromV10(b.data(), &r);
  return r;
}

// The cast drops the record's type, so the compiler cannot catch a record paired with the wrong
// encoder. A failed encode marks the test as failed but still returns b, because a fatal assertion
// cannot be used in a function that returns a value. The same holds for the encoders below.
Bytes withCover(Bytes b, const tagQX_COVER_CFG& r) {
  EXPECT_EQ(qx::encodeCoverV10(reinterpret_cast<const uint8_t*>(&r), 0, b.data(), b.size()), 0);
  return b;
}

Bytes withMotion(Bytes b, uint32_t channel, const tagQX_MOTION_CFG& r) {
  EXPECT_EQ(qx::encodeMotionV10(reinterpret_cast<const uint8_t*>(&r), channel, b.data(), b.size()), 0);
  return b;
}

Bytes withVideoLoss(Bytes b, const tagQX_VILOST_CFG& r) {
  EXPECT_EQ(qx::encodeVideoLossV10(reinterpret_cast<const uint8_t*>(&r), 0, b.data(), b.size()), 0);
  return b;
}

Bytes withAlarmIn(Bytes b, const tagQX_ALARM_IN& r) {
  EXPECT_EQ(qx::encodeAlarmInV10(reinterpret_cast<const uint8_t*>(&r), 0, b.data(), b.size()), 0);
  return b;
}

Bytes withAlarmOut(Bytes b, uint32_t output, const tagQX_ALARM_OUT_CFG& r) {
  EXPECT_EQ(qx::encodeAlarmOutV10(reinterpret_cast<const uint8_t*>(&r), output, b.data(), b.size()), 0);
  return b;
}

Bytes withException(Bytes b, const tagQX_EXCEPTION_CFG& r) {
  EXPECT_EQ(qx::encodeExceptionV10(reinterpret_cast<const uint8_t*>(&r), 0, b.data(), b.size()), 0);
  return b;
}

void AlarmPageFixture::startRecorder(qxsim::SimLoginDevice login, bool live) {
  // Read before login is moved from.
  const int channels = login.channels;
  startDevice(std::move(login));
  // Without a device alarm_ stays null and no window opens, so a test must not go on to alarm() or
  // the record helpers.
  if (!device()) return;
  alarm_ = &addSide<qxsim::AlarmPtzDeviceSide>();
  if (live) {
    const qxsim::LiveClip* clip = liveClip();
    // A fatal assertion leaves only this function; the calling test runs on, without a window,
    // unless it checks for the failure.
    ASSERT_NE(clip, nullptr) << "ffmpeg made no clip";
    qxsim::SimLiveOptions o;
    o.loop = true;
    live_ = &addSide<qxsim::LiveStreamDeviceSide>(*clip, o);
  }
  for (int ch = 0; ch < std::min(channels, 32); ++ch) {
    Bytes record(qx::kChannelRecordV10, 0);
    put32(record, 0, uint32_t(ch));
    auto md = std::make_unique<tagQX_MOTION_CFG>();
    md->iWidth = 22;
    md->iHeight = 18;
    // The first and last cells of 18 rows by 22 columns, so swapped indexes or a lost edge would
    // show.
    md->bMotionScope[0][0] = md->bMotionScope[17][21] = true;
    // End times of four periods that cover the day: each begins where the one before ended, so
    // period 1 runs from 6:00 to 12:00, and period 0 keeps its zeroed start. Sensitivities 10 to
    // 13 tell them apart.
    const int ends[4][2] = {{6, 0}, {12, 0}, {18, 0}, {23, 59}};
    for (int k = 0; k < 4; ++k) {
      md->sensitivityInfo[k].byEndHour = int8_t(ends[k][0]);
      md->sensitivityInfo[k].byEndMinute = int8_t(ends[k][1]);
      if (k > 0) {
        md->sensitivityInfo[k].byBeginHour = int8_t(ends[k - 1][0]);
        md->sensitivityInfo[k].byBeginMinute = int8_t(ends[k - 1][1]);
      }
      md->sensitivityInfo[k].iSensitivity = 10 + k;
    }
    md->bEnable = true;
    record = withMotion(std::move(record), uint32_t(ch), *md);
    // The grid size is the device's own (a write never changes it): the
    // legacy record's words at 836 (columns) and 840 (rows).
    put32(record, 836, 22);
    put32(record, 840, 18);
    tagQX_COVER_CFG cover{};
    cover.bEnable = true;
    // The device's masks: one in 704 x 576, one in the editor's own 336 x 224.
    cover.area[0] = {shelter::pack(0, 704), shelter::pack(0, 576), shelter::pack(176, 704), shelter::pack(288, 576)};
    // Each value is packed with the size it is measured against: 176 of 704 is a quarter, while
    // 100 of 336 is about three tenths.
    cover.area[1] = {shelter::pack(200, 336), shelter::pack(150, 224), shelter::pack(100, 336),
                     shelter::pack(50, 224)};
    record = withCover(std::move(record), cover);
    setChannelRecord(uint32_t(ch), std::move(record));
  }
  openWindow();
}

// size matters only when the device holds no such record; a stored one comes back at its own
// length. It must be at least 4, to hold the number.
Bytes AlarmPageFixture::alarmRecord(uint32_t readId, uint32_t number, size_t size) {
  Bytes b = alarm_->recordV10(readId, number);
  if (b.empty()) {
    // What the device holds before anything was read: zeros but for its number.
    b.assign(size, 0);
    put32(b, 0, number);
  }
  return b;
}

void AlarmPageFixture::TearDown() {
  if (device()) {
    for (int ch = 0; ch < device()->channelCount(); ++ch) {
      // Status 1, set by openLive before the open has run, counts as live too, so a channel whose
      // open timed out is also closed.
      const QXChannelPtr c = device()->channelAt(ch);
      if (c && c->previewStatus() != 0) closeLive(ch);
    }
  }
  if (live_) live_->stopAll();
  ConfigPageFixture::TearDown();
}

bool AlarmPageFixture::openLive(int channel) {
  const QXChannelPtr ch = device()->channelAt(channel);
  if (!ch) return false;
  ch->setPreviewStatus(1);
  // ch is captured by value because the wait below may time out and return before the queue gets
  // to this call.
  device()->deviceRequestQueue().async([ch] { ch->open(0); });
  return windowtest::pumpUntil([&] { return ch->previewStatus() == 2 && bool(ch->getRenderFrameDesc()); }, 15s);
}

void AlarmPageFixture::closeLive(int channel) {
  const QXChannelPtr ch = device()->channelAt(channel);
  if (!ch) return;
  ch->setPreviewStatus(6);
  // Waits for close() to finish, so TearDown can stop the stream straight afterwards.
  device()->deviceRequestQueue().sync([ch] { ch->close(); });
}

}  // namespace configtest
