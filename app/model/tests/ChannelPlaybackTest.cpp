// Record files and remote playback of a channel: the derived strings, the
// type filter, the search pages as the router takes them, and against
// simulated devices on 127.0.0.1 the search of a served catalogue, the
// playback of a recording made by ffmpeg, an open that is never answered,
// and the qxsim program serving its recordings.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "ModelTestSupport.h"
#include "QXChannel.h"
#include "QXDeviceEventRouter.h"
#include "QXNotifications.h"
#include "QXRecordFile.h"
#include "RecordTestSupport.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/RecordDeviceSide.h"

extern char** environ;

namespace {

using namespace modeltest;

QXRecordFilePtr fileOf(const char* name, int type, uint64_t size, int fileType, QXDateComponents start = {},
                       QXDateComponents end = {}) {
  auto f = std::make_shared<QXRecordFile>();
  f->setRawName(name);
  f->setType(type);
  f->setSize(size);
  f->setFileType(fileType);
  f->setStartDate(start);
  f->setEndDate(end);
  return f;
}

TEST(RecordFile, DerivedStrings) {
  rectest::ScopedFolders folders;
  const struct {
    uint64_t size;
    const char* text;
  } sizes[] = {{0, "0"},           {1023, "1023"}, {1024, "1KB"},
               {1048575, "1023KB"}, {1048576, "1MB"}, {3ull * (1ull << 30) + 5, "3GB"}};
  for (const auto& s : sizes) EXPECT_EQ(fileOf("a", 1, s.size, 0)->sizeString(), s.text) << s.size;

  const QXDateComponents t0{2026, 12, 1, 10, 0, 0};
  EXPECT_EQ(fileOf("a", 1, 0, 0, t0, {2026, 12, 1, 11, 2, 5})->durationString(), "1:02:05");
  EXPECT_EQ(fileOf("a", 1, 0, 0, t0, {2026, 12, 1, 10, 0, 59})->durationString(), "0:00:59");
  EXPECT_EQ(fileOf("a", 1, 0, 0, t0, {2026, 12, 2, 10, 0, 0})->duration(), 86400);
  EXPECT_EQ(fileOf("a", 1, 0, 0, t0, t0)->startDateString(), "2026-12-01 10:00:00");

  const std::pair<int, const char*> types[] = {{1, "SC"}, {4, "Alarm"}, {2, "Manual"}, {7, "Manual"}};
  for (auto [type, text] : types) EXPECT_EQ(fileOf("a", type, 0, 0)->typeString(), text) << type;

  const QString dl = folders.services->download_;
  EXPECT_EQ(fileOf("Front", 1, 0, 2)->downloadDestination(), dl + "/Front.flv");
  EXPECT_EQ(fileOf("Front", 1, 0, 0)->downloadDestination(), dl + "/Front.mp4");
  EXPECT_EQ(fileOf("Front", 1, 0, 1)->downloadDestination(), dl + "/Front.mp4");
  EXPECT_EQ(fileOf("Front", 1, 0, 3)->downloadDestination(), "");
  // A device's name never leads out of the download folder.
  for (const char* hostile : {"../x", "a/b", "..", "/etc/passwd", "../../.."}) {
    const QString d = fileOf(hostile, 1, 0, 0)->downloadDestination();
    SCOPED_TRACE(hostile);
    ASSERT_FALSE(d.isEmpty());
    EXPECT_TRUE(d.startsWith(dl + "/"));
    EXPECT_FALSE(d.mid(dl.size() + 1).contains('/'));
    EXPECT_FALSE(d.contains("/../"));
  }
  EXPECT_TRUE(fileOf("a", 1, 0, 0)->isEqual(fileOf("a", 4, 9, 2).get()));
  EXPECT_FALSE(fileOf("a", 1, 0, 0)->isEqual(fileOf("b", 1, 0, 0).get()));
  EXPECT_FALSE(fileOf("a", 1, 0, 0)->isEqual(nullptr));
}

TEST(RecordFile, SearchRequestLayout) {
  const QDateTime s(QDate(2026, 12, 1), QTime(0, 0, 0)), e(QDate(2026, 12, 1), QTime(23, 59, 59));
  REC_FILE_SEARCH_PARAM p = makeRecordSearchRequest(3, s, e, 7);
  const auto* b = reinterpret_cast<const uint8_t*>(&p);
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  EXPECT_EQ(i32(0), 3);
  EXPECT_EQ(i32(4), 0);
  EXPECT_EQ(i32(8), 7);
  for (size_t at = 12; at < 52; ++at) EXPECT_EQ(b[at], 0) << at;
  const int want[12] = {2026, 12, 1, 0, 0, 0, 2026, 12, 1, 23, 59, 59};
  for (size_t k = 0; k < 12; ++k) EXPECT_EQ(i32(52 + 4 * k), want[k]) << k;
  EXPECT_EQ(i32(100), 0);
}

TEST(ChannelRecordFiles, FilterKeepsTypesNamesOnceAndSortsByStart) {
  auto c = std::make_shared<QXChannel>();
  EXPECT_EQ(c->recordTypes(), 7);
  QXRecordFileList files = {
      fileOf("late-alarm", 4, 0, 0, {2026, 12, 1, 12, 0, 0}),
      fileOf("early-sc", 1, 0, 0, {2026, 12, 1, 1, 0, 0}),
      fileOf("manual", 2, 0, 0, {2026, 12, 1, 6, 0, 0}),
      fileOf("early-sc", 1, 0, 0, {2026, 12, 1, 2, 0, 0}),  // the same name again
      fileOf("other", 7, 0, 0, {2026, 12, 1, 3, 0, 0}),
  };
  c->setRecordFiles(files);
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& f : c->recordFilesNeed()) out.push_back(f->rawName().toStdString());
    return out;
  };
  const std::pair<int, std::vector<std::string>> table[] = {
      {7, {"early-sc", "other", "manual", "late-alarm"}},
      {4, {"other", "late-alarm"}},
      {1, {"early-sc", "other"}},
      {0, {}},
  };
  for (const auto& [mask, want] : table) {
    c->setRecordTypes(mask);
    EXPECT_EQ(names(), want) << mask;
  }
  // A nil list changes nothing; the copy handed out does not follow later changes.
  c->setRecordTypes(7);
  QXRecordFileList before = c->recordFilesNeed();
  c->resetRecordFilesNeedWithFiles(nullptr, 7);
  EXPECT_EQ(c->recordFilesNeed().size(), before.size());
  c->setRecordFiles(std::nullopt);
  EXPECT_FALSE(c->hasRecordFiles());
  c->setRecordTypes(4);  // no list to filter: the needed list stays
  EXPECT_EQ(c->recordFilesNeed().size(), before.size());
}

