// The C entry points: initialisation results, the threads they start and
// join, and one stream's life through them against an in-process device.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "EngineTestSupport.h"
#include "PplbLibrary.h"
#include "Rls.h"
#include "ServerStandIn.h"
#include "StreamPattern.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// The initialised library reaches devices through the stand-in alone: no
// LAN phase, no punching.
void reachThrough(const ServerStandIn& servers) {
  const std::string masters = "127.0.0.1:" + std::to_string(servers.address().port);
  ASSERT_EQ(PPLB_Set_Servers(masters.c_str(), ""), 0);
  PPLB_Set_LAN_Phase_Time(0);
  PPLB_Set_Punch_Phase_Time(0);
}

}  // namespace

TEST(CApi, InitialisationResultsAndThreadsJoined) {
  int before = threadCount();
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  EXPECT_EQ(settledThreadCount(before + 3), before + 3);
  EXPECT_EQ(PPLB_Initialize2(0), PPLB_RESULT_ALREADY_INITIALIZED);
  uint32_t v = 0;
  PPLB_Get_Version(&v);
  EXPECT_EQ(v, 0x010D0800u);
  EXPECT_EQ(PPLB_Get_NAT_Type(1), 99999u);
  EXPECT_EQ(PPLB_Get_NAT_Type(PPLB_GUARD_WORD), 0u);
  EXPECT_EQ(PPLB_Session_Write(0, nullptr, 0, 0), PPLB_RESULT_INVALID_SESSION);
  EXPECT_EQ(PPLB_Session_Set_Channel_Callback(0, 0, nullptr, 1), PPLB_RESULT_ERROR);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
  EXPECT_EQ(PPLB_DeInitialize(), PPLB_RESULT_NOT_INITIALIZED);
  EXPECT_EQ(PPLB_Session_Alloc(), PPLB_RESULT_NOT_INITIALIZED);
  EXPECT_EQ(settledThreadCount(before), before);
  EXPECT_EQ(RLS_Get_Version(), 0x01070400u);
}

TEST(CApi, StreamRoadAgainstAnInProcessDevice) {
  int before = threadCount();
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  int rlsCount = RLS_Initialize();
  EXPECT_EQ(rlsCount, 128);
  EXPECT_EQ(RLS_Initialize(), RLS_RESULT_ALREADY_INITIALIZED);
  PPLB_Set_Max_Session_Count(32);
  ASSERT_EQ(PPLB_OpenUDP_P2PSocket(), 0);
  uint16_t clientPort = PPLB_Test_Local_Port();
  ASSERT_NE(clientPort, 0);
  {
    EngineConfig c;
    c.noTimeoutFile = "/nonexistent/notimeout";
    Engine device(c);
    ASSERT_EQ(device.start(), 0);
    device.listenAsDevice(kUid, makeAddr("127.0.0.1", clientPort));
    Rls deviceRls(device);
    deviceRls.initialize(false);

    int sid = PPLB_Test_Connect_Peer(kUid, "127.0.0.1", device.localPort(), 3000);
    ASSERT_GE(sid, 0);
    int dsid = -1;
    ASSERT_TRUE(waitFor([&] { return (dsid = device.takeUnreported()) >= 0; }));
    auto deviceSide = std::async(std::launch::async, [&] { return deviceRls.create(dsid, 5000, 0); });
    int id = RLS_Create(sid, 30000, 0);
    int did = deviceSide.get();
    ASSERT_GE(id, 0);
    ASSERT_GE(did, 0);
    const uint8_t hello[] = "device protocol bytes";
    EXPECT_EQ(RLS_Write(id, hello, sizeof hello), int(sizeof hello));
    uint8_t buf[64];
    EXPECT_EQ(deviceRls.read(did, buf, sizeof buf, 2000), int(sizeof hello));
    EXPECT_EQ(deviceRls.write(did, buf, 5), 5);
    EXPECT_EQ(RLS_Read(id, buf, sizeof buf, 2000), 5);
    EXPECT_EQ(RLS_Read(id, buf, sizeof buf, 0), RLS_RESULT_TIMEOUT);
    EXPECT_EQ(RLS_Destroy(id), 0);
    EXPECT_EQ(RLS_Destroy(id), RLS_RESULT_INVALID_ID);
    PPLB_Session_Close(sid);
    deviceRls.deinitialize();
  }
  EXPECT_EQ(RLS_DeInitialize(), 0);
  EXPECT_EQ(RLS_DeInitialize(), RLS_RESULT_NOT_INITIALIZED);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
  EXPECT_EQ(settledThreadCount(before), before);
}

// The punch phase's time set through the C API reaches the connect: at 0 it
// asks the relay at once, without a punch request.
TEST(CApi, PunchPhaseTimeZeroGoesStraightToTheRelay) {
  ServerStandIn::Options o;
  o.punch = false;
  o.device = makeAddr("127.0.0.1", 9);  // where the relay would find the device
  ServerStandIn servers(o);
  ASSERT_TRUE(servers.ok());
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  reachThrough(servers);
  const int32_t sid = PPLB_Connect_ByUID(kUid);
  ASSERT_GE(sid, 0);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(PPLB_Session_Check(sid, &info), 0);
  EXPECT_EQ(info.mode, 1);
  EXPECT_EQ(servers.received(kPunchRequest), 0);
  EXPECT_GE(servers.received(kRelayRequest), 1);
  PPLB_Session_Close(sid);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
}

