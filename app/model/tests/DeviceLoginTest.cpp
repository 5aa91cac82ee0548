// Login, wrong password, loss and reconnect of model devices against
// simulated devices on 127.0.0.1.
#include <gtest/gtest.h>

#include "DeviceConnectionHelper.h"
#include "ModelTestSupport.h"
#include "QXModelStartup.h"
#include "QXNotifications.h"
#include "SecretStore.h"
#include "TimerSource.h"

namespace {

using namespace modeltest;

// Drives model devices through login, refusal, loss and deletion against in-process simulators and
// compares the recorded status changes with the expected sequence. Opens and closes are queued on
// a device's request queue, so a test drains that queue with an empty sync before it reads the
// trail. In the trails 1 is opening, 2 logged in, 3 open failed, 4 password refused and 7 closed,
// while 6 comes before 7 only when a session was open. The later tests add the connection helper
// and a manually advanced clock, so that reconnect ticks come when a test asks for them.
class DeviceLogin : public ModelFixture {};

// One simulator setup; channels is both what the simulator is told to report and what the device
// must end up with.
struct LoginCase {
  const char* what;
  qxsim::LoginBehaviour behaviour;
  int channels;
};

TEST_F(DeviceLogin, BothGenerationsLogInAndTakeTheChannelCount) {
  const LoginCase cases[] = {{"generation 1", qxsim::LoginBehaviour::Generation1, 4},
                             {"generation 2", qxsim::LoginBehaviour::Generation2, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qxsim::SimLoginDevice login;
    login.behaviour = c.behaviour;
    login.channels = c.channels;
    SimDevice sim(login);
    auto d = deviceFor(sim, "secret");
    ASSERT_TRUE(QXDeviceManager::shared().addDevice(d));
    StatusTrail trail(*d);
    NotificationLog notes({QXNotification::DeviceStatusDidChannged, QXNotification::DeviceMessageDidChannged}, d.get());
    d->openAsync();
    d->deviceRequestQueue().sync([] {});
    EXPECT_EQ(trail.trail(), (std::vector<int>{QXDeviceStatusOpening, QXDeviceStatusOpenSuccess}));
    // One notification for each of the two status changes, 1 and 2.
    EXPECT_EQ(notes.count(QXNotification::DeviceStatusDidChannged), 2);
    EXPECT_TRUE(d->isOpened());
    EXPECT_EQ(d->channelCount(), c.channels);
    for (int i = 0; i < c.channels; ++i) {
      EXPECT_EQ(d->channelAt(i)->index(), i);
      EXPECT_EQ(d->channelAt(i)->device(), d);
    }
    EXPECT_GE(notes.count(QXNotification::DeviceMessageDidChannged), 1);  // the login's device information
    // The status notification carries the device.
    EXPECT_EQ(deviceFromUserInfo(notes.all().front().userInfo), d);

    // An open of an open device changes nothing.
    d->openAsync();
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
    // The trail covers the device's whole run: 1, 2 from the first open, nothing from the second,
    // then 6, 7 from the close. Had the second open logged in again, another 1, 2 would stand in
    // the middle.
    EXPECT_EQ(trail.trail(), (std::vector<int>{1, 2, 6, 7}));
    EXPECT_FALSE(d->isOpened());
    // The device leaves the registry while its simulator still exists; both go out of scope at the
    // end of this round.
    QXDeviceManager::shared().deleteDevice(d);
  }
}

TEST_F(DeviceLogin, AWrongPasswordIsStatusFourUntilAClose) {
  SimDevice sim;
  auto d = deviceFor(sim, "wrong");
  QXDeviceManager::shared().addDevice(d);
  StatusTrail trail(*d);
  CapturedLog log;
  d->openAsync();
  d->openAsync();  // refused for its password: not tried again
  d->deviceRequestQueue().sync([] {});
  // Two opens but one attempt: a second try would have made this 1, 4, 1, 4.
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 4}));
  EXPECT_NE(log.text().find("device password error, cancel login."), std::string::npos);
  // Read after the queue is drained, so that only the close could still change the count.
  const size_t loginsBefore = sim.sim.stats().connections;
  d->closeAsync();  // straight to closed
  d->deviceRequestQueue().sync([] {});
  // From 4 the status goes to 7 without 6, because there is no session to end.
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(sim.sim.stats().connections, loginsBefore);
  // The password here is the word "wrong" itself, so a log message that used that word for another
  // reason would fail this check too.
  EXPECT_EQ(log.text().find("wrong"), std::string::npos) << log.text();
}

