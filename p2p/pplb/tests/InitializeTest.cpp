// Initialisation with master-server host names: its results, the resolver
// thread it starts and de-initialisation joins, and how connects and the
// device login wait for the names, on a manual clock with an injected
// resolver and the loopback server stand-in.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>

#include "EngineTestSupport.h"
#include "PplbLibrary.h"
#include "ServerStandIn.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

using Names = std::array<std::string, 4>;

// An engine on a manual clock whose names resolve through a table; a held
// resolver blocks until released. Every message it sends is recorded and
// kept from the network unless `network` is set.
struct Named {
  // Tests set held, table and the server settings before starting the engine, because nothing
  // calls the resolver or the send hook until then.
  explicit Named(bool network = false) : clock(std::make_shared<ManualClock>()) {
    EngineConfig c;
    c.clock = clock;
    c.noTimeoutFile = "/nonexistent/notimeout";
    c.lanSearchPort = 0;
    // The name is recorded before the wait, so waitAsked returns while the look-up is still
    // blocked. Waiting on cv gives up the mutex, which lets a test call sentCount or release
    // meanwhile. A name missing from table comes back as nullopt, a failed look-up.
    c.resolver = [this](const std::string& name) -> std::optional<PeerAddr> {
      std::unique_lock lock(mutex);
      asked.push_back(name);
      cv.notify_all();
      cv.wait(lock, [&] { return !held; });
      auto it = table.find(name);
      if (it == table.end()) return std::nullopt;
      return it->second;
    };
    engine = std::make_unique<Engine>(c);
    engine->setLanPhaseMs(0);  // no LAN searches: these tests are about the servers
    // The hook's result decides delivery: true withholds the message from the network, false lets
    // it go out. The command is recorded either way.
    engine->setSendHook([this, network](const PeerAddr&, const uint8_t* m, size_t n) {
      std::lock_guard lock(mutex);
      sent.push_back(readHeader(m).command);
      (void)n;
      return !network;
    });
  }
  // Release comes first, since stopping the engine joins a resolver that may still be blocked on
  // held. The engine is then reset by hand: mutex, cv and table are declared after it, so default
  // destruction would take them away while its threads could still use them.
  ~Named() {
    release();
    engine.reset();
  }
  void release() {
    std::lock_guard lock(mutex);
    held = false;
    cv.notify_all();
  }
  // Bounded by five real seconds, not by the manual clock. Names are never removed from asked, so
  // this proves only that the first look-up has begun.
  bool waitAsked() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return !asked.empty(); });
  }
  size_t sentCount() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
  // Runs `call` on its own thread, moving the clock on by `stepMs` until it
  // returns; `steps` gets the number of steps taken.
  template <class F>
  int drive(F call, uint64_t stepMs, int* steps = nullptr) {
    // The call needs its own thread because it sleeps on the manual clock, which moves only in the
    // loop below. Each turn allows 2 ms of real time before the next step. After 4000 steps the
    // loop gives up, but f.get() still blocks until the call returns.
    auto f = std::async(std::launch::async, call);
    int n = 0;
    // A finished call has left the clock before its result is set.
    for (; n < 4000 && f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready; ++n)
      clock->advanceMs(stepMs);
    if (steps) *steps = n;
    return f.get();
  }

  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<Engine> engine;
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, PeerAddr> table;
  std::vector<std::string> asked;
  std::vector<uint16_t> sent;
  bool held = false;
};

}  // namespace

