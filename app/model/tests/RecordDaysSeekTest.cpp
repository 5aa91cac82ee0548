// The playback calendar's record days and the device-level seek against
// simulated devices on 127.0.0.1 in both protocol generations: the days of
// a served month arrive with one notification, a failed answer leaves the
// table zero, a repeated seek sends nothing, and a device that refused
// seeking is not asked again.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "ModelTestSupport.h"
#include "QXDeviceEventRouter.h"
#include "QXNotifications.h"
#include "simulator/RecordDeviceSide.h"

namespace {

using namespace modeltest;

// The answers of 2102 the device reached the model with.
class DaysAnswers {
 public:
  explicit DaysAnswers(QXDevice& d) {
    // The direct connection runs the lambda on whatever thread raises the signal, hence the mutex.
    // Other commands share the signal and are skipped.
    connection_ = QObject::connect(&d, &QXDevice::settingEventArrived, &d, [this](int cmd, int result, int) {
      if (cmd != 2102) return;
      std::lock_guard<std::mutex> l(mutex_);
      results_.push_back(result);
      changed_.notify_all();
    }, Qt::DirectConnection);
  }
  // Disconnects before the members go, since the lambda writes to them through this.
  ~DaysAnswers() { QObject::disconnect(connection_); }
  std::optional<int> waitForFirst() {
    std::unique_lock<std::mutex> l(mutex_);
    // The predicate also covers an answer that came before the wait began. Nothing within 10
    // seconds gives nullopt, which the tests can tell from a failing result code.
    if (!changed_.wait_for(l, 10s, [&] { return !results_.empty(); })) return std::nullopt;
    return results_.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> results_;
  QMetaObject::Connection connection_;
};

class RecordDaysSeek : public ModelFixture, public ::testing::WithParamInterface<qxsim::LoginBehaviour> {
 protected:
  // Called by the tests instead of running in SetUp, because the simulator's options differ
  // between them. The record side attaches to the login simulator, so that one is built first, and
  // the device is registered before it logs in. The empty sync waits for the work queued by
  // openAsync, so isOpened is settled afterwards.
  void start(qxsim::SimRecordOptions o = {}) {
    qxsim::SimLoginDevice login;
    login.behaviour = GetParam();
    login.channels = 4;
    sim_.emplace(login);
    records_.emplace(sim_->sim, std::vector<qxsim::SimRecording>{}, o);
    device_ = deviceFor(*sim_, QString::fromStdString(login.password));
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(device_));
    device_->openAsync();
    device_->deviceRequestQueue().sync([] {});
    ASSERT_TRUE(device_->isOpened());
  }
  // Undoes start() from the outside in: the device closes while its peer is still there, then the
  // recordings side stops, then the simulator. The checks allow for a start() that gave up
  // halfway.
  void TearDown() override {
    if (device_) {
      device_->closeAsync();
      device_->deviceRequestQueue().sync([] {});
      QXDeviceManager::shared().deleteDevice(device_);
    }
    if (records_) records_->stopAll();
    if (sim_) sim_->sim.stop();
    ModelFixture::TearDown();
  }
  // December 2026, channels 0-3 asked, as the calendar asks.
  static tagQX_RECORD_DAYS monthRequest() {
    tagQX_RECORD_DAYS r{};
    r.start = {2026, 12, 1, 0, 0, 0};
    r.end = {2026, 12, 31, 23, 59, 59};
    for (int ch = 0; ch < 4; ++ch) r.channels[ch].flag = 1;
    return r;
  }
  // The request is made on the device's queue, and sync keeps r alive until the call returns. True
  // says nothing about the outcome, which arrives later as event 2102; a request that the device
  // then fails also returns true here.
  bool askDays() {
    bool ok = false;
    const tagQX_RECORD_DAYS r = monthRequest();
    device_->deviceRequestQueue().sync([&] { ok = device_->remoteGetRecFileDaysByChannel(&r); });
    return ok;
  }
  bool seek(const QXDateComponents* at) {
    bool ok = false;
    device_->deviceRequestQueue().sync([&] { ok = device_->playbackSeekTo(at); });
    return ok;
  }

  std::optional<SimDevice> sim_;
  // Built on sim_ and declared after it, so it is destroyed first.
  std::optional<qxsim::RecordDeviceSide> records_;
  QXDevicePtr device_;
};

// Compares whole bytes, so one leftover day or flag in any channel is enough to fail.
bool allZero(const tagQX_RECORD_DAYS& t) {
  static const tagQX_RECORD_DAYS zero{};
  return std::memcmp(&t, &zero, sizeof t) == 0;
}

TEST_P(RecordDaysSeek, DaysOfTheServedMonthArriveWithOneNotification) {
  start();
  std::array<int, 31> ch0{}, ch2{};
  // Day arrays count from 0: index 4 is the 5th and index 30 the 31st, which is why the set below
  // is built with d + 1.
  ch0[4] = 1;   // the 5th: normal
  ch0[9] = 2;   // the 10th: alarm
  ch2[30] = 1;  // the 31st
  records_->setDays(0, ch0);
  records_->setDays(2, ch2);
  EXPECT_FALSE(device_->recordFileDays());
  // Both listeners have to exist before the request, or a quick answer would be missed.
  NotificationLog notes({QXNotification::PlaybackRecordDaysResponse});
  DaysAnswers answers(*device_);

  ASSERT_TRUE(askDays());
  ASSERT_TRUE(notes.waitFor([](const auto& n) { return !n.empty(); }));
  ASSERT_EQ(answers.waitForFirst(), 0);
  const std::vector<Notification> seen = notes.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].object, device_.get());
  EXPECT_EQ(seen[0].userInfo.value(QXNotification::KeyRemoteConfigDevice).value<QXDevicePtr>(), device_);

  const std::optional<tagQX_RECORD_DAYS> t = device_->recordFileDays();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->start.year, 2026);
  EXPECT_EQ(t->start.month, 12);
  std::set<std::pair<int, int>> set;  // (channel, day of month) with recordings
  for (int ch = 0; ch < QX_RECORD_DAYS_CHANNELS; ++ch)
    for (int d = 0; d < 31; ++d)
      if (t->channels[ch].day[d] > 0) set.insert({ch, d + 1});
  EXPECT_EQ(set, (std::set<std::pair<int, int>>{{0, 5}, {0, 10}, {2, 31}}));
  EXPECT_EQ(t->channels[0].day[9], QX_DAY_ALARM);
  EXPECT_EQ(t->channels[0].day[4], QX_DAY_NORMAL);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(t->channels[ch].flag, 1) << ch;
  for (int ch = 4; ch < QX_RECORD_DAYS_CHANNELS; ++ch) EXPECT_EQ(t->channels[ch].flag, 0) << ch;
  EXPECT_EQ(notes.count(QXNotification::PlaybackRecordDaysResponse), 1);
}

