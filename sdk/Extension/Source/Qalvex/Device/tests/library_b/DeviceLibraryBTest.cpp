// The device object reached by a 20-character UID through the real library B
// (library A stays the test fake): the master/group/relay stand-in in this
// process, qxsim as a child process that is also a library B device serving
// a clip made with ffmpeg, and the SDK's own connect, login and reads across
// it, compared with the same simulator reached over TCP.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "EngineTestSupport.h"
#include "Protocol/QxCommand.h"
#include "PplbLibrary.h"
#include "PplbServers.h"
#include "QXConfigRecords.h"
#include "Stream/tests/ServedLiveDevice.h"
#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "oscl/ParkedThreads.h"
#include "simulator/StreamClip.h"
#include "udprelay/LossyRelay.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using p2pdevicetest::Frames;
using p2pdevicetest::unusedUdpPort;
using pplbservers::PplbServers;

constexpr const char* kUid = "QXSIMLIBB00000000042";  // 20 characters: library B
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "";

// qxsim as a library B device; it runs until SIGTERM. Its output is read for
// the ports it got and then drained, so that its log never blocks it.
class SimProgram {
 public:
  bool start(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int r = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (r != 0) {
      pid_ = -1;
      close(out[0]);
      return false;
    }
    FILE* from = fdopen(out[0], "r");
    char line[256];
    unsigned tcp = 0, udp = 0, lan = 0;
    while ((tcpPort_ == 0 || udpPort_ == 0) && std::fgets(line, sizeof line, from)) {
      if (std::sscanf(line, "qxsim listening on 127.0.0.1:%u", &tcp) == 1) tcpPort_ = uint16_t(tcp);
      if (std::sscanf(line, "pplb udp %u lan %u", &udp, &lan) == 2) {
        udpPort_ = uint16_t(udp);
        lanPort_ = uint16_t(lan);
      }
    }
    drain_ = std::thread([from] {
      char b[4096];
      while (std::fread(b, 1, sizeof b, from) > 0) {
      }
      std::fclose(from);
    });
    return tcpPort_ != 0 && udpPort_ != 0;
  }
  // Its exit status.
  int stop() {
    int status = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (drain_.joinable()) drain_.join();
    return status;
  }
  ~SimProgram() { stop(); }
  uint16_t tcpPort() const { return tcpPort_; }
  uint16_t udpPort() const { return udpPort_; }
  uint16_t lanPort() const { return lanPort_; }

 private:
  pid_t pid_ = -1;
  uint16_t tcpPort_ = 0, udpPort_ = 0, lanPort_ = 0;
  std::thread drain_;
};

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// How the session goes: found on the LAN, punched through, or by the relay
// losing 2 % of what it forwards; the library's session mode for each.
struct Route {
  const char* name;
  uint8_t mode;  // 2 LAN, 0 punched, 1 relayed
  double relayLoss;
};

// The client library's settings for a route: which servers and LAN
// destinations it may contact, and the phases it does not need cut short.
void setClientRoute(uint8_t mode, const std::string& masters, const std::string& lanDestinations) {
  ASSERT_EQ(PPLB_Set_Servers(masters.c_str(), ""), 0);
  ASSERT_EQ(PPLB_Set_LAN_Search_Destinations(lanDestinations.c_str()), 0);
  PPLB_Set_LAN_Phase_Time(mode == 2 ? 1500 : 0);
  PPLB_Set_Punch_Phase_Time(mode == 1 ? 0 : 6000);
}

// The modes of this process's client sessions to kUid.
std::vector<int> clientSessionModes() {
  std::vector<int> modes;
  for (int32_t sid = 0; sid < 32; ++sid) {
    st_PPLB_SessionInfo info;
    if (PPLB_Session_Check(sid, &info) == 0 && info.role == 0 && std::strcmp(info.uid, kUid) == 0)
      modes.push_back(info.mode);
  }
  return modes;
}

