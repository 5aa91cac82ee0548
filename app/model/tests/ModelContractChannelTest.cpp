// The contract rows on the channel object and the process-wide helpers:
// what a new channel reports, the status setters and their notifications,
// the operations that need a logged-in device or an open stream, the
// channel writes that become the cached records, the presets, cruises and
// image settings asked once, the record-file filter, and the singletons of
// the connection helper, the LAN search, the local record manager and the
// sound player.
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "CocoaPCMPlayer.h"
#include "DeviceConnectionHelper.h"
#include "DeviceSearchHelper.h"
#include "ModelContract.h"
#include "QXLocalRecordManager.h"
#include "QXNotifications.h"
#include "QXRecordFile.h"
#include "simulator/AlarmPtzDeviceSide.h"

namespace {

using namespace std::chrono_literals;

// Fills a record of any type with bytes that are 0 or 1, so bool members hold valid values too.
// The bytes repeat every four: seed 1 gives 0, 1, 1, 0 and so on. Seeds that differ by a multiple
// of four therefore give the same pattern, as 1, 5 and 9 do.
template <class T>
std::unique_ptr<T> patternedRecord(int seed) {
  auto r = std::make_unique<T>();
  auto* b = reinterpret_cast<uint8_t*>(r.get());
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(((i * 5 + size_t(seed)) / 2) & 1);
  return r;
}

// Makes a file that starts on the given hour of one fixed day and lasts half an hour, so the hour
// alone decides the order of two files.
QXRecordFilePtr recordFile(const char* name, int type, int hour) {
  auto f = std::make_shared<QXRecordFile>();
  f->setRawName(name);
  f->setType(type);
  f->setStartDate({2026, 12, 1, hour, 0, 0});
  f->setEndDate({2026, 12, 1, hour, 30, 0});
  return f;
}

}  // namespace

QX_MODEL_CONTRACT_ROW("QXChannel index, device, defaults of the live view's flags and the stream types") {
  QXDevice& d = *env.device;
  // Two channels let the row compare one without the third stream in the table with one that has
  // it.
  d.resetChannelsNumber(2);
  const QXChannelPtr c = d.channelAt(1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->index(), 1);
  EXPECT_EQ(c->device(), env.device);
  EXPECT_FALSE(c->isAutoStreamType());
  EXPECT_TRUE(c->needRestartWhenResChanged());
  EXPECT_EQ(c->recordTypes(), 7);
  EXPECT_FALSE(c->isMotion());
  EXPECT_FALSE(c->isLiveRecording());
  EXPECT_FALSE(c->isLocalRecording());
  EXPECT_FALSE(c->isRecording());
  EXPECT_EQ(c->renderImage(), nullptr);
  EXPECT_FALSE(c->getRenderFrameDesc());
  EXPECT_EQ(c->renderTime(), 0.0f);
  // The three named live stream types: fluent, balanced and clear.
  for (int type : {0, 2, 3}) {
    c->setStreamType(type);
    EXPECT_EQ(c->streamType(), type);
    c->setFullScreenStreamType(type);
    EXPECT_EQ(c->fullScreenStreamType(), type);
  }
  c->setIsAutoStreamType(true);
  EXPECT_TRUE(c->isAutoStreamType());
  // The third stream: a camera always, a recorder's channel by its table entry.
  tagQX_CHANNEL_STATE entries[2] = {{0, 1, 0, false}, {1, 1, 0, true}};
  // The two entries agree in all but the channel number and the last flag, so the differing
  // answers below come from that flag.
  d.setChannelInfoTable(entries, 2);
  // Works on a copy of the device's own information and sets it back with a new eType, which
  // leaves the other fields as the login filled them.
  tagQX_DEVICE_INFO info = d.deviceInfo();
  info.eType = 1;
  d.setDeviceInfo(&info);
  EXPECT_FALSE(d.channelAt(0)->isSupportExternStream());
  EXPECT_TRUE(c->isSupportExternStream());
  info.eType = 2;
  d.setDeviceInfo(&info);
  // Channel 0's table entry still says false, so with eType 2 the answer no longer depends on the
  // table.
  EXPECT_TRUE(d.channelAt(0)->isSupportExternStream());
  EXPECT_FALSE(c->hasCameraMode());
}