// Pages as the SDK hands them over.
struct Page {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(REC_FILE_LIST), 0);
  REC_FILE_INFO* entry(size_t i) { return reinterpret_cast<REC_FILE_INFO*>(bytes.data() + 4 + i * sizeof(REC_FILE_INFO)); }
  void setCount(int32_t n) { std::memcpy(bytes.data(), &n, 4); }
  void set(size_t i, const std::string& name, uint32_t type, int hour) {
    REC_FILE_INFO* e = entry(i);
    std::memset(e->name, 0, sizeof e->name);
    std::memcpy(e->name, name.data(), std::min(name.size(), sizeof e->name));
    e->recordType = type;
    e->start = {2026, 12, 1, hour, 0, 0};
    e->end = {2026, 12, 1, hour, 30, 0};
    e->sizeLow = 100;
    e->sizeHigh = 1;
    e->fileType = 0;
    e->containsAudio = 1;
  }
};

class RecordSearchPages : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    device = QXDevice::create();
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device));
    device->resetChannelsNumber(4);
    channel = device->channelAt(1);
  }
  void deliver(int result, int ch, Page* page, size_t length = sizeof(REC_FILE_LIST)) {
    DEVICE_STATUS_DESC e{};
    e.cmd = 2113;
    e.result = result;
    e.channel = ch;
    e.data = page ? page->bytes.data() : nullptr;
    e.length = page ? std::min(length, page->bytes.size()) : 0;
    deviceEventCallback(device.get(), e);
  }
  QXDevicePtr device;
  QXChannelPtr channel;
};