TEST_F(DeviceLogin, NoAddressFailsWithoutAskingTheSdk) {
  // The port is set but the host is not, which is enough to make the open fail.
  auto d = QXDevice::create();
  d->setConnectType(0);
  d->setPort("6000");
  StatusTrail trail(*d);
  d->openAsync();
  d->deviceRequestQueue().sync([] {});
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 3}));
  // Open failed is retried by the next open.
  d->openAsync();
  d->closeAsync();
  d->deviceRequestQueue().sync([] {});
  // Each open adds 1, 3, and the close adds only 7, as nothing was logged in.
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 3, 1, 3, 7}));
}

TEST_F(DeviceLogin, LogOutputOfALoginHoldsNoPassword) {
  SimDevice sim;
  auto d = deviceFor(sim, "secret");
  CapturedLog log;
  d->openAsync();
  // The close is queued behind the open, so one drain covers both and the log holds the output of
  // the whole session.
  d->closeAsync();
  d->deviceRequestQueue().sync([] {});
  // Shows that the log was captured at all; without it the next check would also pass on empty
  // text.
  EXPECT_NE(log.text().find("logging in to 127.0.0.1"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
}

// Puts the manual clock in place before the helper starts and takes it away only after the helper
// has stopped, so the helper does not run on another timer source in between. Keep the two orders
// mirrored.
class ConnectionLoss : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    clock_ = std::make_shared<ManualTimerSource>();
    TimerSource::setCurrent(clock_);
    DeviceConnectionHelper::sharedInstance().start();
  }
  void TearDown() override {
    DeviceConnectionHelper::sharedInstance().stop();
    TimerSource::setCurrent(nullptr);
    ModelFixture::TearDown();
  }
  // Shared with TimerSource; advancing it is how a test makes time pass for the reconnect timer.
  std::shared_ptr<ManualTimerSource> clock_;
};

TEST_F(ConnectionLoss, ALostDeviceClosesAndOpensAgainAtTheNextTick) {
  useShortLossInterval(1500);
  SimDevice sim;
  auto d = deviceFor(sim, "secret");
  QXDeviceManager::shared().addDevice(d);
  StatusTrail trail(*d);
  // The loss is posted with the manager, not the device, as its object, so the lost device has to
  // be read from the userInfo.
  NotificationLog lost({QXNotification::DeviceConnectionInvalid}, &QXDeviceManager::shared());

  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.startConnectionTimerWithTimeInterval(15, true);  // the first tick at once
  ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusOpenSuccess));
  auto client = sim.sim.waitForClient();
  ASSERT_TRUE(client);
  client->close();  // the device drops the connection

  // The manual clock stands still here: noticing the loss does not depend on it, only the
  // reconnect does.
  ASSERT_TRUE(lost.waitFor([](const auto& v) { return !v.empty(); }));
  EXPECT_EQ(deviceFromUserInfo(lost.all().front().userInfo), d);
  ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusClosed));
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 2, 6, 7}));

  // The first tick came at 0 and the next is due at 15. 14.9 stops just short of it, and the
  // further 0.1 below reaches it.
  clock_->advance(14.9);
  // Drained before the check, so that an open queued too early would show up.
  d->deviceRequestQueue().sync([] {});
  EXPECT_EQ(d->deviceStatus(), QXDeviceStatusClosed);  // not before the tick
  clock_->advance(0.1);
  d->deviceRequestQueue().sync([] {});
  EXPECT_EQ(trail.trail(), (std::vector<int>{1, 2, 6, 7, 1, 2}));
  EXPECT_TRUE(d->isOpened());
  helper.stopConnectionTimer();
}