QX_MODEL_CONTRACT_ROW("QXChannel setPreviewStatus and setPlaybackStatus post on the main queue, only on a change") {
  const QXChannelPtr c = env.device->channelAt(0);
  ASSERT_TRUE(c);
  modeltest::NotificationLog notes(
      {QXNotification::ChannelPreviewStautsDidChannged, QXNotification::ChannelPlaybackStautsDidChannged}, c.get());
  // The setters run on a thread of their own, joined before the checks. Three calls make two
  // changes, because the second Opening repeats the value already set.
  std::thread([&] {
    c->setPreviewStatus(QXChannelStreamStatusOpening);
    c->setPreviewStatus(QXChannelStreamStatusOpening);
    c->setPlaybackStatus(QXChannelStreamStatusOpenFailed);
  }).join();
  // The status itself can be read as soon as the setter returns; the notification alone waits for
  // the main queue.
  EXPECT_EQ(c->previewStatus(), QXChannelStreamStatusOpening);
  EXPECT_EQ(c->playbackStatus(), QXChannelStreamStatusOpenFailed);
  EXPECT_EQ(notes.all().size(), 0u);  // not on the setting thread
  ASSERT_TRUE(modeltest::pumpUntil([&] { return notes.all().size() == 2; }));
  // One more pump after the second notification, so that a surplus one would still arrive and show
  // in the counts.
  modeltest::pumpMainQueue();
  EXPECT_EQ(notes.count(QXNotification::ChannelPreviewStautsDidChannged), 1);
  EXPECT_EQ(notes.count(QXNotification::ChannelPlaybackStautsDidChannged), 1);
  // Puts both statuses back for the end of the row, and the pump delivers their notifications
  // while the log still exists.
  c->setPreviewStatus(QXChannelStreamStatusClosed);
  c->setPlaybackStatus(QXChannelStreamStatusClosed);
  modeltest::pumpMainQueue();
}

QX_MODEL_CONTRACT_ROW("QXChannel open, rfsSearchStartTime, playbackOpen: NO while the device is not logged in") {
  auto offline = QXDevice::create();
  offline->resetChannelsNumber(1);
  const QXChannelPtr c = offline->channelAt(0);
  // Both start as true, so a false below can come from nothing but the calls themselves.
  bool opened = true, playback = true;
  // The calls run on the device's queue. sync returns after the block has run, which is why it may
  // write to locals by reference.
  offline->deviceRequestQueue().sync([&] {
    opened = c->open(0);
    playback = c->playbackOpen("ch00_20261201_010000", true);
    c->liveMute(false);  // nothing to do
    c->close();
    c->playbackClose();
  });
  EXPECT_FALSE(opened);
  EXPECT_FALSE(playback);
  const QDateTime t0(QDate(2026, 12, 1), QTime(0, 0));
  // The range is a valid hour, which leaves the missing login as the reason for the refusal.
  EXPECT_FALSE(c->rfsSearchStartTime(t0, t0.addSecs(3600), 7));
  // Logged in, an end not later than the start is no search either.
  const QXChannelPtr live = env.device->channelAt(0);
  // An empty range first, then one whose end lies ten seconds before its start.
  EXPECT_FALSE(live->rfsSearchStartTime(t0, t0, 7));
  EXPECT_FALSE(live->rfsSearchStartTime(t0.addSecs(10), t0, 7));
}

QX_MODEL_CONTRACT_ROW("QXChannel PTZ moves need an open stream; the release stops") {
  qxsim::AlarmPtzDeviceSide ptz(env.sim->sim);
  const QXChannelPtr c = env.device->channelAt(0);
  // Closed explicitly, so the two moves that follow meet a channel without an open stream.
  c->setPreviewStatus(QXChannelStreamStatusClosed);
  c->ptzUp(5);
  c->ptzLeft(5);
  // An empty block on the device's queue waits for all that was queued before it. Without it the
  // list could be empty just because a queued move had not run yet.
  env.device->deviceRequestQueue().sync([] {});
  EXPECT_TRUE(ptz.ptzCommands().empty());
  c->setPreviewStatus(QXChannelStreamStatusOpened);  // as the device's preview reply sets it
  // Held until the move reached the device, then let go, as a user does.
  c->ptzUp(5);
  ASSERT_TRUE(modeltest::pumpUntil([&] { return ptz.ptzCommands().size() >= 1; }, 10s));
  c->ptzStop();
  ASSERT_TRUE(modeltest::pumpUntil([&] { return ptz.ptzCommands().size() >= 2; }, 10s));
  const auto cmds = ptz.ptzCommands();
  EXPECT_EQ(cmds[0].speed, 5u);
  EXPECT_EQ(cmds[1].speed, 0u);
  // The simulator records commands of two generations, told apart by code in the first and by word
  // in the other. Whichever arrived, the stop must differ from the move in more than its speed of
  // 0.
  EXPECT_TRUE(cmds[0].generation == 1 ? cmds[0].code != cmds[1].code : cmds[0].word != cmds[1].word);
  c->setPreviewStatus(QXChannelStreamStatusClosed);
  modeltest::pumpMainQueue();
}

