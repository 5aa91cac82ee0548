// Login against the simulated device over loopback TCP: the open's result in
// each generation and for each kind of answer, what went over the wire, what
// the log shows, and replies that come for no waiting request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "SessionTestSupport.h"
#include "device/SurveillanceDevice.h"
#include "log/QxLog.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using qxsim::LoginBehaviour;

constexpr const char* kUser = "operator7";
constexpr const char* kPassword = "Pa55-word!";

struct Events {
  std::mutex m;
  std::vector<DEVICE_STATUS_DESC> seen;
  static void proc(void* ctx, DEVICE_STATUS_DESC ev) {
    auto* self = static_cast<Events*>(ctx);
    std::lock_guard<std::mutex> lock(self->m);
    ev.data = nullptr;  // not kept beyond the call
    self->seen.push_back(ev);
  }
  std::vector<DEVICE_STATUS_DESC> of(int cmd) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<DEVICE_STATUS_DESC> out;
    for (const auto& e : seen)
      if (e.cmd == cmd) out.push_back(e);
    return out;
  }
};

// Every log line of the test, to look for credentials in them.
class LogCapture {
 public:
  LogCapture() {
    qx::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { qx::setLogSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

struct OpenCase {
  const char* name;
  LoginBehaviour behaviour;
  const char* nonce;
  uint32_t negotiation;
  const char* password;  // what the user typed
  int expected;
  int channels;
  int secondGeneration;  // framing of the second login message; 0: none sent
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class LoginOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LoginOpen, OpenResultAndWhatWentOverTheWire) {
  const OpenCase& c = GetParam();
  LogCapture log;
  qxsim::DeviceSimulator sim;
  qxsim::SimLoginDevice dev;
  dev.behaviour = c.behaviour;
  dev.user = kUser;
  dev.password = kPassword;
  dev.nonce = c.nonce;
  dev.negotiationStatus = c.negotiation;
  dev.channels = c.channels;
  qxsim::serveLogin(sim, dev);
  ASSERT_EQ(sim.start(), 0);

  Events events;
  SurveillanceDevice device;
  // Answers come at once; the silent device is given a second.
  device.setLoginWait(c.behaviour == LoginBehaviour::Silent ? 100 : 500, 10);
  const auto t0 = std::chrono::steady_clock::now();
  const int r = device.open(0, "127.0.0.1", sim.portText().c_str(), kUser, c.password, 0, &Events::proc, &events);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r, c.expected) << c.name;
  EXPECT_LT(took, 4s) << c.name;
  if (c.expected == 0) {
    EXPECT_EQ(device.getMaxChannels(), c.channels) << c.name;
    ASSERT_EQ(events.of(E_QX_CMD_LOGIN).size(), 1u) << c.name;
    EXPECT_EQ(events.of(E_QX_CMD_LOGIN)[0].length, uint64_t(QX_LOGIN_RESULT_SIZE)) << c.name;
  }

  auto logins = [&] {
    std::vector<qxsim::SimMessage> out;
    for (const auto& m : sim.messages())
      if (m.header.msgId == 1) out.push_back(m);
    return out;
  };
  if (c.behaviour != LoginBehaviour::CloseOnLogin) {
    const auto sent = logins();
    ASSERT_GE(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].generation, 1);
    EXPECT_EQ(sent[0].header.rspCode, QX_CLASS_LOGIN_FIRST) << c.name;
    ASSERT_EQ(sent.size(), c.secondGeneration ? 2u : 1u) << c.name;
    if (c.secondGeneration) {
      EXPECT_EQ(sent[1].generation, c.secondGeneration) << c.name;
      EXPECT_EQ(sent[1].header.rspCode, c.secondGeneration == 2 ? QX_CLASS_V20 : QX_CLASS_V10) << c.name;
    }
  }

  device.close();
  if (c.expected == 0) {
    auto logout = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 2; }, 2s);
    ASSERT_TRUE(logout.has_value()) << c.name;
    EXPECT_EQ(logout->generation, c.secondGeneration == 2 ? 2 : 1) << c.name;
  }
  sim.stop();

  // The password in the clear goes only to a generation-1 device that refused the hashed form.
  bool plainOnWire = false;
  for (const auto& m : sim.messages()) {
    const std::string bytes(m.body.begin(), m.body.end());
    if (bytes.find(c.password) != std::string::npos) plainOnWire = true;
  }
  EXPECT_EQ(plainOnWire, c.secondGeneration == 1) << c.name;

  // Neither the credentials nor their hashed forms are ever logged.
  const std::vector<std::string> secrets = {c.password, kUser, qxsim::simMd5Hex(c.password).substr(0, 31),
                                            qxsim::simMd5Hex(std::string(c.password) + c.nonce).substr(0, 31),
                                            qxsim::simMd5Hex(kUser).substr(0, 31)};
  const auto lines = log.lines();
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines)
    for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << c.name << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, LoginOpen,
    ::testing::Values(
        OpenCase{"gen1_hashed", LoginBehaviour::Generation1, "", 0, kPassword, 0, 4, 0},
        OpenCase{"gen1_only", LoginBehaviour::Generation1Only, "", 0, kPassword, 0, 6, 1},
        OpenCase{"gen2_nonce", LoginBehaviour::Generation2, "n0nce42", 0x66140000u, kPassword, 0, 16, 2},
        OpenCase{"gen2_no_nonce", LoginBehaviour::Generation2, "", 0x66140001u, kPassword, 0, 8, 2},
        OpenCase{"gen2_answer_keeps_gen1", LoginBehaviour::Generation2, "", 0x660A0000u, kPassword, 0, 5, 1},
        OpenCase{"gen1_wrong", LoginBehaviour::Generation1, "", 0, "wrong-one", E_QX_ERR_LOGIN_REFUSED, 4, 1},
        OpenCase{"gen1_only_wrong", LoginBehaviour::Generation1Only, "", 0, "wrong-one", E_QX_ERR_LOGIN_REFUSED, 4,
                 1},
        OpenCase{"gen2_wrong", LoginBehaviour::Generation2, "n0nce42", 0x66140000u, "wrong-one",
                 E_QX_ERR_LOGIN_REFUSED, 4, 2},
        OpenCase{"silent", LoginBehaviour::Silent, "", 0, kPassword, E_QX_ERR_LOGIN_TIMEOUT, 4, 0},
        OpenCase{"closes", LoginBehaviour::CloseOnLogin, "", 0, kPassword, E_QX_ERR_FAILED, 4, 0}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The device object with a clock the test moves, against the simulator.
class LoginDeviceTest : public ::testing::Test {
 protected:
  // fakeClock: time-outs follow the test's clock (a close of a logged-in
  // device must then not wait on it).
  void start(LoginBehaviour behaviour, bool fakeClock = true) {
    qxsim::SimLoginDevice dev;
    dev.behaviour = behaviour;
    dev.user = kUser;
    dev.password = kPassword;
    dev.channels = 3;
    qxsim::serveLogin(sim, dev);
    ASSERT_EQ(sim.start(), 0);
    QalvexDeviceTiming t;
    if (fakeClock) t.clock = &clock;
    t.lossIntervalMs = int64_t(1) << 40;  // no heartbeat, no loss by silence
    t.logoutWaitMs = 400;
    device = std::make_unique<QalvexDevice>(nullptr, t);
    std::memset(&param, 0, sizeof param);
    std::strcpy(param.host, "127.0.0.1");
    std::strcpy(param.port, sim.portText().c_str());
    std::strcpy(param.user, kUser);
    std::strcpy(param.password, kPassword);
    param.statusCallback = &Events::proc;
    param.statusContext = &events;
    ASSERT_EQ(device->deviceOpen(&param), 0);
  }
  void TearDown() override {
    if (device) device->deviceClose();
    device.reset();
    sim.stop();
  }
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // True once a reply sent just now was received and the queue is down to
  // `left` slots (the reply matched nothing and was dropped).
  bool replyTakenAndDropped(int left = 1) {
    const uint64_t from = device->receivePasses();
    return waitFor([&] { return device->receivePasses() >= from + 2; }) &&
           waitFor([&] { return device->sessionQueue().usedSlots() == left; });
  }

  FakeClock clock;
  qxsim::DeviceSimulator sim;
  DEVICE_OPEN_PARAM param{};
  Events events;
  std::unique_ptr<QalvexDevice> device;
};

TEST_F(LoginDeviceTest, RepliesForNoWaitingRequestAreDropped) {
  start(LoginBehaviour::Silent);
  auto login = sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 1; });
  ASSERT_TRUE(login.has_value());
  auto client = sim.waitForClient();
  ASSERT_TRUE(client);
  const qxsim::Bytes accepted = qxsim::loginBodyV10(qxsim::SimLoginDevice{});

  // An answer for a request that does not exist.
  ASSERT_TRUE(client->sendMessage(1, login->header.msgHandle ^ 0x7F000000u, QX_STATUS_DONE, accepted));
  ASSERT_TRUE(replyTakenAndDropped());
  EXPECT_TRUE(events.of(E_QX_CMD_LOGIN).empty());
  EXPECT_FALSE(device->sessionQueue().isLoggedIn());

  // The login times out on the queue's clock.
  clock.advanceMs(12000);
  ASSERT_TRUE(waitFor([&] { return !events.of(E_QX_CMD_LOGIN).empty(); }));
  EXPECT_EQ(events.of(E_QX_CMD_LOGIN)[0].result, E_QX_SESSION_TIMEOUT);

  // Its answer, come too late, changes nothing.
  ASSERT_TRUE(client->sendMessage(1, login->header.msgHandle, QX_STATUS_DONE, accepted));
  ASSERT_TRUE(replyTakenAndDropped(0));
  EXPECT_EQ(events.of(E_QX_CMD_LOGIN).size(), 1u);
  EXPECT_FALSE(device->sessionQueue().isLoggedIn());
  EXPECT_FALSE(device->loggedIn());
  EXPECT_TRUE(waitFor([&] { return device->sessionQueue().usedSlots() == 0; }));
}

TEST_F(LoginDeviceTest, LoginFlagGoesWithTheConnection) {
  start(LoginBehaviour::Generation1, false);
  ASSERT_TRUE(waitFor([&] { return !events.of(E_QX_CMD_LOGIN).empty(); }));
  EXPECT_EQ(events.of(E_QX_CMD_LOGIN)[0].result, E_QX_SESSION_OK);
  EXPECT_TRUE(device->sessionQueue().isLoggedIn());
  EXPECT_EQ(device->channelCount(), 3u);
  // The device ends the connection: the queue no longer counts as logged in.
  sim.closeClient();
  EXPECT_TRUE(waitFor([&] { return !device->sessionQueue().isLoggedIn(); }));
}

TEST_F(LoginDeviceTest, LoginFlagGoesAtLogout) {
  start(LoginBehaviour::Generation1, false);
  ASSERT_TRUE(waitFor([&] { return device->sessionQueue().isLoggedIn(); }));
  device->deviceClose();
  EXPECT_FALSE(device->sessionQueue().isLoggedIn());
  EXPECT_FALSE(device->loggedIn());
  EXPECT_TRUE(sim.waitForMessage([](const qxsim::SimMessage& m) { return m.header.msgId == 2; }, 2s).has_value());
}

}  // namespace