// After a loss the allocator's free pages go back to the system only if a
// stream, on any device, has ended since the last release: what a session
// alone freed, its next login takes again.
TEST_F(ConnectionLoss, ALossGivesFreedMemoryBackOnlyOnceAStreamHasEnded) {
  useShortLossInterval(1500);
  SimDevice idleSim, streamingSim;
  auto idle = deviceFor(idleSim, "secret");
  auto streaming = deviceFor(streamingSim, "secret");
  QXDeviceManager::shared().addDevice(idle);
  QXDeviceManager::shared().addDevice(streaming);
  StatusTrail trail(*idle), other(*streaming);
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.startConnectionTimerWithTimeInterval(15, true);
  ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusOpenSuccess));
  ASSERT_TRUE(other.waitForStatus(QXDeviceStatusOpenSuccess));
  // The stream further down is played on channel 0, which must exist.
  ASSERT_GT(streaming->channelCount(), 0);
  qxModelReleaseFreedStreamMemory();  // whatever earlier work left noted
  // The counter is not reset, so the checks below count from this value, read after the flush.
  const int before = qxModelFreedMemoryReleasesForTesting();

  // The idle device is lost and comes back at the next tick; its loss has run
  // to its end on its queue when the queue is drained.
  const auto loseAndReturn = [&] {
    auto client = idleSim.sim.waitForClient();
    ASSERT_TRUE(client);
    client->close();
    ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusClosed));
    idle->deviceRequestQueue().sync([] {});
    // One whole interval, enough to reach the next tick from wherever the clock stands.
    clock_->advance(15);
    ASSERT_TRUE(trail.waitForStatus(QXDeviceStatusOpenSuccess));
  };
  loseAndReturn();
  EXPECT_EQ(qxModelFreedMemoryReleasesForTesting(), before) << "no stream ended: nothing to give back";

  // A stream of the other device, still logged in, ends.
  const QXChannelPtr channel = streaming->channelAt(0);
  // No video is fetched: the two status changes alone stand for a stream that began and ended.
  channel->setPreviewStatus(QXChannelStreamStatusOpened);
  channel->setPreviewStatus(QXChannelStreamStatusClosed);
  loseAndReturn();
  EXPECT_EQ(qxModelFreedMemoryReleasesForTesting(), before + 1) << "the ended stream's buffers go back";

  // The third loss, with no stream ended since the second. Over the three losses the count goes
  // before, before + 1, before + 1.
  loseAndReturn();
  EXPECT_EQ(qxModelFreedMemoryReleasesForTesting(), before + 1) << "released once per ended stream, not per loss";
  helper.stopConnectionTimer();
}

TEST_F(ConnectionLoss, TheTickOpensOnlyClosedAndFailedDevices) {
  SimDevice sim;
  auto open = deviceFor(sim, "secret");
  auto refused = deviceFor(sim, "wrong");
  auto failed = QXDevice::create();  // no address: fails every time
  failed->setConnectType(0);
  // Never opened: a new device already has status 7, which is what the tick looks for.
  auto closed = deviceFor(sim, "secret");
  for (const auto& d : {open, refused, failed, closed}) QXDeviceManager::shared().addDevice(d);
  open->openAsync();
  refused->openAsync();
  failed->openAsync();
  for (const auto& d : {open, refused, failed}) d->deviceRequestQueue().sync([] {});
  ASSERT_EQ(open->deviceStatus(), 2);
  ASSERT_EQ(refused->deviceStatus(), 4);
  ASSERT_EQ(failed->deviceStatus(), 3);
  ASSERT_EQ(closed->deviceStatus(), 7);

  // Created after the first opens have settled, so the trails hold only what the tick causes.
  StatusTrail tOpen(*open), tRefused(*refused), tFailed(*failed), tClosed(*closed);
  // Runs the tick's work directly, without starting the timer or moving the clock.
  DeviceConnectionHelper::sharedInstance().connectionTimerAction();
  // All four queues are drained, so an empty trail means that no open was made, not that one is
  // still waiting.
  for (const auto& d : {open, refused, failed, closed}) d->deviceRequestQueue().sync([] {});
  EXPECT_TRUE(tOpen.trail().empty());
  EXPECT_TRUE(tRefused.trail().empty());
  EXPECT_EQ(tFailed.trail(), (std::vector<int>{1, 3}));
  EXPECT_EQ(tClosed.trail(), (std::vector<int>{1, 2}));
}