QX_MODEL_CONTRACT_ROW("QXChannel writes of the context settings become the cached records once they succeed") {
  QXDevice& d = *env.device;
  // From here the device's answers are the events this row raises, so a write stays in progress
  // until the row ends it.
  auto sent = env.holdRequests();
  const QXChannelPtr c = d.channelAt(0);
  using S = QXChannelSettings;
  // One setting with its record type erased: the closures exchange plain bytes, so settings with
  // different record structures fit in one table and go through the same checks.
  struct Row {
    const char* name;
    int32_t cmd;
    std::function<bool(std::vector<uint8_t>*)> write;
    std::function<bool(const std::vector<uint8_t>&)> cachedIs;
    std::function<int()> status;
    std::function<bool()> writeNull;
  };
  int seed = 0;
  // Builds a Row from member pointers. T is taken from what the cached getter points to, so the
  // bytes written and the bytes compared later belong to the same record type.
  auto row = [&](const char* name, int32_t cmd, auto write, auto cached, auto status) {
    using T = typename std::remove_cv_t<std::remove_reference_t<decltype(*((*c).*cached)())>>;
    // A copy of the counter, because the closure runs after the table is complete. Captured by
    // reference, it would give every setting the last seed.
    const int s = ++seed;
    return Row{name, cmd,
               [c, write, s](std::vector<uint8_t>* written) {
                 auto r = patternedRecord<T>(s);
                 const auto* b = reinterpret_cast<const uint8_t*>(r.get());
                 written->assign(b, b + sizeof(T));
                 const bool ok = ((*c).*write)(r.get());
                 // Wipes the caller's record as soon as the write returns. The cached record can
                 // match the written bytes later only if the model took its own copy during the
                 // call.
                 std::memset(r.get(), 0, sizeof(T));
                 return ok;
               },
               [c, cached](const std::vector<uint8_t>& w) {
                 auto got = ((*c).*cached)();
                 // Compares the whole record, since the write closure stored sizeof(T) bytes. A
                 // getter that still returns null counts as a mismatch.
                 return got && std::memcmp(got.get(), w.data(), w.size()) == 0;
               },
               [c, status] { return ((*c).*status)(); }, [c, write] { return ((*c).*write)(nullptr); }};
  };
  // The number in each line is the command of the write request, used both to find the request
  // that was held back and to raise its answer.
  const Row rows[] = {
      row("osd", 2002, &S::remoteWriteOsdConfig, &S::osdCfgParam, &S::osdCfgStatus),
      row("camera", 2150, &S::remoteWriteCameraCfg, &S::cameraCfgParam, &S::cameraCfgStatus),
      row("masks", 2012, &S::remoteWriteShelter, &S::shelter, &S::shelterCfgStatus),
      row("motion", 2008, &S::remoteWriteMotionCfg, &S::motionCfg, &S::motionCfgStatus),
      row("video loss", 2006, &S::remoteWriteVideoLoss, &S::videoLoss, &S::videoLossStatus),
      row("ptz", 2058, &S::remoteWritePtzCfg, &S::ptzCfg, &S::ptzCfgStatus),
      row("ftp task", 2067, &S::remoteWriteFtpTask, &S::ftpTask, &S::ftpTaskStatus),
      row("schedule", 2030, &S::remoteWriteRecordSchedule, &S::recordSchedule, &S::recSheduleStatus),
      row("encode", 2020, &S::remoteWriteEncParam, &S::encCfgParam, &S::encCfgStatus),
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A null record is refused without leaving the setting busy, or the real write that follows
    // would fail.
    EXPECT_FALSE(env.onQueue(r.writeNull));
    std::vector<uint8_t> written;
    ASSERT_TRUE(env.onQueue([&] { return r.write(&written); }));
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriting);
    std::vector<uint8_t> again;
    // The first write is still unanswered, so a second is refused. It gets a vector of its own to
    // keep the bytes of the first for the comparison.
    EXPECT_FALSE(env.onQueue([&] { return r.write(&again); }));  // busy
    const auto req = sent->last(r.cmd);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->channel, c->index());
    EXPECT_EQ(size_t(req->length), written.size());
    // Success is reported with result 0 and no data, so the cached record has to come from what
    // was written, not from the event.
    env.raise(r.cmd, 0, c->index());
    EXPECT_EQ(r.status(), QXRemoteConfigStatusWriteSuccess);
    EXPECT_TRUE(r.cachedIs(written));
  }
  // A read of the encoding record also sets needRestartWhenResChanged.
  auto enc = patternedRecord<tagQX_CHN_ENC_INFO>(9);
  // A new channel reports true here, as the row on the defaults checks, so the flag is set to the
  // opposite value in the record the device returns.
  enc->bRestartWhenResChanged = false;
  ASSERT_TRUE(env.onQueue([&] { return c->remoteGetEncCfgParam(); }));
  // Unlike the answer to a write, the answer to a read carries the record itself. The request must
  // be outstanding first, which is why the read is asked before the event is raised.
  env.raise(2019, 0, c->index(), enc.get(), sizeof *enc);
  EXPECT_FALSE(c->needRestartWhenResChanged());
}