TEST_F(RecordSearchPages, EntriesJoinTheListOnceAndShortOrFailedPagesEndTheSearch) {
  NotificationLog ends({QXNotification::ChannelPlaybackFileSearchDidEnd});
  int changes = 0;
  QObject scope;
  QObject::connect(channel.get(), &QXChannel::recordFilesChanged, &scope, [&] { ++changes; });
  Page full;
  full.setCount(40);
  for (size_t i = 0; i < 40; ++i) full.set(i, "f" + std::to_string(i), i % 2 ? 1 : 4, int(i % 24));
  deliver(0, 1, &full);
  EXPECT_EQ(ends.all().size(), 0u);
  EXPECT_EQ(channel->recordFiles().size(), 40u);
  EXPECT_EQ(changes, 40);  // the list grows entry by entry
  const auto first = channel->recordFiles().front();
  EXPECT_EQ(first->size(), (1ull << 32) + 100);
  EXPECT_TRUE(first->containsAudio());
  EXPECT_EQ(first->startDate(), (QXDateComponents{2026, 12, 1, 0, 0, 0}));
  EXPECT_EQ(first->channel(), channel);

  // The next page repeats a name: it is listed once.
  Page last;
  last.setCount(2);
  last.set(0, "f3", 1, 5);
  last.set(1, "g", 2, 5);
  channel->setRecordTypes(4);
  deliver(0, 1 | 0x100, &last);  // the channel is the number's low five bits
  EXPECT_EQ(channel->recordFiles().size(), 41u);
  EXPECT_EQ(channel->recordFilesNeed().size(), 20u);
  ASSERT_EQ(ends.all().size(), 1u);
  EXPECT_EQ(ends.all()[0].object, channel.get());

  // A failed page, an empty one and one without data end the search and add nothing.
  deliver(19, 1, &full);
  Page empty;
  deliver(0, 1, &empty);
  deliver(0, 1, nullptr);
  EXPECT_EQ(ends.all().size(), 4u);
  EXPECT_EQ(channel->recordFiles().size(), 41u);
  // A channel outside the list drops the page.
  deliver(0, 5, &last);
  EXPECT_EQ(ends.all().size(), 4u);
}

TEST_F(RecordSearchPages, NamesAreReadWithinTheirFieldAndKeptAsTheDevicesBytes) {
  Page p;
  p.setCount(3);
  p.set(0, std::string(256, 'n'), 1, 1);  // no terminator in the field
  p.set(1, "\xc7\xb0\xc3\xc5", 1, 2);       // GB18030 text, not UTF-8
  p.set(2, "x", 99, 3);                    // an unknown kind
  deliver(0, 1, &p);
  auto files = channel->recordFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]->rawName(), QByteArray(256, 'n'));
  EXPECT_EQ(files[1]->rawName(), QByteArray("\xc7\xb0\xc3\xc5"));
  EXPECT_EQ(files[1]->name(), QString::fromUtf8("\xe5\x89\x8d\xe9\x97\xa8"));
  EXPECT_EQ(files[2]->type(), 7);

  // A payload cut short gives only the entries it holds whole.
  channel->setRecordFiles(std::nullopt);
  Page two;
  two.setCount(40);
  two.set(0, "a", 1, 1);
  two.set(1, "b", 1, 1);
  deliver(0, 1, &two, 4 + sizeof(REC_FILE_INFO) + 10);
  EXPECT_EQ(channel->recordFiles().size(), 1u);
}