TEST(Initialize, ResultsStateOneAndTheResolverThread) {
  // With its terminator the first string takes exactly 128 bytes, while the second leaves no room
  // for one.
  const std::string fits(127, 'a'), full(128, 'a');
  struct Case {
    const char* name;
    Names names;
    int want;
    bool resolver;  // a resolver thread runs
  };
  // Either of the first two names is enough, and names 3 and 4 cannot replace them. A loopback or
  // any-address entry in either place means no resolver at all, even beside an ordinary host name.
  const Case cases[] = {
      {"names 1 and 2 missing", {"", "", "c.test", "d.test"}, PPLB_RESULT_NAMES_MISSING, false},
      {"a name that fills its buffer", {"a.test", "", full, ""}, PPLB_RESULT_ERROR, false},
      {"name 2 alone, 127 characters", {"", fits, "", ""}, 0, true},
      {"loopback name 1", {"127.0.0.1", "b.test", "", ""}, 0, false},
      {"any-address name 2", {"a.test", "0.0.0.0", "", ""}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Named t;
    // Holding the look-up keeps the resolver thread alive until the threads are counted below.
    t.held = true;
    const int before = threadCount();
    ASSERT_EQ(t.engine->startWithNames(c.names), c.want);
    if (c.want != 0) {
      // A refused start must leave the engine as if it had never been called, so stop has nothing
      // to undo.
      EXPECT_FALSE(t.engine->running());
      EXPECT_EQ(t.engine->stop(), PPLB_RESULT_NOT_INITIALIZED);
      continue;
    }
    EXPECT_TRUE(t.engine->running());
    if (c.resolver) {
      ASSERT_TRUE(t.waitAsked());
      EXPECT_EQ(t.asked.front(), c.names[1]) << "empty names are not resolved";
    }
    // Three threads belong to any started engine; the resolver makes a fourth only in the case
    // with a name to look up.
    EXPECT_EQ(threadCount(), before + 3 + (c.resolver ? 1 : 0));
    EXPECT_EQ(t.engine->startWithNames(c.names), PPLB_RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(t.engine->start(), PPLB_RESULT_ALREADY_INITIALIZED);

    // State 1 is as initialised as state 2 for every entry point.
    int sid = t.engine->alloc();
    EXPECT_GE(sid, 0);
    st_PPLB_SessionInfo info;
    EXPECT_EQ(t.engine->check(sid, &info), PPLB_RESULT_INVALID_SESSION) << "reserved, not connected";
    EXPECT_EQ(t.engine->connectByUid("ABC"), PPLB_RESULT_INVALID_UID);
    EXPECT_EQ(t.engine->connectStopSession(sid), 0);
    EXPECT_EQ(t.engine->listenAuth(0, "k", 3), PPLB_RESULT_BAD_SECURITY_MODE);
    // The resolver must be let go before stop, which joins it and would otherwise never return.
    t.release();
    EXPECT_EQ(t.engine->stop(), 0);
    EXPECT_EQ(settledThreadCount(before), before);
  }
}

TEST(Initialize, CEntryPointReadsNamesNoFurtherThanTheirBuffer) {
  // No terminator anywhere in the array: the call has to give up at the buffer's size instead of
  // searching on for the end.
  char unterminated[Engine::kHostNameSize];
  std::memset(unterminated, 'a', sizeof unterminated);
  const int before = threadCount();
  EXPECT_EQ(PPLB_Initialize(0, nullptr, "", "c.test", nullptr), PPLB_RESULT_NAMES_MISSING);
  // The first name is acceptable alone, as the next call shows, so this error can come only from
  // the unterminated second one.
  EXPECT_EQ(PPLB_Initialize(0, "0.0.0.0", unterminated, nullptr, nullptr), PPLB_RESULT_ERROR);
  ASSERT_EQ(PPLB_Initialize(0, "0.0.0.0", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(PPLB_Initialize2(0), PPLB_RESULT_ALREADY_INITIALIZED);
  EXPECT_EQ(PPLB_Initialize(0, "0.0.0.0", nullptr, nullptr, nullptr), PPLB_RESULT_ALREADY_INITIALIZED);
  int sid = PPLB_Session_Alloc();
  EXPECT_GE(sid, 0);
  PPLB_Session_Close(sid);
  // The C entry points share one library state for the process, so it has to be shut down here or
  // later tests would find it already initialised.
  EXPECT_EQ(PPLB_DeInitialize(), 0);
  EXPECT_EQ(PPLB_DeInitialize(), PPLB_RESULT_NOT_INITIALIZED);
  EXPECT_EQ(settledThreadCount(before), before);
}

TEST(Initialize, ConnectWaitsTwentySecondsForNamesThatNeverResolve) {
  Named t;
  ASSERT_EQ(t.engine->startWithNames({"nowhere.test", "", "", ""}), 0);
  ASSERT_TRUE(t.waitAsked());
  int steps = 0;
  EXPECT_EQ(t.drive([&] { return t.engine->connectByUid(kUid); }, 200, &steps), -2);
  // 20 s divided by 200 ms gives 100 steps; the margin allows for a step taken just before the
  // call starts to wait or just after it ends.
  EXPECT_GE(steps, 99);
  EXPECT_LE(steps, 102) << "100 rounds of 200 ms";
  EXPECT_EQ(t.engine->view(0)->state, 0) << "slot released";
  EXPECT_EQ(t.sentCount(), 0u) << "no server is known, so none is contacted";
  EXPECT_FALSE(t.engine->namesResolved());
}

TEST(Initialize, ConnectWaitsForTheResolverThenGoesThroughTheNamedServers) {
  ServerStandIn servers(ServerStandIn::Options{});
  ASSERT_TRUE(servers.ok());
  auto device = loggedInDevice(servers);
  ASSERT_TRUE(device);

  Named t(true);
  t.held = true;
  t.table["master.test"] = servers.address();
  // The server settings give way to the names while they are in force.
  t.engine->setServers({makeAddr("127.0.0.1", 9)}, std::nullopt);
  ASSERT_EQ(t.engine->startWithNames({"", "master.test", "", ""}), 0);
  ASSERT_TRUE(t.waitAsked());
  auto f = std::async(std::launch::async, [&] { return t.engine->connectByUid(kUid); });
  // Time may move only once the connect is asleep on the clock; a step taken earlier would not
  // count toward its wait.
  ASSERT_TRUE(t.clock->waitForSleepers(3));
  // 20 steps of 200 ms make 4 s, well inside the 20 s a connect allows for the names.
  for (int i = 0; i < 20; ++i) t.clock->advanceMs(200, 3);
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "waiting for the names";
  EXPECT_EQ(t.sentCount(), 0u);
  t.release();
  // The connect is already running, so drive only wraps the wait for its result and keeps the
  // clock moving through the exchange with the servers.
  int sid = t.drive([&] { return f.get(); }, 100);
  ASSERT_GE(sid, 0);
  EXPECT_TRUE(t.engine->namesResolved());
  EXPECT_EQ(t.engine->view(sid)->mode, 0) << "punched through the named servers";
  EXPECT_GE(servers.received(kGroupQuery), 1);
  EXPECT_EQ(t.engine->stop(), 0);
  EXPECT_TRUE(t.engine->namesResolved()) << "the settings need no names";
}

TEST(Initialize, DeviceLoginByTheNamesGiven) {
  struct Case {
    const char* name;
    const char* host;
    int want;
    bool loggedIn;  // the stand-in saw the login
  };
  const Case cases[] = {
      {"loopback: LAN only", "127.0.0.1", 0, false},
      {"any address: LAN only", "0.0.0.0", 0, false},
      {"a name of the stand-in", "master.test", 0, true},
      {"a name that never resolves", "nowhere.test", -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerStandIn servers(ServerStandIn::Options{});
    ASSERT_TRUE(servers.ok());
    Named t(true);
    t.table["master.test"] = servers.address();
    // A LAN-only name wins over server settings that would reach the stand-in.
    t.engine->setServers({servers.address()}, std::nullopt);
    ASSERT_EQ(t.engine->startWithNames({c.host, "", "", ""}), 0);
    int steps = 0;
    EXPECT_EQ(t.drive([&] { return t.engine->deviceLogin(kUid); }, 200, &steps), c.want);
    // Holds for the failed login too: the LAN socket is opened whether or not a server can be
    // reached.
    EXPECT_NE(t.engine->lanSocketPort(), 0);
    if (c.want == -2) {
      // That is 60 s on the manual clock, three times what a connect waits; one step of slack
      // covers the start.
      EXPECT_GE(steps, 299) << "300 rounds of 200 ms before resolving again";
    }
    if (c.loggedIn) {
      EXPECT_TRUE(waitFor([&] { return servers.loggedIn(kUid).port == t.engine->localPort(); }));
      EXPECT_EQ(t.engine->loginFlags(), 3u);
    } else {
      EXPECT_EQ(servers.received(kGroupQuery) + servers.received(kDeviceLogin), 0) << "no server contacted";
      EXPECT_EQ(t.sentCount(), 0u);
    }
    EXPECT_EQ(t.engine->stop(), 0);
  }
}

TEST(Initialize, DeInitialisationJoinsABusyResolver) {
  Named t;
  t.held = true;
  const int before = threadCount();
  ASSERT_EQ(t.engine->startWithNames({"a.test", "b.test", "c.test", "d.test"}), 0);
  ASSERT_TRUE(t.waitAsked());
  EXPECT_EQ(threadCount(), before + 4);
  // stop blocks in the join, so it runs on another thread while this one releases the resolver.
  // The count is taken straight after stop returns.
  auto f = std::async(std::launch::async, [&] {
    t.engine->stop();
    std::lock_guard lock(t.mutex);
    return t.asked.size();
  });
  // running() turns false before the join is over. Releasing only then ensures the resolver was
  // still on its first name when stop began.
  ASSERT_TRUE(waitFor([&] { return !t.engine->running(); }));
  t.release();
  EXPECT_EQ(f.get(), 4u) << "stop returned only once the resolver had asked for every name";
  EXPECT_EQ(settledThreadCount(before), before);
}