QX_MODEL_CONTRACT_ROW("QXChannel preset, cruise and ispCfg ask the device once; the ISP write leaves the caller's record") {
  QXDevice& d = *env.device;
  auto sent = env.holdRequests();
  d.resetChannelsNumber(2);
  // Channel 1 rather than 0, so that a channel number left at zero in a request would be noticed.
  const QXChannelPtr c = d.channelAt(1);
  // The getter returns null while nothing is cached and asks the device in the background. The
  // repeated call must not ask again while that answer is outstanding.
  EXPECT_EQ(c->preset(), nullptr);
  EXPECT_EQ(c->preset(), nullptr);
  EXPECT_EQ(c->cruise(), nullptr);
  EXPECT_EQ(c->ispCfg(), nullptr);
  EXPECT_EQ(c->ispCfg(), nullptr);
  // The getters queue their requests, so the queue is drained before they are counted.
  env.device->deviceRequestQueue().sync([] {});
  EXPECT_EQ(sent->count(2126), 1u);
  EXPECT_EQ(sent->count(2128), 1u);
  EXPECT_EQ(sent->count(2013), 1u);
  EXPECT_EQ(sent->last(2013)->channel, 1);
  EXPECT_TRUE(c->remoteGetDefaultIspCfg());
  env.device->deviceRequestQueue().sync([] {});
  EXPECT_EQ(sent->count(2130), 1u);
  tagQX_ISP_CFG isp{};
  // A channel number that is deliberately not this channel's. The request must carry 1 while the
  // caller's record keeps 7, so the model corrects a copy.
  isp.lChannel = 7;
  ASSERT_TRUE(c->remoteWriteIspCfg(&isp));
  EXPECT_EQ(isp.lChannel, 7);
  env.device->deviceRequestQueue().sync([] {});
  const auto req = sent->last(2014);
  ASSERT_TRUE(req);
  ASSERT_EQ(req->length, 408);
  int64_t sentChannel = 0;
  // The channel number is the first eight bytes of the record as sent. The length check above
  // guarantees that they are there, and memcpy avoids reading the byte buffer through a pointer of
  // another type.
  std::memcpy(&sentChannel, req->data.data(), sizeof sentChannel);
  EXPECT_EQ(sentChannel, 1);
  EXPECT_FALSE(c->remoteWriteIspCfg(nullptr));
  EXPECT_FALSE(c->remoteSetPreset(nullptr));
  EXPECT_FALSE(c->remoteSetCruise(nullptr));
  // Cruise control: 2108 with the 20-byte request.
  EXPECT_FALSE(c->reomteCruiseCtrl(nullptr));
  // Zeroed first, so the fields not set here go out as 0.
  PTZ_CONTROL_PARAM ctl{};
  ctl.channel = 1;
  ctl.command = PTZ_CMD_PATROL_START;
  ASSERT_TRUE(c->reomteCruiseCtrl(&ctl));
  env.device->deviceRequestQueue().sync([] {});
  ASSERT_TRUE(sent->last(2108));
  EXPECT_EQ(sent->last(2108)->length, 20);
  EXPECT_TRUE(sent->last(2108)->set);
}