// The guarded group option: while it is required, a group answer without
// the option bit ends the connect with -40; the second bit of every group
// answer that counted is what the getter returns. A wrong guard changes
// nothing and reads 1.
TEST(CApi, GroupOptionFlagAndBit) {
  struct Case {
    bool required;
    uint16_t answerFlags;
    int32_t connect;  // -40, or 0 for a session
    uint32_t bit;
  };
  const Case cases[] = {
      {false, 0x0000, 0, 0},
      {false, 0x0800, 0, 1},
      {true, 0x0000, -40, 0},
      {true, 0x0800, -40, 0},  // a refused answer counts for nothing, not even its bit
      {true, 0x0400, 0, 0},
      {true, 0x0C00, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "required " << c.required << " flags 0x" << std::hex << c.answerFlags);
    ServerStandIn::Options o;
    o.punch = false;
    o.device = makeAddr("127.0.0.1", 9);
    o.groupAnswerFlags = c.answerFlags;
    ServerStandIn servers(o);
    ASSERT_TRUE(servers.ok());
    ASSERT_EQ(PPLB_Initialize2(0), 0);
    reachThrough(servers);
    PPLB_Set_Group_Option_Flag(PPLB_GUARD_WORD + 1, !c.required);  // ignored
    PPLB_Set_Group_Option_Flag(PPLB_GUARD_WORD, c.required);
    EXPECT_EQ(PPLB_Get_Group_Option_Bit(PPLB_GUARD_WORD + 1), 1u);
    const int32_t sid = PPLB_Connect_ByUID(kUid);
    if (c.connect == 0) {
      EXPECT_GE(sid, 0);
      PPLB_Session_Close(sid);
    } else {
      EXPECT_EQ(sid, c.connect);
      EXPECT_EQ(servers.received(kRelayRequest), 0) << "the connect ends at the group answer";
    }
    EXPECT_GE(servers.received(kGroupQuery), 1);
    EXPECT_EQ(PPLB_Get_Group_Option_Bit(PPLB_GUARD_WORD), c.bit);
    PPLB_Set_Group_Option_Flag(PPLB_GUARD_WORD, 0);
    EXPECT_EQ(PPLB_DeInitialize(), 0);
  }
}

// An enciphered session through the relay stand-in: both ends send the
// encapsulated relay form, and each takes it from the relay whether the
// relay forwards it whole or as its inner message alone. A stream crosses
// both ways through the C calls.
TEST(CApi, EncipheredRelayedSessionCarriesAStreamBothWaysInTheEncapsulatedForm) {
  constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuv";
  for (bool strips : {false, true}) {
    SCOPED_TRACE(strips ? "relay forwards the inner message" : "relay forwards the whole message");
    ServerStandIn::Options o;
    o.punch = false;
    o.relayStripsEncapsulation = strips;
    o.relayAsksDevice = true;
    ServerStandIn servers(o);
    ASSERT_TRUE(servers.ok());
    auto device = loggedInDevice(servers);
    ASSERT_TRUE(device);
    auto listen = std::async(std::launch::async, [&] { return device->listenAuth(10000, kKey, 1); });

    ASSERT_EQ(PPLB_Initialize2(0), 0);
    ASSERT_GE(RLS_Initialize(), 0);
    reachThrough(servers);
    const int32_t sid = PPLB_Connect_ByUID_Auth(kUid, kKey, 1);
    const int dsid = listen.get();
    ASSERT_GE(sid, 0);
    ASSERT_GE(dsid, 0);
    st_PPLB_SessionInfo info;
    ASSERT_EQ(PPLB_Session_Check(sid, &info), 0);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.enciphered, 1);
    ASSERT_EQ(device->check(dsid, &info), 0);
    EXPECT_EQ(info.enciphered, 1);

    Rls deviceRls(*device);
    ASSERT_GE(deviceRls.initialize(false), 0);
    auto deviceSide = std::async(std::launch::async, [&] { return deviceRls.create(dsid, 10000, 0); });
    const int32_t id = RLS_Create(sid, 10000, 0);
    const int did = deviceSide.get();
    ASSERT_GE(id, 0);
    ASSERT_GE(did, 0);
    const uint64_t before = servers.relayStats().encapsulatedFromClient;
    std::vector<uint8_t> up(20000), down(9000);
    for (size_t i = 0; i < up.size(); ++i) up[i] = pattern(i, 1);
    for (size_t i = 0; i < down.size(); ++i) down[i] = pattern(i, 2);
    EXPECT_EQ(RLS_Write(id, up.data(), int32_t(up.size())), int32_t(up.size()));
    EXPECT_EQ(deviceRls.write(did, down.data(), int(down.size())), int(down.size()));
    std::vector<uint8_t> gotUp, gotDown;
    uint8_t buf[4096];
    for (int idle = 0; gotUp.size() < up.size() && idle < 10;) {
      int n = deviceRls.read(did, buf, sizeof buf, 1000);
      if (n > 0) gotUp.insert(gotUp.end(), buf, buf + n);
      idle = n > 0 ? 0 : idle + 1;
    }
    for (int idle = 0; gotDown.size() < down.size() && idle < 10;) {
      int32_t n = RLS_Read(id, buf, sizeof buf, 1000);
      if (n > 0) gotDown.insert(gotDown.end(), buf, buf + n);
      idle = n > 0 ? 0 : idle + 1;
    }
    EXPECT_EQ(gotUp, up);
    EXPECT_EQ(gotDown, down);
    const auto stats = servers.relayStats();
    EXPECT_GT(stats.encapsulatedFromClient, before) << "the client's data went encapsulated";
    EXPECT_GT(stats.encapsulatedFromDevice, 0u) << "the device's data went encapsulated";
    EXPECT_EQ(RLS_Destroy(id), 0);
    EXPECT_EQ(deviceRls.destroy(did), 0);
    PPLB_Session_Close(sid);
    deviceRls.deinitialize();
    EXPECT_EQ(RLS_DeInitialize(), 0);
    EXPECT_EQ(PPLB_DeInitialize(), 0);
    device->stop();
  }
}