TEST(ChannelPlaybackCallback, PicturesOnlyAndWhateverTheStatus) {
  auto c = std::make_shared<QXChannel>();
  std::vector<uint8_t> planes(4 * 4 * 3 / 2, 90);
  MEDIA_FRAME_DESC f{};
  f.data = planes.data();
  f.length = uint32_t(planes.size());
  f.width = 4;
  f.height = 4;
  f.type = MEDIA_FRAME_AAC;  // not played
  QXChannel::playbackFrameCallback(&f, c.get());
  EXPECT_FALSE(c->getRenderFrameDesc());
  std::vector<uint8_t> big(4097, 0);
  MEDIA_FRAME_DESC a{};
  a.type = MEDIA_FRAME_AUDIO;
  a.data = big.data();
  a.length = 4097;  // too long for the player: dropped
  QXChannel::playbackFrameCallback(&a, c.get());
  f.type = MEDIA_FRAME_VIDEO;
  EXPECT_EQ(c->playbackStatus(), QXChannelStreamStatusNone);
  QXChannel::playbackFrameCallback(&f, c.get());
  EXPECT_TRUE(c->getRenderFrameDesc());
}

qxsim::SimTime at(int hour, int minute, int second) {
  qxsim::SimTime t;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// count recordings of channel 0 on 2026-12-01, one a minute from 00:00.
std::vector<qxsim::SimRecording> catalogueOf(int count) {
  std::vector<qxsim::SimRecording> out;
  const uint32_t kinds[] = {2, 1, 8};  // schedule, manual, alarm input
  for (int i = 0; i < count; ++i) {
    qxsim::SimRecording r;
    char name[32];
    std::snprintf(name, sizeof name, "ch00_20261201_%04d.264", i);
    r.name = name;
    r.start = at(i / 60, i % 60, 0);
    r.end = at(i / 60, i % 60, 30);
    r.deviceType = kinds[i % 3];
    r.stream.assign(size_t(100 + i), uint8_t(i));
    out.push_back(std::move(r));
  }
  return out;
}

const QDateTime kDayStart(QDate(2026, 12, 1), QTime(0, 0, 0));
const QDateTime kDayEnd(QDate(2026, 12, 1), QTime(23, 59, 59));

class ChannelPlayback : public ModelFixture {
 protected:
  void start(std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o = {},
             qxsim::LoginBehaviour behaviour = qxsim::LoginBehaviour::Generation2, bool serve = true) {
    qxsim::SimLoginDevice login;
    login.behaviour = behaviour;
    login.channels = 4;
    sim_.emplace(login);
    if (serve) records_.emplace(sim_->sim, std::move(catalogue), o);
    device_ = deviceFor(*sim_, QString::fromStdString(login.password));
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->openAsync();
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(device_->isOpened());
    channel_ = device_->channelAt(0);
    ASSERT_TRUE(channel_);
  }
  void TearDown() override {
    QXChannel::setPlaybackOpenWait(std::chrono::milliseconds(6000));
    if (device_) {
      device_->closeAsync();
      device_->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device_);
    }
    if (records_) records_->stopAll();
    if (sim_) sim_->sim.stop();
    ModelFixture::TearDown();
  }
  bool search() {
    bool ok = false;
    device_->deviceRequestQueue().sync([&] { ok = channel_->rfsSearchStartTime(kDayStart, kDayEnd, 7); });
    return ok;
  }
  // As the playback window does it: status 1, then the open on the device's queue.
  bool open(const QString& name, bool sub) {
    bool ok = false;
    channel_->setPlaybackStatus(QXChannelStreamStatusOpening);
    device_->deviceRequestQueue().sync([&] { ok = channel_->playbackOpen(name, sub); });
    return ok;
  }
  void close() {
    channel_->setPlaybackStatus(QXChannelStreamStatusClosed);
    device_->deviceRequestQueue().sync([&] { channel_->playbackClose(); });
  }
  // Starts with one recording of whole `seconds` from 10:00 on channel 0.
  void startWithOneRecording(int seconds) {
    clip_ = rectest::makeClip(seconds);
    ASSERT_TRUE(clip_);
    recording_.name = "ch00_20261201_100000.264";
    recording_.start = at(10, 0, 0);
    recording_.end = at(10, 0, seconds);
    recording_.clip = clip_->live;
    start({recording_});
  }
  bool waitFor(const std::function<bool()>& f, std::chrono::milliseconds limit = 10s) {
    return pumpUntil(f, limit);
  }
  // Pages of 40 and a last one with fewer (or none, after whole pages).
  void checkSearchOverPages() {
    NotificationLog ends({QXNotification::ChannelPlaybackFileSearchDidEnd}, channel_.get());
    channel_->setRecordTypes(4);
    ASSERT_TRUE(search());
    ASSERT_TRUE(ends.waitFor([](const auto& n) { return !n.empty(); }));
    const size_t n = channel_->recordFiles().size();
    EXPECT_TRUE(n == 85 || n == 80) << n;
    const auto need = channel_->recordFilesNeed();
    EXPECT_EQ(need.size(), n / 3);  // every third is an alarm recording
    for (size_t i = 1; i < need.size(); ++i) EXPECT_LT(need[i - 1]->startDate().date(), need[i]->startDate().date());
    for (const auto& f : need) EXPECT_EQ(f->type(), 4);
    const int pages = int(n / 40) + 1;
    EXPECT_EQ(records_->pagesServed(), pages);
    // A page asked after the last one would reach the camera before the next
    // search does, and an end it brought would come before that search's.
    ASSERT_TRUE(search());
    ASSERT_TRUE(waitFor([&] { return records_->pagesServed() >= 2 * pages && ends.all().size() >= 2; }));
    constexpr uint32_t kSearchOpen = 14, kPage = 15;
    int opens = 0, pagesBetween = 0;
    for (const auto& m : sim_->sim.messages()) {
      opens += m.header.msgId == kSearchOpen;
      pagesBetween += opens == 1 && m.header.msgId == kPage;
    }
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(pagesBetween, pages);
    EXPECT_EQ(ends.all().size(), 2u);
  }

  rectest::ScopedFolders folders_;
  std::optional<SimDevice> sim_;
  std::optional<qxsim::RecordDeviceSide> records_;
  QXDevicePtr device_;
  QXChannelPtr channel_;
  std::unique_ptr<rectest::Clip> clip_;
  qxsim::SimRecording recording_;
};

