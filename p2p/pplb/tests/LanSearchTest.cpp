// LAN search among device engines on loopback.
#include <gtest/gtest.h>

#include <set>

#include "EngineTestSupport.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

struct Devices {
  explicit Devices(int n) {
    for (int i = 0; i < n; ++i) {
      EngineConfig c;
      c.noTimeoutFile = "/nonexistent/notimeout";
      auto e = std::make_unique<Engine>(c);
      EXPECT_EQ(e->start(), 0);
      e->openP2PSocket();
      char uid[21];
      // Nine letters and eleven digits make the 20 characters of a UID, and the 21st byte holds
      // the terminator.
      std::snprintf(uid, sizeof uid, "LANDEVICE%011d", i);
      e->listenAsDevice(uid);
      // Only odd devices get a name: three of six, or one of two.
      if (i % 2) e->setDeviceName(("camera " + std::to_string(i)).c_str());
      // The port is known only after openP2PSocket, so the target is read here, before the engine
      // is moved into the list.
      targets.push_back(makeAddr("127.0.0.1", e->localPort()));
      engines.push_back(std::move(e));
    }
  }
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<PeerAddr> targets;
};

}  // namespace

TEST(LanSearch, FourOfSixAnsweringDevicesAreKeptEachOnce) {
  Devices d(6);
  EngineConfig c;
  c.noTimeoutFile = "/nonexistent/notimeout";
  c.lanSearchTargets = d.targets;
  // Seven targets now lead to six devices, so the unlimited search below must return 6, not 7.
  c.lanSearchTargets.push_back(d.targets[0]);  // a device reached twice answers twice
  Engine client(c);
  ASSERT_EQ(client.start(), 0);
  std::vector<Engine::LanFound> found;
  EXPECT_EQ(client.lanSearch(4, 500, found), 4);
  std::set<std::string> uids;
  for (auto& f : found) {
    uids.insert(f.uid);
    EXPECT_EQ(f.address.ip, makeAddr("127.0.0.1", 0).ip);
  }
  EXPECT_EQ(uids.size(), 4u);
  EXPECT_EQ(client.lanSearch(0, 500, found), 6) << "no limit: every device";
  int named = 0;
  for (auto& f : found) named += f.name.rfind("camera ", 0) == 0;
  // Exactly three also shows that found is replaced, not appended to: at least one of the four
  // kept earlier has a name and would be counted again.
  EXPECT_EQ(named, 3);
  EXPECT_EQ(client.lanSearch(-1, 500, found), -46);
  EXPECT_EQ(client.lanSearch(4, 0, found), -46);
}

TEST(LanSearch, CEntriesAndChecks) {
  Devices d(2);
  std::string list = "127.0.0.1:" + std::to_string(d.targets[0].port) + ",127.0.0.1:" +
                     std::to_string(d.targets[1].port);
  ASSERT_EQ(PPLB_Set_LAN_Search_Destinations(list.c_str()), 0);
  // The port is above 65535. The refused list leaves the earlier one in force, since the search
  // below still finds both devices.
  EXPECT_EQ(PPLB_Set_LAN_Search_Destinations("127.0.0.1:99999"), PPLB_RESULT_ERROR);
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  st_PPLB_LanEntryNamed named[4];
  ASSERT_EQ(PPLB_Lan_Search_Named(named, 4, 300), 2);
  // Answers may arrive in either order, so the names are compared as a set; device 0 was given
  // none.
  std::set<std::string> names = {named[0].name, named[1].name};
  EXPECT_EQ(names, (std::set<std::string>{"", "camera 1"}));
  EXPECT_STREQ(named[0].ip, "127.0.0.1");
  // The array starts uninitialised, so this zero must have been written by the call.
  EXPECT_EQ(named[2].uid[0], 0) << "unused entries are zeroed";
  st_PPLB_LanEntry e[2];
  EXPECT_EQ(PPLB_Lan_Search(nullptr, 2, 100), -46);
  // Zero is refused here because it is the size of the caller's array, whereas the engine's own
  // lanSearch takes it as no limit.
  EXPECT_EQ(PPLB_Lan_Search(e, 0, 100), -46);
  EXPECT_EQ(PPLB_Lan_Search(e, 2, 0), -46);
  uint32_t n = 7;
  EXPECT_EQ(PPLB_Lan_Search_Count(&n, 1), nullptr);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
  EXPECT_EQ(PPLB_Lan_Search(e, 2, 100), PPLB_RESULT_NOT_INITIALIZED);
}

TEST(LanSearch, ASecondSearchWaitsForTheFirstAndGetsOnlyItsOwnAnswers) {
  InjectedEngine t;
  ASSERT_EQ(t.engine->start(), 0);
  const PeerAddr a = makeAddr("127.0.0.1", 40101), b = makeAddr("127.0.0.1", 40102);
  // Each search sends one message per target, so a count of 2 means the first is out and 4 means
  // the second has followed.
  t.engine->setLanSearchTargets({a, b});
  auto answer = [&](const char* uid, const PeerAddr& from) {
    std::vector<uint8_t> p(36);
    std::memcpy(p.data(), uid, kUidLength);
    t.inject(buildMessage(kLanSearchAnswer, 0x12, p), from);
  };
  auto searches = [&] { return t.sentWith(kLanSearch).size(); };
  std::vector<Engine::LanFound> first, second;
  auto f1 = std::async(std::launch::async, [&] { return t.engine->lanSearch(4, 1000, first); });
  ASSERT_TRUE(waitFor([&] { return searches() == 2; }));
  // The search must be asleep on the clock before time moves, or the 1000 ms step would not end
  // it.
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  auto f2 = std::async(std::launch::async, [&] { return t.engine->lanSearch(4, 1000, second); });
  // This wait is meant to run out: 200 ms of real time pass with the manual clock still, so the
  // first search cannot end meanwhile.
  EXPECT_FALSE(waitFor([&] { return searches() > 2; }, 200)) << "the second search went out during the first";
  answer(kUid, a);
  t.clock->advanceMs(1000);
  EXPECT_EQ(f1.get(), 1);
  ASSERT_TRUE(waitFor([&] { return searches() == 4; })) << "the second search follows";
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  // Sent only once the second search is out, from the other device, so each result list can be
  // matched to its own answer.
  answer(kUid2, b);
  t.clock->advanceMs(1000);
  EXPECT_EQ(f2.get(), 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].uid, kUid);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].uid, kUid2) << "the first search's answer stays with it";
}
