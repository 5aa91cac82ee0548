// Live view and PTZ of a channel: snapshots pixel by pixel, the frame
// callback's sorting, and against simulated devices on 127.0.0.1 the stream
// kinds asked, the pictures delivered and the PTZ commands sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QObject>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "CocoaPCMPlayer.h"
#include "FakeAudioSink.h"
#include "ModelTestSupport.h"
#include "QXChannel.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/StreamClip.h"

namespace {

using namespace modeltest;

// A picture of w × h with the given planes, as the SDK hands it over.
struct Picture {
  std::vector<uint8_t> bytes;
  MEDIA_FRAME_DESC desc{};
  Picture(uint32_t w, uint32_t h, std::vector<uint8_t> b, uint32_t type = MEDIA_FRAME_VIDEO, bool full = false)
      : bytes(std::move(b)) {
    desc.type = type;
    desc.fullRange = full ? 1 : 0;
    desc.length = uint32_t(bytes.size());
    desc.data = bytes.data();
    desc.width = w;
    desc.height = h;
    desc.timestamp = 40;
  }
};

std::vector<uint8_t> planes(uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v) {
  std::vector<uint8_t> b(size_t(w) * h, y);
  b.insert(b.end(), size_t(w / 2) * (h / 2), u);
  b.insert(b.end(), size_t(w / 2) * (h / 2), v);
  return b;
}

std::shared_ptr<const QXRGBAImage> snapshot(const Picture& p) {
  QXChannel c;
  c.setRenderFrameDesc(&p.desc);
  return c.renderImage();
}

std::array<uint8_t, 4> pixel(const QXRGBAImage& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.pixels.data() + (size_t(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(ChannelSnapshot, ConvertsWithTheIntegerTables) {
  // Full range. Grey stays grey.
  auto grey = snapshot(Picture(2, 2, planes(2, 2, 100, 128, 128), MEDIA_FRAME_VIDEO, true));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->width, 2u);
  EXPECT_EQ(grey->height, 2u);
  ASSERT_EQ(grey->pixels.size(), 16u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pixel(*grey, i % 2, i / 2), (std::array<uint8_t, 4>{100, 100, 100, 255}));

  // Saturated chroma: the negative products round towards minus infinity
  // and every channel is clamped.
  for (int y : {0, 10, 77, 100, 200, 255}) {
    SCOPED_TRACE(y);
    auto img = snapshot(Picture(2, 2, planes(2, 2, uint8_t(y), 0, 255), MEDIA_FRAME_VIDEO, true));
    ASSERT_TRUE(img);
    const auto clamp = [](int v) { return uint8_t(std::min(255, std::max(0, v))); };
    EXPECT_EQ(pixel(*img, 1, 1), (std::array<uint8_t, 4>{clamp(y + 178), clamp(y + 44 - 90), clamp(y - 227), 255}));
  }
}

TEST(ChannelSnapshot, TVRangeStretchesLumaAndChroma) {
  // A frame that does not say full range is TV range: 16 is black, 235
  // white, and the BT.601 primaries reach the corners of the cube.
  struct Case {
    uint8_t y, u, v;
    std::array<uint8_t, 4> rgb;
  };
  const Case cases[] = {{16, 128, 128, {0, 0, 0, 255}},      {235, 128, 128, {255, 255, 255, 255}},
                        {126, 128, 128, {128, 128, 128, 255}}, {0, 128, 128, {0, 0, 0, 255}},
                        {81, 90, 240, {255, 0, 0, 255}},     {145, 54, 34, {0, 255, 1, 255}},
                        {41, 240, 110, {0, 0, 255, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.u) << "," << int(c.v));
    auto img = snapshot(Picture(2, 2, planes(2, 2, c.y, c.u, c.v)));
    ASSERT_TRUE(img);
    EXPECT_EQ(pixel(*img, 1, 0), c.rgb);
  }
  // The same bytes flagged full range keep luma as it stands.
  auto full = snapshot(Picture(2, 2, planes(2, 2, 16, 128, 128), MEDIA_FRAME_VIDEO, true));
  ASSERT_TRUE(full);
  EXPECT_EQ(pixel(*full, 0, 0), (std::array<uint8_t, 4>{16, 16, 16, 255}));
}

TEST(ChannelSnapshot, ReadsEachPlaneAtItsOffset) {
  // 4 × 2: Y bytes 0..7, U bytes 8 and 9, V bytes 10 and 11.
  std::vector<uint8_t> b = {50, 60, 70, 80, 90, 100, 110, 120, 0, 255, 200, 30};
  auto img = snapshot(Picture(4, 2, b, MEDIA_FRAME_VIDEO, true));
  ASSERT_TRUE(img);
  const auto expect = [](int y, int u, int v) {
    const auto f = [](int c, int k) { return int(std::floor(c * k / 256.0)); };
    const auto clamp = [](int x) { return uint8_t(std::min(255, std::max(0, x))); };
    return std::array<uint8_t, 4>{clamp(y + f(v - 128, 359)), clamp(y - f(u - 128, 88) - f(v - 128, 183)),
                                  clamp(y + f(u - 128, 454)), 255};
  };
  EXPECT_EQ(pixel(*img, 0, 0), expect(50, 0, 200));
  EXPECT_EQ(pixel(*img, 1, 1), expect(100, 0, 200));
  EXPECT_EQ(pixel(*img, 2, 0), expect(70, 255, 30));
  EXPECT_EQ(pixel(*img, 3, 1), expect(120, 255, 30));
}

TEST(ChannelSnapshot, AnOddLastColumnAndRowTakeTheirNeighboursChroma) {
  // 3 x 3: one chroma sample for the whole picture; 5 x 1: none.
  std::vector<uint8_t> b(9, 90);
  b.push_back(40);   // U
  b.push_back(220);  // V
  auto img = snapshot(Picture(3, 3, b));
  ASSERT_TRUE(img);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(pixel(*img, i % 3, i / 3), pixel(*img, 0, 0)) << i;
  EXPECT_NE(pixel(*img, 0, 0)[0], pixel(*img, 0, 0)[2]);

  auto line = snapshot(Picture(5, 1, std::vector<uint8_t>{10, 20, 30, 40, 50}, MEDIA_FRAME_VIDEO, true));
  ASSERT_TRUE(line);
  for (uint32_t x = 0; x < 5; ++x) {
    const uint8_t g = uint8_t(10 * (x + 1));
    EXPECT_EQ(pixel(*line, x, 0), (std::array<uint8_t, 4>{g, g, g, 255})) << x;
  }
}

TEST(ChannelSnapshot, RefusesFramesShorterThanTheirPlanes) {
  QXChannel none;
  EXPECT_FALSE(none.renderImage());  // no picture yet

  struct Case {
    uint32_t w, h;
    size_t length;
    bool image;
  };
  // The decoder's layout: chroma of (w/2)(h/2), rounded down, so odd sizes
  // (641x361, 1281x720) have no chroma of their own in the last column or
  // row, and a picture one pixel wide or high none at all.
  const Case cases[] = {{4, 4, 24, true},          {4, 4, 23, false},         {4, 4, 16, false},
                        {3, 3, 11, true},          {3, 3, 10, false},         {5, 1, 5, true},
                        {5, 1, 4, false},          {1, 1, 1, true},           {641, 361, 346601, true},
                        {641, 361, 346600, false}, {1281, 720, 1383120, true}, {1281, 720, 1383119, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " length " << c.length);
    auto img = snapshot(Picture(c.w, c.h, std::vector<uint8_t>(c.length, 128)));
    EXPECT_EQ(bool(img), c.image);
    if (img) {
      EXPECT_EQ(img->pixels.size(), size_t(c.w) * c.h * 4);
    }
  }
}

class ChannelLiveCallback : public ModelFixture {};

TEST_F(ChannelLiveCallback, TakesFramesOnlyWhileOpenAndSortsThem) {
  FakeAudioSink sink;
  CocoaPCMPlayer::clear();
  QXChannel c;
  Picture pic(2, 2, planes(2, 2, 9, 128, 128));

  for (int status : {0, 1, 3, 6}) {
    c.setPreviewStatus(status);
    QXChannel::liveFrameCallback(&pic.desc, &c);
    EXPECT_FALSE(c.getRenderFrameDesc()) << status;
  }
  c.setPreviewStatus(2);
  QXChannel::liveFrameCallback(&pic.desc, &c);
  ASSERT_TRUE(c.getRenderFrameDesc());
  EXPECT_FLOAT_EQ(c.renderTime(), 0.04f);

  // Sound of up to 4096 bytes reaches the player (of either decoder), longer
  // frames do not: each frame asks for a format of its own.
  uint32_t rate = 8000;
  for (uint32_t type : {uint32_t(MEDIA_FRAME_AUDIO), uint32_t(MEDIA_FRAME_AAC)}) {
    for (size_t len : {size_t(4097), size_t(4096)}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " length " << len);
      Picture pcm(0, 0, std::vector<uint8_t>(len, 1), type);
      pcm.desc.audioRate = ++rate;
      pcm.desc.channels = 1;
      QXChannel::liveFrameCallback(&pcm.desc, &c);
      const auto f = CocoaPCMPlayer::currentFormat();
      EXPECT_EQ(f.sampleRate == rate, len == 4096) << f.sampleRate;
      if (len == 4096) {
        EXPECT_EQ(f.frameSize, 4096u);
      }
    }
  }
  CocoaPCMPlayer::clear();

  Picture odd(2, 2, planes(2, 2, 1, 2, 3), 4);
  testing::internal::CaptureStdout();
  QXChannel::liveFrameCallback(&odd.desc, &c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "render unknown media type.\n");
  EXPECT_EQ(c.getRenderFrameDesc()->data[0], 9);  // the picture before stays
}

TEST(ChannelStreamKind, Table) {
  const std::pair<int, uint32_t> table[] = {{0, 1}, {1, 1}, {2, 4}, {3, 0}, {4, 1}, {7, 1}, {-1, 1}};
  for (auto [type, kind] : table) EXPECT_EQ(liveStreamKind(type), kind) << type;
}

// A clip made with ffmpeg, kept as its H.264 file for the reference decode.
struct Clip {
  std::string dir;
  qxsim::LiveClip live;
  std::vector<std::vector<uint8_t>> decoded;  // ffmpeg's I420 pictures, in order
  ~Clip() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

std::unique_ptr<Clip> makeClip(uint32_t w, uint32_t h) {
  auto c = std::make_unique<Clip>();
  char dir[] = "/tmp/chlivetestXXXXXX";
  if (mkdtemp(dir) == nullptr) return nullptr;
  c->dir = dir;
  const std::string v = c->dir + "/v.h264", a = c->dir + "/a.aac", yuv = c->dir + "/v.yuv";
  if (!qxsim::makeH264Clip(v, w, h, 25, 1.0, 10) || !qxsim::makeAacClip(a, 8000, 1, 1.0)) return nullptr;
  c->live = qxsim::makeLiveClip(qxsim::readFileBytes(v), qxsim::readFileBytes(a), w, h, 25, 8000);
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -i '" + v + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'";
  if (std::system(cmd.c_str()) != 0) return nullptr;
  const qxsim::ClipBytes all = qxsim::readFileBytes(yuv);
  const size_t size = size_t(w) * h * 3 / 2;
  for (size_t at = 0; at + size <= all.size(); at += size)
    c->decoded.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
  return c;
}

class ChannelLive : public ModelFixture {
 protected:
  // A logged-in device of the given generation on a simulator serving clip.
  void start(qxsim::LoginBehaviour behaviour, qxsim::LiveClip clip) {
    qxsim::SimLoginDevice login;
    login.behaviour = behaviour;
    login.channels = 4;
    sim_.emplace(login);
    qxsim::SimLiveOptions o;
    o.speed = 4;
    o.firstFrameDelayMs = 200;
    live_.emplace(sim_->sim, std::move(clip), o);
    ptz_.emplace(sim_->sim);
    device_ = deviceFor(*sim_, QString::fromStdString(login.password));
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->openAsync();
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(device_->isOpened());
    channel_ = device_->channelAt(0);
    ASSERT_TRUE(channel_);
  }
  void TearDown() override {
    if (device_) {
      device_->closeAsync();
      device_->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device_);
    }
    if (live_) live_->stopAll();
    if (sim_) sim_->sim.stop();
    ModelFixture::TearDown();
  }
  void checkKinds(qxsim::LoginBehaviour behaviour);
  bool openOnQueue(int type) {
    bool ok = false;
    channel_->setPreviewStatus(QXChannelStreamStatusOpening);
    device_->deviceRequestQueue().sync([&] { ok = channel_->open(type); });
    return ok;
  }
  void closeOnQueue() {
    channel_->setPreviewStatus(QXChannelStreamStatusClosed);
    device_->deviceRequestQueue().sync([&] { channel_->close(); });
  }
  bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
    return testsupport::waitFor(f, limit);
  }

  std::optional<SimDevice> sim_;
  std::optional<qxsim::LiveStreamDeviceSide> live_;
  std::optional<qxsim::AlarmPtzDeviceSide> ptz_;
  QXDevicePtr device_;
  QXChannelPtr channel_;
};

void ChannelLive::checkKinds(qxsim::LoginBehaviour behaviour) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = makeClip(320, 240);
  ASSERT_TRUE(clip);
  start(behaviour, clip->live);
  const std::pair<int, int> table[] = {{2, 4}, {3, 0}, {0, 1}, {1, 1}, {7, 1}, {-1, 1}};
  size_t asked = 0;
  for (auto [type, kind] : table) {
    SCOPED_TRACE(type);
    const uint64_t stops = live_->stops();
    ASSERT_TRUE(openOnQueue(type));
    EXPECT_EQ(channel_->streamType(), type);
    ASSERT_TRUE(waitFor([&] { return live_->startRequests().size() > asked; }));
    ASSERT_TRUE(waitFor([&] { return channel_->previewStatus() == QXChannelStreamStatusOpened; }));
    const auto req = live_->startRequests().at(asked++);
    EXPECT_EQ(req.kind, kind);
    EXPECT_EQ(req.channel, 0u);
    ASSERT_TRUE(waitFor([&] { return bool(channel_->getRenderFrameDesc()); }));
    closeOnQueue();
    // The device's stop has gone out before the next open of that stream.
    ASSERT_TRUE(waitFor([&] { return live_->stops() > stops; }));
    EXPECT_FALSE(channel_->getRenderFrameDesc());
  }
}