QX_MODEL_CONTRACT_ROW("QXChannel recordFilesNeed: the files of recordTypes, earliest first; setRecordTypes refilters") {
  const QXChannelPtr c = env.device->channelAt(0);
  // Given in the order 12, 3 and 7 o'clock, with names that follow the time. The sorted result a,
  // b, c therefore cannot be the order of insertion.
  c->setRecordFiles(QXRecordFileList{recordFile("c", QX_RECORD_ALARM, 12), recordFile("a", QX_RECORD_SCHEDULE, 3),
                                     recordFile("b", QX_RECORD_MANUAL, 7)});
  EXPECT_EQ(c->recordFiles().size(), 3u);
  c->setRecordTypes(QX_RECORD_ALL);
  // Asks the channel anew on each call, so it shows the effect of the latest setRecordTypes.
  auto names = [&] {
    std::vector<QString> n;
    for (const auto& f : c->recordFilesNeed()) n.push_back(f->name());
    return n;
  };
  EXPECT_EQ(names(), (std::vector<QString>{"a", "b", "c"}));
  // Without the manual type, b at 7 o'clock drops out and the other two keep their order.
  c->setRecordTypes(QX_RECORD_ALARM | QX_RECORD_SCHEDULE);
  EXPECT_EQ(names(), (std::vector<QString>{"a", "c"}));
  c->setRecordTypes(QX_RECORD_ALL);
  QXRecordFile f;
  EXPECT_EQ(f.type(), QX_RECORD_ALL);
  EXPECT_EQ(f.downloadProgress(), -1.0f);
  EXPECT_FALSE(f.isSelectedForDownload());
  const QXRecordFilePtr one = recordFile("x", QX_RECORD_MANUAL, 1);
  // From 1:00 to 1:30 is 1800 seconds.
  EXPECT_EQ(one->duration(), 1800);
}

QX_MODEL_CONTRACT_ROW("CocoaPCMPlayer getVolume and setVolume without a player; clear") {
  CocoaPCMPlayer::clear();
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u);
  // With no player to hold it, the volume is kept for the process and reported back by getVolume.
  CocoaPCMPlayer::setVolume(40);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 40u);
  // The volume outlives this row, so it is put back to the 100 the row started from.
  CocoaPCMPlayer::setVolume(100);
  CocoaPCMPlayer::clear();
  EXPECT_FALSE(CocoaPCMPlayer::currentPlayer());
}

QX_MODEL_CONTRACT_ROW("The process-wide helpers: one connection helper, LAN search, record manager and manager each") {
  EXPECT_EQ(&DeviceConnectionHelper::sharedInstance(), &DeviceConnectionHelper::sharedInstance());
  EXPECT_EQ(&DeviceSearchHelper::sharedInstance(), &DeviceSearchHelper::sharedInstance());
  EXPECT_EQ(&QXLocalRecordManager::sharedRecordManager(), &QXLocalRecordManager::sharedRecordManager());
  // An open device needs no login: nothing is queued.
  DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(env.device);
  DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(nullptr);
  // Waits for the device's queue, so a close or login queued by the calls above would have run
  // before the status is read.
  env.device->deviceRequestQueue().sync([] {});
  EXPECT_EQ(env.device->deviceStatus(), QXDeviceStatusOpenSuccess);
}