TEST_F(ConnectionLoss, EditingHostOrUserReopensAndAPasswordErrorIsRetriedAfterAnEdit) {
  SimDevice sim;
  auto d = deviceFor(sim, "wrong");
  QXDeviceManager::shared().addDevice(d);
  d->openAsync();
  d->deviceRequestQueue().sync([] {});
  ASSERT_EQ(d->deviceStatus(), 4);
  StatusTrail trail(*d);
  d->setPass("secret");  // the dialog's edit
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr,
                                           {{QXNotification::KeyDeviceAdd, false},
                                            {QXNotification::KeyDeviceModify, true},
                                            {QXNotification::KeyDeviceHostChanged, false},
                                            {QXNotification::KeyDeviceUserChanged, false},
                                            {QXNotification::KeyDeviceIdentify, d->identify()}});
  d->deviceRequestQueue().sync([] {});
  // Neither the host nor the user flag is set, yet the device reopens because it stood at 4. It
  // goes to 7 without 6, then logs in with the new password.
  EXPECT_EQ(trail.trail(), (std::vector<int>{7, 1, 2}));

  // A password-only edit of an open device leaves it open; a host edit reopens it.
  trail.clear();
  // The host and user flags are left out, and a missing flag acts like false.
  QVariantMap info{{QXNotification::KeyDeviceModify, true}, {QXNotification::KeyDeviceIdentify, d->identify()}};
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr, info);
  d->deviceRequestQueue().sync([] {});
  EXPECT_TRUE(trail.trail().empty());
  // The host itself stays the same; the flag alone brings about the reopen, here with 6 first
  // because a session is open.
  info[QXNotification::KeyDeviceHostChanged] = true;
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr, info);
  d->deviceRequestQueue().sync([] {});
  EXPECT_EQ(trail.trail(), (std::vector<int>{6, 7, 1, 2}));
}

TEST_F(ConnectionLoss, DeletingADeviceClosesItAndRemovesItsPassword) {
  SimDevice sim;
  auto d = deviceFor(sim, "secret");
  QXDeviceManager::shared().addDevice(d);
  QXDeviceManager::shared().waitForSecretRequests();  // the keyring is asked on its own queue
  const std::string account = d->identify().toStdString();
  // A missing entry becomes "-", which fails the comparison instead of throwing.
  EXPECT_EQ(SecretStore::shared()->lookup(account).value_or("-"), "secret");
  d->openAsync();
  d->deviceRequestQueue().sync([] {});
  ASSERT_TRUE(d->isOpened());
  NotificationLog removed({QXNotification::DeviceWillBeRemoved, QXNotification::DeviceDidBeRemoved});
  EXPECT_TRUE(QXDeviceManager::shared().deleteDevice(d));
  // The deletion leaves the close to the device's queue; d keeps the device alive so that its
  // final status can be read.
  d->deviceRequestQueue().sync([] {});
  EXPECT_FALSE(d->isOpened());
  EXPECT_EQ(d->deviceStatus(), QXDeviceStatusClosed);
  // The password is removed on the keyring's queue, not the device's, so this needs a wait of its
  // own.
  QXDeviceManager::shared().waitForSecretRequests();
  EXPECT_FALSE(SecretStore::shared()->lookup(account));
  // Must stop the test on a mismatch, since both entries are indexed below.
  ASSERT_EQ(removed.all().size(), 2u);
  EXPECT_EQ(removed.all()[0].name, QXNotification::DeviceWillBeRemoved);
  EXPECT_EQ(deviceFromUserInfo(removed.all()[1].userInfo), d);
  // The device is no longer registered, so a second deletion reports false.
  EXPECT_FALSE(QXDeviceManager::shared().deleteDevice(d));
}

}  // namespace