TEST_F(ChannelLive, EachStreamTypeAsksForItsKindGeneration1) { checkKinds(qxsim::LoginBehaviour::Generation1); }
TEST_F(ChannelLive, EachStreamTypeAsksForItsKindGeneration2) { checkKinds(qxsim::LoginBehaviour::Generation2); }

TEST_F(ChannelLive, ReopenWithAnotherKindSwitchesTheStream) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = makeClip(320, 240);
  ASSERT_TRUE(clip);
  start(qxsim::LoginBehaviour::Generation2, clip->live);
  ASSERT_TRUE(openOnQueue(QXLiveStreamTypeClear));
  ASSERT_TRUE(waitFor([&] { return channel_->previewStatus() == QXChannelStreamStatusOpened; }));
  // The same kind again opens nothing new.
  ASSERT_TRUE(openOnQueue(QXLiveStreamTypeClear));
  EXPECT_EQ(live_->startRequests().size(), 1u);
  // Another kind closes the main stream and opens the sub stream.
  ASSERT_TRUE(openOnQueue(QXLiveStreamTypeFluent));
  ASSERT_TRUE(waitFor([&] { return live_->startRequests().size() == 2; }));
  EXPECT_EQ(live_->startRequests().back().kind, 1);
  EXPECT_TRUE(waitFor([&] { return live_->stops() == 1; }));
  EXPECT_TRUE(waitFor([&] { return channel_->previewStatus() == QXChannelStreamStatusOpened; }));
  EXPECT_EQ(channel_->streamType(), QXLiveStreamTypeFluent);
  closeOnQueue();
}

