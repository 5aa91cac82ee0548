// The device's requests outside the contexts, with a sender whose answers
// come from another thread as the SDK's would: the login's ability and
// encoding-table answers, RF alarm arming and the forced password change,
// whose callers wait for those answers.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "QXNotifications.h"

namespace {

// The fixture's sender notes each request and, when it accepts one, starts a thread that delivers
// the answer through deviceEventCallback. A test therefore sets answerResult and answerData before
// the request, since the thread reads them when it runs.
class RemoteConfigRequestsTest : public modeltest::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    device = QXDevice::create();
    device->setConfigSenderForTesting([this](bool, CONFIG_PARAM& p) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back(p.cmd);
      sentChannel = p.channel;
      sentData.assign(p.data, p.data + p.length);
      if (!accept) return -1;
      // The answer comes later, from the SDK's thread.
      answers.emplace_back([this, cmd = p.cmd] {
        // cmd is captured by value because p belongs to the caller and the thread may run after
        // the sender has returned.
        DEVICE_STATUS_DESC e{};
        e.cmd = cmd;
        e.result = answerResult;
        e.channel = 0;
        // With empty answerData the answer carries only its result: null data and length 0.
        e.data = answerData.empty() ? nullptr : answerData.data();
        e.length = answerData.size();
        deviceEventCallback(device.get(), e);
      });
      return 0;
    });
  }
  // The threads use the raw device pointer, so they are joined before the device is released;
  // destroying a thread that is still joinable would also end the process.
  void TearDown() override {
    for (auto& t : answers) t.join();
    device.reset();
    ModelFixture::TearDown();
  }
  // Delivers an event on the test's own thread without any request, so its effect can be checked
  // on the next line.
  void raise(int32_t cmd, int32_t result, const void* data, uint64_t length) {
    deviceEventCallback(device.get(), modeltest::statusEvent(cmd, result, data, length));
  }

  QXDevicePtr device;
  std::mutex mutex;
  std::vector<int32_t> sent;
  // Starts at a value that differs from the expected channel 0, so that check cannot pass unless a
  // request was sent.
  int32_t sentChannel = -2;
  std::vector<uint8_t> sentData;
  std::vector<std::thread> answers;
  bool accept = true;
  int32_t answerResult = 0;
  std::vector<uint8_t> answerData;
};

// Each refused answer comes before the good one, so the table must still be unset at that point.
// The single notification after three ability events shows that the short one and the one with
// result 19 posted none.
TEST_F(RemoteConfigRequestsTest, LoginAnswersFillTheAbilityAndEncodingTables) {
  modeltest::NotificationLog notes({QXNotification::DeviceMessageDidChannged}, device.get());
  tagQX_ABILITY_INFO ability{};
  ability.iWifiTest = 1;
  raise(2116, 0, &ability, sizeof ability - 1);  // short: not taken
  EXPECT_FALSE(device->canWifiTest());
  raise(2116, 19, &ability, sizeof ability);
  EXPECT_FALSE(device->canWifiTest());
  raise(2116, 0, &ability, sizeof ability);
  EXPECT_TRUE(device->canWifiTest());
  EXPECT_EQ(notes.count(QXNotification::DeviceMessageDidChannged), 1);

  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memset(table.get(), 0, sizeof *table);
  table->profileNum = 3;
  // Eight bytes short: the record already holds profileNum 3, yet the device's table must stay at
  // 0.
  raise(2024, 0, table.get(), sizeof *table - 8);
  EXPECT_EQ(device->encProfileTable()->profileNum, 0);
  raise(2024, 0, table.get(), sizeof *table);
  EXPECT_EQ(device->encProfileTable()->profileNum, 3);
}

TEST_F(RemoteConfigRequestsTest, ArmingWaitsForTheAnswer) {
  tagQX_RF_ALARM_CFG answer{};
  answer.eType = 4;
  answerData.assign(reinterpret_cast<uint8_t*>(&answer), reinterpret_cast<uint8_t*>(&answer) + sizeof answer);
  EXPECT_TRUE(device->getArmTypeFromServer());
  EXPECT_EQ(sent.back(), 2111);
  EXPECT_EQ(sentChannel, 0);
  EXPECT_EQ(device->armCfgStatus(), 2);
  // An answer with eType 4 and iEnable 0 gives armType 3, the same value setDisarm leaves further
  // down.
  EXPECT_EQ(device->armType(), 3);

  // From here the answers have no record, so the set calls must succeed on the result alone.
  answerData.clear();
  ASSERT_TRUE(device->setHomeArm());
  EXPECT_EQ(device->armType(), 2);
  ASSERT_TRUE(device->setDisarm());
  tagQX_RF_ALARM_CFG disarm;
  ASSERT_EQ(sentData.size(), sizeof disarm);
  std::memcpy(&disarm, sentData.data(), sizeof disarm);
  EXPECT_EQ(disarm.eType, 1);  // disarming the home arming
  EXPECT_EQ(disarm.iEnable, 0);
  EXPECT_EQ(device->armType(), 3);

  // A failed answer: the get was answered (YES), the set was not done.
  answerResult = 19;
  EXPECT_TRUE(device->getArmTypeFromServer());
  EXPECT_EQ(device->armCfgStatus(), 3);
  EXPECT_FALSE(device->setOutArm());
  EXPECT_EQ(device->armType(), 3);

  // The sender now returns -1 and starts no thread, so setOutArm must return without an answer to
  // wait for. The status is then 1, unlike the 3 after a failed answer.
  accept = false;
  EXPECT_FALSE(device->setOutArm());
  EXPECT_EQ(device->armCfgStatus(), 1);
}

TEST_F(RemoteConfigRequestsTest, TheForcedPasswordWaitsAndIsNeverLogged) {
  // Capturing starts before the first request, so the search below covers both the accepted and
  // the failed change.
  modeltest::CapturedLog log;
  tagQX_USER_PASSWORD record{};
  std::strcpy(record.cUserName, "admin");
  std::strcpy(record.cPassword, "F0rced-pass");
  EXPECT_FALSE(device->remoteForceUserPassword(nullptr, true));
  EXPECT_TRUE(device->remoteForceUserPassword(&record, true));
  EXPECT_EQ(device->pwdCfgStatus(), 2);
  EXPECT_EQ(sentData.size(), 64u);
  answerResult = 10;
  EXPECT_FALSE(device->remoteForceUserPassword(&record, true));
  EXPECT_EQ(device->pwdCfgStatus(), 3);
  EXPECT_EQ(log.text().find("F0rced-pass"), std::string::npos);
  EXPECT_FALSE(device->addPushTokenToServer());
  EXPECT_FALSE(device->supportIFramePreview());
  int32_t update = 1;
  EXPECT_FALSE(device->remoteOnlineUpate(&update));  // not logged in
}

}  // namespace