QX_MODEL_CONTRACT_ROW("DeviceConnectionHelper closes a device on DeviceWillRebootNotification; its timer logs it in again") {
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  // The helper reacts to the notification while it is started, so this comes before the post.
  helper.start();
  NotificationCenter::defaultCenter().post(QXNotification::DeviceWillReboot, nullptr, userInfoWithDevice(env.device));
  EXPECT_TRUE(modeltest::pumpUntil([&] { return env.device->deviceStatus() == QXDeviceStatusClosed; }, 10s));
  helper.startConnectionTimerWithTimeInterval(600, false);  // fires at once
  EXPECT_EQ(helper.timeInterval(), 600);
  EXPECT_TRUE(modeltest::pumpUntil([&] { return env.device->deviceStatus() == QXDeviceStatusOpenSuccess; }, 15s));
  // The helper is shared by the whole process. Its timer and its observers are stopped so that
  // they do not act on the devices of later rows.
  helper.stopConnectionTimer();
  helper.stop();
  DeviceSearchHelper::sharedInstance().stopDeviceSearch();
}

QX_MODEL_CONTRACT_ROW("DeviceSearchHelper hands every result of a search to every registered handler") {
  // Collects the names found. waitFor blocks without pumping the main queue, so the results have
  // to come in on another thread; hence the mutex and the condition variable.
  class Collect : public DeviceSearchDelegate {
   public:
    void deviceSearchHelperDidFoundDevice(DeviceSearchHelper*, const DEVICE_LOCATION_DESC* f) override {
      std::lock_guard<std::mutex> lock(m);
      // Stored as a std::string, so the name does not depend on the description after the callback
      // returns.
      names.push_back(f->name);
      cv.notify_all();
    }
    bool waitFor(const std::string& name) {
      std::unique_lock<std::mutex> lock(m);
      // The predicate is checked before the first wait, so a result that came in earlier counts.
      // After five seconds without the name the result is false.
      return cv.wait_for(lock, 5s, [&] { return std::find(names.begin(), names.end(), name) != names.end(); });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> names;
  };
  auto one = std::make_shared<Collect>(), two = std::make_shared<Collect>();
  DeviceSearchHelper& search = DeviceSearchHelper::sharedInstance();
  search.addDeviceSearchHandler(one);
  search.addDeviceSearchHandler(two);
  qxsim::SimLanDevice found;
  found.name = "Contract";
  found.port = 1;
  // Set before the search starts, so the responder has the device to report when the first request
  // arrives.
  modeltest::lanResponder().setDevices({found});
  search.startDeviceSearch();
  EXPECT_TRUE(one->waitFor("Contract"));
  EXPECT_TRUE(two->waitFor("Contract"));
  search.stopDeviceSearch();
  // The helper outlives the row, so both handlers are taken out again, and the responder is
  // emptied to keep this device out of later searches.
  search.removeDeviceSearchHandler(one.get());
  search.removeDeviceSearchHandler(two.get());
  modeltest::lanResponder().setDevices({});
}

QX_MODEL_CONTRACT_ROW("QXLocalRecordManager startRecordSchedule, startStorageMonitor and stopRecordSchedule") {
  QXLocalRecordManager& m = QXLocalRecordManager::sharedRecordManager();
  m.startRecordSchedule();
  // Starts are not counted: after two of them, the single stop below must be enough.
  m.startRecordSchedule();  // running already: nothing more
  EXPECT_TRUE(m.isRecordScheduleRunning());
  m.startStorageMonitor();
  EXPECT_TRUE(m.isStorageMonitorRunning());
  // Runs what the two starts may have queued while the schedule and the monitor are still on.
  modeltest::pumpMainQueue();
  m.stopRecordSchedule();
  m.stopStorageMointor();
  EXPECT_FALSE(m.isRecordScheduleRunning());
  EXPECT_FALSE(m.isStorageMonitorRunning());
  for (const auto& c : env.device->channels()) EXPECT_FALSE(c->isLocalRecording());
}

QX_MODEL_CONTRACT_ROW("QXChannel playback operations do nothing for a device that is not logged in") {
  auto offline = QXDevice::create();
  offline->resetChannelsNumber(1);
  const QXChannelPtr c = offline->channelAt(0);
  bool started = true;
  offline->deviceRequestQueue().sync([&] {
    started = c->playbackStart();
    c->playbackPause();
    c->playbackMute(true);
  });
  EXPECT_FALSE(started);
  // Neither the refused start nor the pause and mute after it moved the status from its initial
  // value.
  EXPECT_EQ(c->playbackStatus(), QXChannelStreamStatusNone);
  // The stream type is a plain setting and can be changed without a login.
  c->setPlaybackStreamType(3);
  EXPECT_EQ(c->playbackStreamType(), 3);
}

QX_MODEL_CONTRACT_ROW("DeviceConnectionHelper on DevicesWindowDidAddNewDeviceNotification makes sure the device is connected") {
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();
  env.device->closeAsync();
  // closeAsync queues the close, and the queue runs in order, so once this empty block has run the
  // device is closed.
  env.device->deviceRequestQueue().sync([] {});
  ASSERT_EQ(env.device->deviceStatus(), QXDeviceStatusClosed);
  QVariantMap info;
  // The notification carries the device's identifier rather than the device, so the helper has to
  // find the device by it.
  info[QXNotification::KeyDeviceIdentify] = env.device->identify();
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr, info);
  EXPECT_TRUE(modeltest::pumpUntil([&] { return env.device->deviceStatus() == QXDeviceStatusOpenSuccess; }, 15s));
  helper.stop();
}