// The library's state as the next test expects to find it.
void deinitialiseLibraries() {
  RLS_DeInitialize();
  PPLB_DeInitialize();
  qx::p2pResetMarks();
}

class DeviceOverLibraryBBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qxsim::ffmpegAvailable()) return;
    char dir[] = "/tmp/libbclipXXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    clipDir_ = dir;
    if (!qxsim::makeH264Clip(clipDir_ + "/v.h264", 320, 240, 25, 2.0, 10)) clipDir_.clear();
  }
  static void TearDownTestSuite() {
    if (!clipDir_.empty()) std::system(("rm -rf '" + clipDir_ + "'").c_str());
    clipDir_.clear();
  }

  // qxsim serving the clip, a library B device under kUid; logged in to
  // the stand-in when there is one.
  void startSim(const std::vector<std::string>& extra = {}) {
    const char* build = std::getenv("TESSARIN_BUILD_DIR");
    const std::string program = std::string(build ? build : ".") + "/tools/qxsim";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
    if (clipDir_.empty()) GTEST_SKIP() << "no clip: ffmpeg not on PATH";
    std::vector<std::string> args{"--port", "0", "--live-h264", clipDir_ + "/v.h264", "--live-size", "320x240",
                                  "--pplb-uid", kUid, "--pplb-lan-port", "0", "--pplb-name", "Porch"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(sim_.start(program, args));
    QalvexComponentFactory::resetCreators();
  }

  void TearDown() override {
    dev_.closeConfig();
    dev_.close();
    const int status = sim_.stop();
    EXPECT_TRUE(IsSkipped() || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    deinitialiseLibraries();
    QalvexComponentFactory::resetCreators();
  }

  int openByUid() {
    return dev_.open(0, kUid, "0", kUser, kPassword, 1, &EventLog::callback, &events_);
  }

  std::optional<EventLog::Event> waitEvent(EventLog& log, int cmd, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int seen = 0;
      for (auto& e : log.snapshot()) {
        if (e.cmd != cmd) continue;
        if (seen++ == taken_[&log][cmd]) {
          taken_[&log][cmd]++;
          return e;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  // A configuration record as the device sends it.
  std::vector<uint8_t> readRecord(SurveillanceDevice& dev, EventLog& log, int cmd) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = -1;
    EXPECT_EQ(dev.configGet(p.get()), 0) << cmd;
    const auto e = waitEvent(log, cmd);
    EXPECT_TRUE(e.has_value()) << cmd;
    if (!e) return {};
    EXPECT_EQ(e->result, 0) << cmd;
    return e->data;
  }

  static std::vector<uint8_t> loginRecord(EventLog& log) {
    for (auto& e : log.snapshot())
      if (e.cmd == E_QX_CMD_LOGIN) return e.data;
    return {};
  }

  static inline std::string clipDir_;
  SimProgram sim_;
  EventLog events_;
  std::map<EventLog*, std::map<int, int>> taken_;
  DeviceTestClock clock_;  // outlives the device that reads it
  SurveillanceDevice dev_;
};

class DeviceOverLibraryB : public DeviceOverLibraryBBase, public ::testing::WithParamInterface<Route> {
 protected:
  void SetUp() override {
    const Route& route = GetParam();
    PplbServers::Options o;
    o.punch = route.mode == 0;
    o.relay = route.mode == 1;
    o.relayLossPercent = route.relayLoss * 100;
    servers_ = std::make_unique<PplbServers>(o);
    ASSERT_TRUE(servers_->ok());
    const std::string masters = loopback(servers_->address().port);
    // Over the LAN neither end knows a server.
    startSim(route.mode == 2 ? std::vector<std::string>{} : std::vector<std::string>{"--pplb-masters", masters});
    if (IsSkipped() || HasFatalFailure()) return;
    if (route.mode != 2) {
      ASSERT_TRUE(pplb::testing::waitFor([&] { return servers_->loggedIn(kUid).port != 0; }, 10000))
          << "the device's login to the stand-in";
    }
    setClientRoute(route.mode, route.mode == 2 ? "" : masters,
                   loopback(route.mode == 2 ? sim_.lanPort() : unusedUdpPort()));
  }

  std::unique_ptr<PplbServers> servers_;
};

TEST_P(DeviceOverLibraryB, LogsInAndReadsTheDeviceInformationAsOverTcp) {
  const int threadsBefore = pplb::testing::threadCount();
  // The SDK keeps its stopped control threads for the next login: not the library's.
  const size_t parkedBefore = oscl::ParkedThreads::shared().threadCount();
  ASSERT_EQ(openByUid(), 0);
  EXPECT_TRUE(qx::p2pLibraryBReady());
  EXPECT_FALSE(qx::p2pLibraryAReady());  // the fake library A was never asked
  EXPECT_GT(dev_.getMaxChannels(), 0);
  EXPECT_EQ(clientSessionModes(), std::vector<int>{GetParam().mode});
  if (GetParam().mode == 2) {
    EXPECT_EQ(servers_->received(pplb::kGroupQuery), 0) << "a LAN connect asks no server";
    EXPECT_EQ(servers_->received(pplb::kUsageReport), 0);
  } else {
    EXPECT_GE(servers_->received(pplb::kGroupQuery), 1);
  }
  ASSERT_EQ(dev_.openConfig(), 0);
  const std::vector<uint8_t> version = readRecord(dev_, events_, E_QX_CMD_GET_VERSION_INFO);
  const std::vector<uint8_t> general = readRecord(dev_, events_, E_QX_CMD_GET_SYS_GENERAL_CFG);
  const std::vector<uint8_t> login = loginRecord(events_);
  dev_.closeConfig();
  dev_.close();

  // The same simulator over TCP: the same device information and records.
  SurveillanceDevice direct;
  EventLog directEvents;
  ASSERT_EQ(direct.open(0, "127.0.0.1", std::to_string(sim_.tcpPort()).c_str(), kUser, kPassword, 0,
                        &EventLog::callback, &directEvents),
            0);
  ASSERT_EQ(direct.openConfig(), 0);
  EXPECT_EQ(readRecord(direct, directEvents, E_QX_CMD_GET_VERSION_INFO), version);
  EXPECT_EQ(readRecord(direct, directEvents, E_QX_CMD_GET_SYS_GENERAL_CFG), general);
  const std::vector<uint8_t> directLogin = loginRecord(directEvents);
  direct.closeConfig();
  direct.close();
  ASSERT_EQ(login.size(), size_t(QX_LOGIN_RESULT_SIZE));
  EXPECT_EQ(login, directLogin) << "device information and encoding table";
  tagQX_VERSION_INFO v;
  ASSERT_EQ(version.size(), sizeof v);
  std::memcpy(&v, version.data(), sizeof v);
  EXPECT_STREQ(v.cSerialNo, "SIM0001");

  // Closed and the library de-initialised, every thread they made is gone.
  deinitialiseLibraries();
  const int expected = threadsBefore + int(oscl::ParkedThreads::shared().threadCount() - parkedBefore);
  EXPECT_EQ(pplb::testing::settledThreadCount(expected), expected);
}

TEST_P(DeviceOverLibraryB, PreviewsAndRecordsTheServedClipAsOverTcp) {
  constexpr size_t kUnits = 12;
  ASSERT_EQ(openByUid(), 0);
  if (GetParam().mode == 1) {
    EXPECT_EQ(servers_->relayStats().pairs, 1u) << "the session's two ends, joined";
  }
  // A recording from the stream's start: the access units as they came.
  Frames overB;
  ASSERT_EQ(dev_.localRecordOpen(0, 0, 0, &Frames::record, &overB), 0);
  EXPECT_TRUE(livetest::waitFor([&] { return overB.recordedCount() >= kUnits; }, 20s)) << overB.recordedCount();
  dev_.localRecordClose(0);
  dev_.close();
  // A live view, in a session of its own, decodes the clip's pictures: the
  // device takes the next session as it took the first.
  ASSERT_EQ(openByUid(), 0);
  EXPECT_EQ(clientSessionModes(), std::vector<int>{GetParam().mode});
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
  ASSERT_EQ(direct.open(0, "127.0.0.1", std::to_string(sim_.tcpPort()).c_str(), kUser, kPassword, 0, nullptr,
                        nullptr),
            0);
  Frames overTcp;
  ASSERT_EQ(direct.localRecordOpen(0, 0, 0, &Frames::record, &overTcp), 0);
  EXPECT_TRUE(livetest::waitFor([&] { return overTcp.recordedCount() >= kUnits; }, 20s));
  direct.localRecordClose(0);
  direct.close();
  std::lock_guard<std::mutex> b(overB.m), t(overTcp.m);
  ASSERT_GE(overB.recorded.size(), kUnits);
  ASSERT_GE(overTcp.recorded.size(), kUnits);
  EXPECT_GT(overB.recorded[0].size(), 100u);  // a picture's worth, not an empty shell
  for (size_t k = 0; k < kUnits; ++k) EXPECT_EQ(overB.recorded[k], overTcp.recorded[k]) << "access unit " << k;
  if (GetParam().relayLoss > 0) {
    const PplbServers::RelayStats relayed = servers_->relayStats();
    EXPECT_GT(relayed.lost, 0u) << "the relay lost some of what it carried, and the streams made it good";
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, DeviceOverLibraryB,
                         ::testing::Values(Route{"Lan", 2, 0}, Route{"Punched", 0, 0},
                                           Route{"RelayedAtTwoPercentLoss", 1, 0.02}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// A LAN session through a relay that loses everything for a spell: the
// library's keep-alives carry the session across it, and the heartbeat sent
// into the spell is answered after it, before the device's loss interval.
class DeviceOverLossyPath : public DeviceOverLibraryBBase {
 protected:
  void SetUp() override {
    startSim();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(relay_.start());
    sockaddr_in device{};
    device.sin_family = AF_INET;
    device.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    device.sin_port = htons(sim_.udpPort());
    relay_.setEndpoints(sockaddr_in{}, device);  // the client is learnt from its first datagram
    setClientRoute(2, "", loopback(relay_.portA()));
  }
  udprelay::LossyRelay relay_;
};

TEST_F(DeviceOverLossyPath, HeartbeatKeepsTheLoginAcrossALossShorterThanTheSessionTimeOut) {
  constexpr int64_t kLossMs = 10000;
  // Enough for several of the library's keep-alive rounds both ways, far
  // fewer than its time-out lets go unanswered.
  constexpr uint64_t kBlackoutDatagrams = 24;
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
  ASSERT_EQ(openByUid(), 0);
  ASSERT_NE(device.load(), nullptr);
  EXPECT_EQ(clientSessionModes(), std::vector<int>{2});
  EXPECT_GT(relay_.stats().forwarded, 0u) << "the session runs through the relay";

  for (int round = 0; round < 2; ++round) {
    udprelay::Options blackout;
    blackout.drop = 1;
    relay_.setOptions(blackout);
    const uint64_t droppedBefore = relay_.stats().dropped;
    clock_.advanceMs(kLossMs / 2 + 1);  // a heartbeat is due, and goes into the spell
    ASSERT_TRUE(livetest::waitFor([&] { return relay_.stats().dropped >= droppedBefore + kBlackoutDatagrams; }, 30s));
    EXPECT_NE(device.load()->lastActivityMs(), clock_.nowMs()) << "nothing crossed the spell";
    relay_.setOptions(udprelay::Options{});
    ASSERT_TRUE(livetest::waitFor([&] { return device.load()->lastActivityMs() == clock_.nowMs(); }, 20s))
        << "the heartbeat of round " << round << " answered after the spell";
  }
  EXPECT_EQ(events_.count(E_QX_CMD_RECONNECT), 0);
  EXPECT_EQ(clientSessionModes(), std::vector<int>{2}) << "the same session all along";
}

}  // namespace