TEST_F(ChannelLive, PicturesReachingTheChannelAreFfmpegsDecode) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = makeClip(320, 240);
  ASSERT_TRUE(clip);
  ASSERT_GE(clip->decoded.size(), 20u);
  start(qxsim::LoginBehaviour::Generation2, clip->live);

  std::mutex m;
  std::vector<std::vector<uint8_t>> seen;
  QXChannel* c = channel_.get();
  auto conn = QObject::connect(
      c, &QXChannel::renderTimeChanged, c,
      [&, c](float) {
        // On the media thread, right after the picture was stored.
        QXRenderFramePtr f = c->getRenderFrameDesc();
        if (!f) return;
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(f->width, 320u);
        EXPECT_EQ(f->height, 240u);
        // Held by reference: the decoder's own planes, not a copy.
        EXPECT_FALSE(f->data);
        seen.push_back(f->packedI420());
      },
      Qt::DirectConnection);
  ASSERT_TRUE(openOnQueue(QXLiveStreamTypeClear));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> l(m);
    return seen.size() >= clip->decoded.size();
  }, 20s));
  closeOnQueue();
  QObject::disconnect(conn);

  std::lock_guard<std::mutex> l(m);
  // The clip plays once: the channel gets each picture of ffmpeg's decode, in order.
  for (size_t i = 0; i < clip->decoded.size(); ++i) {
    ASSERT_EQ(seen[i].size(), clip->decoded[i].size()) << i;
    EXPECT_TRUE(seen[i] == clip->decoded[i]) << "picture " << i << " differs";
  }
  auto img = c->renderImage();
  EXPECT_FALSE(img);  // dropped by the close
}