TEST_P(RecordDaysSeek, FailedAnswerLeavesTheTableZeroAndPostsNothing) {
  qxsim::SimRecordOptions o;
  o.daysStatus = 500;
  start(o);
  // The table of an earlier month must not outlive the new request.
  tagQX_RECORD_DAYS earlier = monthRequest();
  // One marked day makes the old table differ from zero, so the check at the end proves that the
  // request or its failed answer cleared it.
  earlier.channels[1].day[3] = 1;
  device_->setRecordFileDays(&earlier);
  NotificationLog notes({QXNotification::PlaybackRecordDaysResponse});
  DaysAnswers answers(*device_);

  ASSERT_TRUE(askDays());
  const std::optional<int> result = answers.waitForFirst();
  ASSERT_TRUE(result);
  EXPECT_NE(*result, 0);
  const std::optional<tagQX_RECORD_DAYS> t = device_->recordFileDays();
  // After a failure the table is present and zero, not absent as it is before the first request.
  ASSERT_TRUE(t);
  EXPECT_TRUE(allZero(*t));
  EXPECT_EQ(notes.count(QXNotification::PlaybackRecordDaysResponse), 0);
}

TEST_P(RecordDaysSeek, RepeatedSeekSendsNothing) {
  start();
  const QXDateComponents t1{2026, 12, 1, 10, 0, 0}, t2{2026, 12, 1, 10, 30, 0};
  EXPECT_FALSE(seek(nullptr));
  ASSERT_TRUE(seek(&t1));
  ASSERT_TRUE(pumpUntil([&] { return records_->seeks() == 1; }));
  EXPECT_EQ(device_->playbackSeekTime(), t1);
  // Asking for the time already reached succeeds without a request. Had it been sent, it would be
  // counted before t2's and the total would be 3 instead of 2.
  EXPECT_TRUE(seek(&t1));
  // The seeks reach the device in order: a second one for t1 would come before t2's.
  ASSERT_TRUE(seek(&t2));
  ASSERT_TRUE(pumpUntil([&] { return records_->seeks() >= 2; }));
  device_->deviceRequestQueue().sync([] {});
  EXPECT_EQ(records_->seeks(), 2);
  EXPECT_EQ(device_->playbackSeekTime(), t2);
}

TEST_P(RecordDaysSeek, RefusedSeekMakesLaterSeeksRefuse) {
  start();
  const QXDateComponents t1{2026, 12, 1, 10, 0, 0}, t2{2026, 12, 1, 11, 0, 0};
  ASSERT_TRUE(seek(&t1));
  ASSERT_TRUE(pumpUntil([&] { return records_->seeks() == 1; }));
  // What the SDK raises when the device plays on from where it was.
  DEVICE_STATUS_DESC refusal{};
  refusal.cmd = 2072;
  refusal.result = 1008;
  refusal.channel = -1;
  // The refusal is handed straight to the router, not played by the simulator.
  deviceEventCallback(device_.get(), refusal);
  EXPECT_TRUE(device_->isNotSupportSeek());
  EXPECT_FALSE(seek(&t2));
  EXPECT_FALSE(seek(&t1));  // not even the time already reached
  EXPECT_EQ(records_->seeks(), 1);
  EXPECT_EQ(device_->playbackSeekTime(), t1);
}

INSTANTIATE_TEST_SUITE_P(Generations, RecordDaysSeek,
                         ::testing::Values(qxsim::LoginBehaviour::Generation1, qxsim::LoginBehaviour::Generation2),
                         [](const auto& info) {
                           return info.param == qxsim::LoginBehaviour::Generation1 ? "Generation1" : "Generation2";
                         });

TEST(RecordDaysSeekOffline, NothingIsAskedOfADeviceNotLoggedIn) {
  const QXDevicePtr d = QXDevice::create();
  const QXDateComponents t{2026, 12, 1, 10, 0, 0};
  EXPECT_FALSE(d->playbackSeekTo(&t));
  EXPECT_FALSE(d->playbackSeekTime());
  EXPECT_FALSE(d->remoteGetRecFileDaysByChannel(nullptr));
  EXPECT_FALSE(d->recordFileDays());
  // A null table is accepted and leaves the device without one.
  d->setRecordFileDays(nullptr);
  EXPECT_FALSE(d->recordFileDays());
}

}  // namespace