QX_MODEL_CONTRACT_ROW("QXChannel open's stream kinds: 0 and 1 the sub stream, 2 the third, 3 the main, others the sub stream") {
  // These numbers differ from those the windows use: 0 and 1 become 1, 2 becomes 4, and 3 becomes
  // 0.
  const uint32_t sub = 1, third = 4, main = 0;  // the device's stream kinds
  EXPECT_EQ(liveStreamKind(QXLiveStreamTypeFluent), sub);
  EXPECT_EQ(liveStreamKind(1), sub);
  EXPECT_EQ(liveStreamKind(QXLiveStreamTypeBalanced), third);
  EXPECT_EQ(liveStreamKind(QXLiveStreamTypeClear), main);
  // 4 is the device's own number for the third stream, but as a live view type it is unknown and
  // gives the sub stream like the other two.
  for (int other : {-1, 4, 99}) EXPECT_EQ(liveStreamKind(other), sub) << other;
  EXPECT_EQ(int(QXLiveStreamTypeFluent), 0);
  EXPECT_EQ(int(QXLiveStreamTypeBalanced), 2);
  EXPECT_EQ(int(QXLiveStreamTypeClear), 3);
}

QX_MODEL_CONTRACT_ROW("QXChannel isMotion is observed on the thread that changes it, only on a change") {
  const QXChannelPtr c = env.device->channelAt(0);
  // Needs no lock: the other thread writes to it before the join, and this thread reads it
  // afterwards.
  std::vector<std::pair<bool, std::thread::id>> seen;
  // A direct connection runs the handler on the thread that emits. The default type would queue it
  // for the thread the channel belongs to, and the recorded thread would not be the setter's.
  QObject::connect(c.get(), &QXChannel::isMotionChanged, c.get(),
                   [&](bool v) { seen.emplace_back(v, std::this_thread::get_id()); }, Qt::DirectConnection);
  std::thread::id setter;
  std::thread([&] {
    setter = std::this_thread::get_id();
    c->setIsMotion(true);
    c->setIsMotion(true);
  }).join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_EQ(seen[0].second, setter);
  // Set from the row's own thread this time, so the handler has run by the time the call returns
  // and no pumping is needed.
  c->setIsMotion(false);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(c->isMotion());
  // The handler refers to locals of this row, and the channel can outlive them, so it must be
  // disconnected before the row ends.
  QObject::disconnect(c.get(), &QXChannel::isMotionChanged, c.get(), nullptr);
}

// The close is queued on the device's queue rather than waited for, so the
// window that posts never blocks on a device: it has run before anything
// queued after the post.
QX_MODEL_CONTRACT_ROW("DeviceConnectionHelper closes a device on DeviceDidRebootNotification, in order on its queue") {
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();
  ASSERT_EQ(env.device->deviceStatus(), QXDeviceStatusOpenSuccess);
  NotificationCenter::defaultCenter().post(QXNotification::DeviceDidReboot, nullptr, userInfoWithDevice(env.device));
  // No waiting loop is needed: the close was queued during the post, so it runs before this empty
  // block, and the status can be checked right away.
  env.device->deviceRequestQueue().sync([] {});
  EXPECT_EQ(env.device->deviceStatus(), QXDeviceStatusClosed);
  EXPECT_FALSE(env.device->isOpened());
  helper.stop();
}
