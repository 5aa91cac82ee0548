// Helpers of the library B tests: message builders, a session engine whose
// peer is played by injected messages, and a bounded wait for conditions
// that depend on loopback delivery.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"
#include "ThreadCount.h"
#include "Wire.h"

namespace pplb::testing {

inline constexpr const char* kUid = "ABCDEFGHIJ0123456789";
inline constexpr const char* kUid2 = "ZYXWVUTSRQ9876543210";

inline std::vector<uint8_t> buildMessage(uint16_t command, uint16_t route, const std::vector<uint8_t>& payload,
                                         uint16_t tag = 0, uint8_t channel = 0, uint16_t word6 = 0,
                                         uint8_t version = kVersion) {
  std::vector<uint8_t> m(kHeaderSize + payload.size());
  PplbHeader h = makeHeader(command, route, uint16_t(payload.size()));
  h.tag = tag;
  h.channel = channel;
  h.word6 = word6;
  h.version = version;
  writeHeader(m.data(), h);
  std::copy(payload.begin(), payload.end(), m.begin() + kHeaderSize);
  return m;
}

inline std::vector<uint8_t> knockPayload(const char* uid, uint32_t tag) {
  std::vector<uint8_t> p(24);
  std::memcpy(p.data(), uid, kUidLength);
  putU32(p.data() + 20, tag);
  return p;
}

template <class Pred>
bool waitFor(Pred pred, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using p2ptest::settledThreadCount;
using p2ptest::threadCount;

// Ids of the threads alive now (after the sanitizer's own helper exists).
inline std::set<std::string> threadIds() {
  (void)threadCount();
  std::set<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

// Threads alive now that were not alive at `before`, given up to 2 s to
// end. A thread that was alive before and ends meanwhile (another part's
// short-lived helper) changes nothing, as it would in a plain count.
inline int settledNewThreads(const std::set<std::string>& before) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto count = [&] {
    int n = 0;
    for (const std::string& id : threadIds()) n += before.count(id) == 0;
    return n;
  };
  int n = count();
  while (n != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = count();
  }
  return n;
}

struct Sent {
  PeerAddr to;
  std::vector<uint8_t> msg;
  PplbHeader header() const { return readHeader(msg.data()); }
};

// One engine on a manual clock; every message it sends is recorded and kept
// from the network, and the peer's messages are injected.
class InjectedEngine {
 public:
  explicit InjectedEngine(std::string noTimeoutFile = "/nonexistent/notimeout",
                          std::vector<PeerAddr> masters = {})
      : clock(std::make_shared<ManualClock>()) {
    EngineConfig c;
    c.clock = clock;
    c.noTimeoutFile = std::move(noTimeoutFile);
    c.masterServers = std::move(masters);
    engine = std::make_unique<Engine>(c);
    engine->setSendHook([this](const PeerAddr& to, const uint8_t* m, size_t n) {
      std::lock_guard lock(mutex);
      sent.push_back(Sent{to, std::vector<uint8_t>(m, m + n)});
      return true;
    });
  }

  // The engine's threads call the hook until it stops, so it goes first.
  ~InjectedEngine() { engine.reset(); }

  std::vector<Sent> sentWith(uint16_t command) {
    std::lock_guard lock(mutex);
    std::vector<Sent> out;
    for (auto& s : sent)
      if (s.header().command == command) out.push_back(s);
    return out;
  }

  void clearSent() {
    std::lock_guard lock(mutex);
    sent.clear();
  }

  // Runs the knock exchange with a peer at `peer` that answers with
  // `version` and, when given, a foreign tag. Returns the connect's result.
  std::future<int> startConnect(const PeerAddr& peer, int sid = -1, const char* uid = kUid) {
    clearSent();
    return std::async(std::launch::async,
                      [this, peer, sid, uid] { return engine->connectToPeer(uid, peer, 3000, sid); });
  }

  uint32_t knockedTag() {
    EXPECT_TRUE(waitFor([&] { return !sentWith(kKnock).empty(); }));
    auto k = sentWith(kKnock);
    return k.empty() ? 0 : getU32(k[0].msg.data() + kHeaderSize + 20);
  }

  void inject(const std::vector<uint8_t>& m, const PeerAddr& from) { engine->injectMessage(m.data(), m.size(), from); }

  // Advances in 100 ms steps until the connect ends.
  int finish(std::future<int>& f) {
    // A finished connect has left the clock before its result is set.
    for (int i = 0; i < 100 && f.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i)
      clock->advanceMs(100, 2);
    return f.get();
  }

  int connect(const PeerAddr& peer, const char* uid = kUid) {
    auto f = startConnect(peer, -1, uid);
    uint32_t tag = knockedTag();
    inject(buildMessage(kKnockAnswer, 0x33, knockPayload(uid, tag)), peer);
    return finish(f);
  }

  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<Engine> engine;
  std::mutex mutex;
  std::vector<Sent> sent;
};

}  // namespace pplb::testing