TEST_F(ChannelPlayback, SearchOverPagesFillsTheListsAndEndsOnceGeneration1) {
  start(catalogueOf(85), {}, qxsim::LoginBehaviour::Generation1);
  checkSearchOverPages();
}

TEST_F(ChannelPlayback, SearchOverPagesFillsTheListsAndEndsOnceGeneration2) {
  start(catalogueOf(80), {}, qxsim::LoginBehaviour::Generation2);
  checkSearchOverPages();
}

TEST_F(ChannelPlayback, FailedPageEndsTheSearchWithWhatCameBefore) {
  qxsim::SimRecordOptions o;
  o.failPage = 2;
  start(catalogueOf(85), o);
  NotificationLog ends({QXNotification::ChannelPlaybackFileSearchDidEnd}, channel_.get());
  ASSERT_TRUE(search());
  ASSERT_TRUE(ends.waitFor([](const auto& n) { return !n.empty(); }));
  EXPECT_EQ(channel_->recordFiles().size(), 40u);
}

TEST_F(ChannelPlayback, SearchPreconditions) {
  start(catalogueOf(3));
  channel_->setRecordFiles(QXRecordFileList{fileOf("kept", 1, 0, 0)});
  const QDateTime ten(QDate(2026, 12, 1), QTime(10, 0, 0));
  bool ok = true;
  device_->deviceRequestQueue().sync([&] { ok = channel_->rfsSearchStartTime(ten, ten, 7); });
  EXPECT_FALSE(ok);
  device_->deviceRequestQueue().sync([&] { ok = channel_->rfsSearchStartTime(ten, ten.addSecs(-1), 7); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(records_->searches(), 0);
  EXPECT_EQ(channel_->recordFiles().size(), 1u);
  device_->closeAsync();
  device_->deviceRequestQueue().sync([] {});
  EXPECT_FALSE(search());
  EXPECT_EQ(channel_->recordFiles().size(), 1u);
  EXPECT_FALSE(channel_->playbackOpen("kept", true));
}

TEST_F(ChannelPlayback, OpenStartPauseResumeAndCloseDeliverTheRecording) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  auto clip = rectest::makeClip(4.0);
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->md5.size(), 100u);
  qxsim::SimRecording r;
  r.name = "ch00_20261201_100000.264";
  r.start = at(10, 0, 0);
  r.end = at(10, 0, 4);
  r.clip = clip->live;
  r.deviceType = 2;
  start({r});
  ASSERT_TRUE(search());
  ASSERT_TRUE(waitFor([&] { return channel_->recordFiles().size() == 1; }));
  const QString name = channel_->recordFiles()[0]->name();

  std::vector<int> statuses;
  QObject scope;  // ends the connection with the test
  QObject::connect(channel_.get(), &QXChannel::playbackStatusChanged, &scope, [&](int s) { statuses.push_back(s); });
  std::mutex m;
  std::vector<std::string> pictures;  // digests, as framemd5 gives them
  QXChannel* c = channel_.get();
  auto conn = QObject::connect(
      c, &QXChannel::renderTimeChanged, c,
      [&, c](float) {
        // On the media thread, right after the picture was stored.
        QXRenderFramePtr f = c->getRenderFrameDesc();
        if (!f) return;
        const QByteArray md5 = QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(f->data.get()), qsizetype(f->length)),
            QCryptographicHash::Md5);
        std::lock_guard<std::mutex> l(m);
        pictures.push_back(md5.toHex().toStdString());
      },
      Qt::DirectConnection);
  auto count = [&] {
    std::lock_guard<std::mutex> l(m);
    return pictures.size();
  };

  ASSERT_TRUE(open(name, false));
  EXPECT_EQ(channel_->playbackStreamType(), 2);
  EXPECT_EQ(channel_->playbackStatus(), QXChannelStreamStatusOpened);
  bool started = false;
  device_->deviceRequestQueue().sync([&] { started = channel_->playbackStart(); });
  ASSERT_TRUE(started);
  ASSERT_TRUE(waitFor([&] { return count() >= 10; }));
  auto frame = channel_->getRenderFrameDesc();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 320u);
  EXPECT_EQ(frame->height, 240u);

  // Pause and resume from the main thread.
  // The camera goes on sending in real time: the pictures it sent are the
  // time in which a playing channel would have shown them.
  channel_->playbackPause();
  const uint64_t sentAtPause = records_->playbackFramesSent();
  ASSERT_TRUE(waitFor([&] { return records_->playbackFramesSent() >= sentAtPause + 8; }));
  const size_t paused = count();
  ASSERT_TRUE(waitFor([&] { return records_->playbackFramesSent() >= sentAtPause + 18; }));
  EXPECT_LE(count(), paused + 1);
  EXPECT_TRUE(channel_->playbackStart());
  ASSERT_TRUE(waitFor([&] { return count() >= paused + 10; }));

  {
    // The recording's pictures, in order, as ffmpeg decodes them.
    std::lock_guard<std::mutex> l(m);
    ASSERT_GE(pictures.size(), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(pictures[i], clip->md5[i]) << "picture " << i;
  }
  const QString cache = channel_->playbackCacheFile();
  EXPECT_TRUE(cache.endsWith("/" + device_->identify() + "_0"));
  close();
  EXPECT_FALSE(channel_->getRenderFrameDesc());
  EXPECT_FALSE(QFile::exists(cache));
  EXPECT_TRUE(waitFor([&] { return records_->playbackStops() >= 1; }));
  pumpMainQueue();
  // One post per change (1, 2, 6), each reading the status of its moment.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1], 2);
  EXPECT_EQ(statuses[2], 6);
  QObject::disconnect(conn);

  // Again with the sub stream.
  ASSERT_TRUE(open(name, true));
  EXPECT_EQ(channel_->playbackStreamType(), 0);
  close();
}

