// Group answers come from outside: the server counts they carry are bounded
// by the payload, and the servers a group collects by a fixed limit.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "EngineTestSupport.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

const PeerAddr kMaster = makeAddr("127.0.0.1", 40100);

// A group answer of either form whose count field says `count` and whose
// payload carries `carried` server addresses 127.0.1.x:41000+first...
std::vector<uint8_t> groupAnswer(bool ex, uint16_t count, size_t carried, uint16_t first, size_t cut = 0) {
  // The address list starts at byte 60 in the extended form and at 92 in the plain one, 16 bytes
  // per address. The count is written as given, whatever the list holds. A plain answer with four
  // addresses and a cut of 1 is 92 + 64 - 1 = 155 bytes: three whole addresses and 15 bytes of a
  // fourth.
  size_t base = ex ? 60 : 92;
  std::vector<uint8_t> p(base + 16 * carried);
  std::memcpy(p.data(), kUid, kUidLength);
  putU16(p.data() + (ex ? 20 : 68), 7);
  putU16(p.data() + (ex ? 26 : 74), count);
  writeAddress(p.data() + (ex ? 28 : 76), makeAddr("127.0.0.1", 5000));
  for (size_t i = 0; i < carried; ++i)
    writeAddress(p.data() + base + 16 * i, makeAddr("127.0.1.1", uint16_t(41000 + first + i)));
  p.resize(p.size() - cut);
  return buildMessage(ex ? kGroupAnswerEx : kGroupAnswer, 0x12, p);
}

}  // namespace

TEST(ServerAnswerBounds, GroupServersAreTheOnesThePayloadCarriesUpToTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> answers;
    size_t want;
  };
  std::vector<std::vector<uint8_t>> many;
  // Eight answers of ten servers on ports 41000 to 41079 offer 80 different ones, so only the
  // limit can hold the number down.
  for (uint16_t i = 0; i < 8; ++i) many.push_back(groupAnswer(false, 10, 10, uint16_t(i * 10)));
  const Case cases[] = {
      {"plain count past the payload", {groupAnswer(false, 0xFFFF, 3, 0)}, 3},
      {"extended count past the payload", {groupAnswer(true, 1000, 2, 0)}, 2},
      {"a part address is not read", {groupAnswer(false, 4, 4, 0, 1)}, 3},
      {"answers add up to the limit", many, Engine::kMaxGroupServers},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InjectedEngine t("/nonexistent/notimeout", {kMaster});
    ASSERT_EQ(t.engine->start(), 0);
    t.engine->setLanPhaseMs(0);
    auto f = std::async(std::launch::async, [&] { return t.engine->connectByUid(kUid); });
    // Answers go in only once the query is out and the engine's threads are asleep on the clock.
    ASSERT_TRUE(waitFor([&] { return !t.sentWith(kGroupQuery).empty(); }));
    ASSERT_TRUE(t.clock->waitForSleepers(3));
    for (auto& a : k.answers) t.engine->injectMessage(a.data(), a.size(), kMaster);
    // Moves time in 100 ms steps, up to 2 s, until probing starts. The 50 ms wait may fail, as a
    // later step can still bring the probes.
    for (int i = 0; i < 20 && t.sentWith(kNatProbe).empty(); ++i) {
      ASSERT_TRUE(t.clock->waitForSleepers(3));
      t.clock->advanceMs(100);
      waitFor([&] { return !t.sentWith(kNatProbe).empty(); }, 50);
    }
    // A set, because a server probed more than once must count once.
    std::set<std::pair<uint32_t, uint16_t>> probed;
    for (auto& s : t.sentWith(kNatProbe)) probed.insert({s.to.ip, s.to.port});
    EXPECT_EQ(probed.size(), k.want);
    for (auto& a : probed) EXPECT_EQ(a.first, makeAddr("127.0.1.1", 0).ip);
    t.engine->connectStop();
    // The clock keeps moving so that a connect asleep on it can wake and notice the stop.
    for (int i = 0; i < 100 && f.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
      t.clock->advanceMs(100);
    EXPECT_EQ(f.get(), PPLB_RESULT_ABORTED);
  }
}
