// The device object reached by a short device ID through the real library A
// (library B stays the test fake): a rendezvous stand-in on loopback, the
// library A device program as a child process bridging its sessions to the
// simulated device, and the SDK's own connect, login and reads across it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Device/tests/P2PDeviceTestSupport.h"
#include "PPLA_Did.h"
#include "QXP2P_A.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "RendezvousSim.h"
#include "Stream/tests/ServedLiveDevice.h"
#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "oscl/ParkedThreads.h"
#include "p2p/QXP2P.h"
#include "p2p/ppla/tests/TestSupport.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using p2pdevicetest::Frames;
using p2pdevicetest::unusedUdpPort;

constexpr const char* kDid = "ABCD-000061-WXYZ";  // under 20 characters: library A

// The library A device program; it runs until its standard input closes.
class DeviceProgram {
 public:
  bool start(const std::string& program, const std::vector<std::string>& arguments) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    toChild_ = in[1];
    return r == 0;
  }
  // Closes its input and waits for it: its exit status.
  int stop() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  ~DeviceProgram() { stop(); }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
};

// How the session goes: punched through, or by the relay losing 2 % of what
// it forwards.
struct Route {
  const char* name;
  bool punch;
  double relayDrop;
};

class DeviceOverLibraryA : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TESSARIN_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/tools/qxp2pdevice";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;

    QalvexComponentFactory::resetCreators();
    login_.behaviour = qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim_, login_);
    qxsim::answerHeartbeats(sim_);
    side_ = std::make_unique<qxsim::SystemDeviceSide>(sim_);
    if (clip_) {
      qxsim::SimLiveOptions o;
      o.loop = true;
      o.speed = 2;
      o.firstFrameDelayMs = 300;
      live_.emplace(sim_, *clip_, o);
    }
    ASSERT_EQ(sim_.start(), 0);

    ASSERT_TRUE(rendezvous_.start(3));
    rendezvous::Options options;
    options.punch = GetParam().punch;
    options.relayDrop = GetParam().relayDrop;
    rendezvous_.setOptions(options);
    char encoded[200];
    ASSERT_TRUE(ppla::encodeServerString(rendezvous_.serverList().c_str(), encoded, sizeof encoded));
    servers_ = encoded;
    ASSERT_TRUE(device_.start(program, {"--did", kDid, "--servers", servers_, "--tcp-port", sim_.portText(),
                                        "--lan-port", std::to_string(unusedUdpPort())}));
    ASSERT_TRUE(rendezvous_.waitForDevice(kDid, 10s));  // the device program's login on its way
    qx::p2pResetMarks();
    sdkSetP2PServerList(servers_.c_str());
  }

  static void SetUpTestSuite() {
    if (qxsim::ffmpegAvailable()) clip_ = livetest::makeClip(320, 240, 25, 48000, 1);
  }
  static void TearDownTestSuite() { clip_.reset(); }

  void TearDown() override {
    dev_.closeConfig();
    dev_.close();
    if (live_) live_->stopAll();
    const int status = device_.stop();
    EXPECT_TRUE(IsSkipped() || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    sim_.stop();
    // The next test starts with the library as the program finds it.
    QXP2P_DeInitialize();
    qx::p2pResetMarks();
    sdkSetP2PServerList("");
  }

  std::optional<EventLog::Event> waitEvent(int cmd, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int seen = 0;
      for (auto& e : events_.snapshot()) {
        if (e.cmd != cmd) continue;
        if (seen++ == taken_[cmd]) {
          taken_[cmd]++;
          return e;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  template <typename T>
  T readRecord(int cmd) {
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = -1;
    EXPECT_EQ(dev_.configGet(p.get()), 0) << cmd;
    const auto e = waitEvent(cmd);
    EXPECT_TRUE(e.has_value()) << cmd;
    if (!e) return r;
    EXPECT_EQ(e->result, 0) << cmd;
    EXPECT_EQ(e->data.size(), sizeof r) << cmd;
    if (e->data.size() == sizeof r) std::memcpy(static_cast<void*>(&r), e->data.data(), sizeof r);
    return r;
  }

  qxsim::DeviceSimulator sim_;
  qxsim::SimLoginDevice login_;
  std::unique_ptr<qxsim::SystemDeviceSide> side_;
  static inline std::optional<qxsim::LiveClip> clip_;
  std::optional<qxsim::LiveStreamDeviceSide> live_;
  rendezvous::RendezvousSim rendezvous_;
  DeviceProgram device_;
  std::string servers_;
  EventLog events_;
  std::map<int, int> taken_;
  DeviceTestClock clock_;  // outlives the device that reads it
  SurveillanceDevice dev_;
};

TEST_P(DeviceOverLibraryA, ShortIdLogsInAndReadsTheDeviceThroughTheLibrary) {
  const int threadsBefore = ppla_test::threadCount();
  // The SDK keeps its stopped control threads for the next login: not the library's.
  const size_t parkedBefore = oscl::ParkedThreads::shared().threadCount();
  ASSERT_EQ(dev_.open(0, kDid, "0", login_.user.c_str(), login_.password.c_str(), 1, &EventLog::callback, &events_),
            0);
  EXPECT_TRUE(qx::p2pLibraryAReady());
  EXPECT_FALSE(qx::p2pLibraryBReady());  // the fake library B was never asked
  EXPECT_GT(dev_.getMaxChannels(), 0);
  ASSERT_EQ(dev_.openConfig(), 0);

  // What the simulated device holds arrives whole across the sessions.
  const auto general = readRecord<tagQX_SYS_GENERAL_CFG>(E_QX_CMD_GET_SYS_GENERAL_CFG);
  EXPECT_EQ(general.iYear, 2026);
  EXPECT_EQ(general.iSecond, 3);
  EXPECT_EQ(general.iDeviceId, 7);
  const auto dst = readRecord<tagQX_DST>(E_QX_CMD_GET_DST);
  EXPECT_TRUE(dst.bEnable);
  EXPECT_EQ(dst.iOffset, 60);
  const auto version = readRecord<tagQX_VERSION_INFO>(E_QX_CMD_GET_VERSION_INFO);
  EXPECT_STREQ(version.cSerialNo, "SIM0001");
  EXPECT_STREQ(version.cFirmwareVer, "FW1.2.3");
  // The way there was the rendezvous: the client asked it for the device.
  EXPECT_GE(rendezvous_.p2pRequests(), 1);
  if (!GetParam().punch) {
    EXPECT_GT(rendezvous_.relayed(), 0);
  }

  // Closed and the library de-initialised, every thread they made is gone.
  dev_.closeConfig();
  dev_.close();
  EXPECT_EQ(QXP2P_DeInitialize(), 0);
  qx::p2pResetMarks();
  const int expected = threadsBefore + int(oscl::ParkedThreads::shared().threadCount() - parkedBefore);
  EXPECT_EQ(ppla_test::settledThreadCount(expected), expected);
}

TEST_P(DeviceOverLibraryA, ServedClipPreviewsAndRecordsAsOverTcp) {
  if (!clip_) GTEST_SKIP() << "no clip: ffmpeg not on PATH";
  constexpr size_t kUnits = 12;
  ASSERT_EQ(dev_.open(0, kDid, "0", login_.user.c_str(), login_.password.c_str(), 1, &EventLog::callback, &events_),
            0);
  // A recording from the stream's start: the access units as they came.
  Frames overA;
  ASSERT_EQ(dev_.localRecordOpen(0, 0, 0, &Frames::record, &overA), 0);
  EXPECT_TRUE(livetest::waitFor([&] { return overA.recordedCount() >= kUnits; }, 20s)) << overA.recordedCount();
  dev_.localRecordClose(0);
  const int logins = rendezvous_.logins();
  dev_.close();
  // A live view, in a session of its own, decodes the clip's pictures: once
  // the device program has seen the close and logs in to listen again.
  EXPECT_TRUE(livetest::waitFor([&] { return rendezvous_.logins() > logins; }, 20s));
  ASSERT_EQ(dev_.open(0, kDid, "0", login_.user.c_str(), login_.password.c_str(), 1, &EventLog::callback, &events_),
            0);
  Frames view;
  ASSERT_EQ(dev_.liveOpen(0, 0, &Frames::picture, &view), 0);
  ASSERT_EQ(dev_.liveStart(0), 0);
  EXPECT_TRUE(livetest::waitFor([&] { return view.pictureCount() >= 20; }, 20s)) << view.pictureCount();
  {
    std::lock_guard<std::mutex> l(view.m);
    EXPECT_EQ(view.width, 320u);
    EXPECT_EQ(view.height, 240u);
  }
  dev_.liveClose(0);
  dev_.close();

  // The same simulator straight over TCP records the same access units.
  SurveillanceDevice direct;
  ASSERT_EQ(direct.open(0, "127.0.0.1", sim_.portText().c_str(), login_.user.c_str(), login_.password.c_str(), 0,
                        nullptr, nullptr),
            0);
  Frames overTcp;
  ASSERT_EQ(direct.localRecordOpen(0, 0, 0, &Frames::record, &overTcp), 0);
  EXPECT_TRUE(livetest::waitFor([&] { return overTcp.recordedCount() >= kUnits; }, 20s));
  direct.localRecordClose(0);
  direct.close();
  std::lock_guard<std::mutex> a(overA.m), t(overTcp.m);
  ASSERT_GE(overA.recorded.size(), kUnits);
  ASSERT_GE(overTcp.recorded.size(), kUnits);
  EXPECT_GT(overA.recorded[0].size(), 100u);  // a picture's worth, not an empty shell
  for (size_t k = 0; k < kUnits; ++k) EXPECT_EQ(overA.recorded[k], overTcp.recorded[k]) << "access unit " << k;
}

// The heartbeat goes over the library's session like any message: answered,
// it keeps the device online across several loss intervals of the device's
// clock, on either route.
TEST_P(DeviceOverLibraryA, AnsweredHeartbeatsKeepTheDeviceAcrossLossIntervals) {
  constexpr int64_t kLossMs = 1000;
  std::atomic<QalvexDevice*> device{nullptr};
  QalvexComponentFactory::Creators creators;
  creators.device = [&](void*) -> Device* {
    QalvexDeviceTiming timing;
    timing.lossIntervalMs = kLossMs;
    timing.clock = &clock_;
    auto* made = new QalvexDevice(nullptr, timing);  // owned by the facade
    device = made;
    return made;
  };
  QalvexComponentFactory::setCreators(creators);
  ASSERT_EQ(dev_.open(0, kDid, "0", login_.user.c_str(), login_.password.c_str(), 1, &EventLog::callback, &events_),
            0);
  ASSERT_NE(device.load(), nullptr);
  auto heartbeats = [&] {
    size_t n = 0;
    for (const auto& m : sim_.messages()) n += m.header.msgId == 106;
    return n;
  };
  // Three half intervals: more than one whole loss interval passes. Each
  // round waits for the receive loop's next turn, which over P2P is slow.
  for (size_t k = 1; k <= 3; ++k) {
    clock_.advanceMs(kLossMs / 2 + 1);
    ASSERT_TRUE(livetest::waitFor([&] { return heartbeats() >= k; }, 10s)) << "heartbeat " << k;
    ASSERT_TRUE(livetest::waitFor([&] { return device.load()->lastActivityMs() == clock_.nowMs(); }, 10s))
        << "answer " << k;
  }
  EXPECT_EQ(events_.count(E_QX_CMD_RECONNECT), 0) << "a loss interval passed with every heartbeat answered";
  dev_.close();
  QalvexComponentFactory::resetCreators();
}

INSTANTIATE_TEST_SUITE_P(Routes, DeviceOverLibraryA,
                         ::testing::Values(Route{"Punched", true, 0}, Route{"RelayedAtTwoPercentLoss", false, 0.02}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