TEST_F(ChannelPlayback, APauseRightAfterTheQueuedOpenHolds) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  ASSERT_NO_FATAL_FAILURE(startWithOneRecording(4));
  const qxsim::SimRecording& r = recording_;
  std::atomic<int> pictures{0};
  QObject scope;
  QObject::connect(channel_.get(), &QXChannel::renderTimeChanged, &scope, [&](float) { ++pictures; },
                   Qt::DirectConnection);
  // As the playback window does it: open and start queued, a pause from the main thread.
  channel_->setPlaybackStatus(QXChannelStreamStatusOpening);
  std::atomic<bool> opened{false};
  device_->deviceRequestQueue().async([&] {
    if (channel_->playbackOpen(QString::fromStdString(r.name), true)) opened = channel_->playbackStart();
  });
  channel_->playbackPause();
  device_->deviceRequestQueue().sync([] {});
  ASSERT_TRUE(opened);
  // The camera sends in real time while the channel holds.
  const uint64_t sentAtPause = records_->playbackFramesSent();
  ASSERT_TRUE(waitFor([&] { return records_->playbackFramesSent() >= sentAtPause + 8; }));
  const int held = pictures.load();
  ASSERT_TRUE(waitFor([&] { return records_->playbackFramesSent() >= sentAtPause + 23; }));
  EXPECT_LE(pictures.load(), held + 1);
  EXPECT_LT(pictures.load(), 10);
  EXPECT_TRUE(channel_->playbackStart());  // nothing waits now: straight to the device
  EXPECT_TRUE(waitFor([&] { return pictures.load() >= held + 10; }));
  close();
}