TEST_F(ChannelLive, PtzOperationsSendTheirCodesAndAStopAlwaysFollowsAMove) {
  start(qxsim::LoginBehaviour::Generation1, {});
  using Op = void (QXChannel::*)(int);
  const std::pair<Op, int> table[] = {
      {&QXChannel::ptzLeft, 1},      {&QXChannel::ptzRight, 2},     {&QXChannel::ptzUp, 3},
      {&QXChannel::ptzDown, 4},      {&QXChannel::ptzUpLeft, 5},    {&QXChannel::ptzDownLeft, 6},
      {&QXChannel::ptzUpRight, 7},   {&QXChannel::ptzDownRight, 8}, {&QXChannel::ptzIrisClose, 9},
      {&QXChannel::ptzIrisOpen, 10}, {&QXChannel::ptzZoomOut, 11},  {&QXChannel::ptzZoomIn, 12},
      {&QXChannel::ptzFocusFar, 13}, {&QXChannel::ptzFocusNear, 14}, {&QXChannel::ptzScanStart, 18}};
  const auto got = [&] {
    std::vector<std::pair<int, uint32_t>> v;
    for (const auto& p : ptz_->ptzCommands()) v.push_back({p.code, p.speed});
    return v;
  };
  std::vector<std::pair<int, uint32_t>> expected;
  // Each request is made once the one before has reached the device.
  const auto settle = [&] {
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(waitFor([&] { return got().size() >= expected.size(); }));
    EXPECT_EQ(got(), expected);
  };
  channel_->setPreviewStatus(QXChannelStreamStatusOpened);
  int speed = 1;
  for (auto [op, code] : table) {
    (channel_.get()->*op)(speed);
    expected.push_back({code, uint32_t(speed)});
    settle();
    channel_->ptzStop();
    expected.push_back({0, 0});
    settle();
    ++speed;
  }
  for (const auto& p : ptz_->ptzCommands()) EXPECT_EQ(p.channel, 0u);

  // A press while the stream is not open sends nothing, nor its release.
  for (int status : {1, 6}) {
    channel_->setPreviewStatus(status);
    channel_->ptzLeft(5);
    channel_->ptzStop();
  }
  // A move sent while open is stopped even when the stream closed meanwhile.
  channel_->setPreviewStatus(QXChannelStreamStatusOpened);
  channel_->ptzZoomIn(5);
  expected.push_back({12, 5});
  settle();
  channel_->setPreviewStatus(QXChannelStreamStatusClosed);
  channel_->ptzStop();
  expected.push_back({0, 0});
  settle();
  channel_->ptzStop();  // a second release has nothing left to stop
  // A last move marks the end: nothing went out between.
  channel_->setPreviewStatus(QXChannelStreamStatusOpened);
  channel_->ptzUp(9);
  expected.push_back({3, 9});
  settle();
}

}  // namespace

namespace {

TEST_F(ChannelLive, AChannelDroppedWhileLiveEndsItsStream) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = makeClip(320, 240);
  ASSERT_TRUE(clip);
  start(qxsim::LoginBehaviour::Generation2, clip->live);
  ASSERT_TRUE(openOnQueue(QXLiveStreamTypeFluent));
  ASSERT_TRUE(waitFor([&] { return bool(channel_->getRenderFrameDesc()); }));
  std::weak_ptr<QXChannel> weak = channel_;
  channel_.reset();
  // Pictures keep coming while the channel goes; none may reach it after.
  device_->deviceRequestQueue().sync([&] { device_->resetChannelsNumber(0); });
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(device_->surveillance().isLiveOpened(0));
  EXPECT_TRUE(waitFor([&] { return live_->stops() == 1; }));
}

}  // namespace