// A playback close holds the next playback request of its channel until the
// device answers the close, not the device: a PTZ command sent right after
// the close reaches the device while the GUI thread has not yet run at all
// (nothing can have been released), and the reopen follows the answer.
TEST_F(ChannelPlayback, AClosingPlaybackHoldsItsReopenButNotThePtzOfItsDevice) {
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  ASSERT_NO_FATAL_FAILURE(startWithOneRecording(2));
  const qxsim::SimRecording& r = recording_;
  qxsim::AlarmPtzDeviceSide ptz(sim_->sim);
  ASSERT_TRUE(open(QString::fromStdString(r.name), true));
  ASSERT_EQ(records_->playbackStarts(), 1);
  channel_->setPreviewStatus(QXChannelStreamStatusOpened);  // PTZ needs the live view

  channel_->setPlaybackStatus(QXChannelStreamStatusClosed);
  channel_->playbackCloseAsync();
  channel_->setPlaybackStatus(QXChannelStreamStatusOpening);
  channel_->playbackOpenAsync(QByteArray::fromStdString(r.name), {}, nullptr, {});
  channel_->ptzLeft(3);
  // No events are processed here: the held reopen cannot go out.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (ptz.ptzCommands().empty() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_EQ(ptz.ptzCommands().size(), 1u);
  device_->deviceRequestQueue().sync([] {});
  EXPECT_EQ(records_->playbackStops(), 1);
  EXPECT_EQ(records_->playbackStarts(), 1);  // the reopen is still held

  ASSERT_TRUE(waitFor([&] { return records_->playbackStarts() == 2; }));
  ASSERT_TRUE(waitFor([&] { return channel_->playbackStatus() == QXChannelStreamStatusOpened; }));
  channel_->setPreviewStatus(QXChannelStreamStatusNone);
  close();
}

TEST_F(ChannelPlayback, AnOpenLeftUnansweredEndsAsFailedWithItsSessionClosed) {
  start({}, {}, qxsim::LoginBehaviour::Generation2, false);  // nothing answers the playback
  QXChannel::setPlaybackOpenWait(300ms);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(open("ch00_20261201_100000.264", true));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  EXPECT_EQ(channel_->playbackStatus(), QXChannelStreamStatusOpenFailed);
  EXPECT_FALSE(device_->surveillance().isPlaybackOpened(0));
  // A refused open (unknown recording) fails too, through the device's answer.
}

TEST_F(ChannelPlayback, AnUnknownRecordingIsRefused) {
  start(catalogueOf(1));
  EXPECT_FALSE(open("no-such-file", true));
  EXPECT_EQ(channel_->playbackStatus(), QXChannelStreamStatusOpenFailed);
  device_->deviceRequestQueue().sync([] {});  // the router's queued close
  EXPECT_FALSE(device_->surveillance().isPlaybackOpened(0));
}

// The qxsim program serves a catalogue made with ffmpeg when asked to.
TEST_F(ChannelPlayback, QxsimProgramServesRecordings) {
  const char* buildDir = std::getenv("TESSARIN_BUILD_DIR");
  if (buildDir == nullptr) GTEST_SKIP() << "run through ctest";
  if (!qxsim::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg not on PATH";
  const std::string exe = std::string(buildDir) + "/tools/qxsim";
  if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "qxsim not built";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char a1[] = "--gen2", a2[] = "--recordings", a3[] = "2026-12-01";
  char* argv[] = {const_cast<char*>(exe.c_str()), a1, a2, a3, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  struct Reaper {
    pid_t pid;
    int fd;
    ~Reaper() {
      kill(pid, SIGTERM);
      int st = 0;
      waitpid(pid, &st, 0);
      ::close(fd);
    }
  } reaper{pid, out[0]};
  std::string line;
  char ch;
  pollfd p{out[0], POLLIN, 0};
  while (line.find("listening") == std::string::npos || line.back() != '\n') {
    if (poll(&p, 1, 20000) <= 0 || read(out[0], &ch, 1) != 1) break;
    line += ch;
    if (ch == '\n' && line.find("listening") == std::string::npos) line.clear();
  }
  const auto colon = line.rfind(':');
  ASSERT_NE(colon, std::string::npos) << line;

  auto d = QXDevice::create();
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::number(std::atoi(line.c_str() + colon + 1)));
  d->setUser("admin");
  d->setPass("any");
  ASSERT_TRUE(QXDeviceManager::shared().addDevice(d));
  d->openAsync();
  d->deviceRequestQueue().sync([] {});
  ASSERT_TRUE(d->isOpened());
  device_ = d;
  channel_ = d->channelAt(0);
  ASSERT_TRUE(channel_);
  NotificationLog ends({QXNotification::ChannelPlaybackFileSearchDidEnd}, channel_.get());
  ASSERT_TRUE(search());
  ASSERT_TRUE(ends.waitFor([](const auto& n) { return !n.empty(); }));
  const auto files = channel_->recordFiles();
  ASSERT_FALSE(files.empty());
  std::set<int> kinds;
  for (const auto& f : files) kinds.insert(f->type());
  EXPECT_EQ(kinds, (std::set<int>{1, 2, 4}));
  ASSERT_TRUE(open(files[0]->name(), true));
  device_->deviceRequestQueue().sync([&] { EXPECT_TRUE(channel_->playbackStart()); });
  EXPECT_TRUE(waitFor([&] { return bool(channel_->getRenderFrameDesc()); }));
  close();
}

}  // namespace
