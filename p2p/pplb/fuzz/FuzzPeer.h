// A started engine on a manual clock whose one client session is connected
// to a played peer, for the fuzz targets. Nothing reaches the network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "Engine.h"
#include "Wire.h"

namespace pplb::fuzz {

inline constexpr const char* kUid = "ABCDEFGHIJ0123456789";
inline constexpr const char* kOwnUid = "ZYXWVUTSRQ9876543210";
// The UID of a connect that server answers can reach.
inline constexpr const char* kConnectUid = "QRSTUVWXYZ0123456789";
// The client session's tag, fixed so that inputs can carry it.
inline constexpr uint16_t kSessionTag = 0x1234;
inline constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuv";

class FuzzPeer {
 public:
  FuzzPeer() : clock(std::make_shared<ManualClock>()) {
    EngineConfig c;
    c.clock = clock;
    c.noTimeoutFile = "/nonexistent/notimeout";
    c.masterServers = {master};
    c.tcpPorts = {masterTcp.port};
    engine = std::make_unique<Engine>(c);
    engine->setSendHook([this](const PeerAddr&, const uint8_t* m, size_t n) {
      if (n >= kHeaderSize && readHeader(m).command == kDeviceInfoQuery) querySent = true;
      return true;
    });
    engine->start();
    engine->listenAsDevice(kOwnUid, peer);
  }

  // Connects the client session again when fuzz input ended it.
  int session() {
    if (sid >= 0) {
      auto v = engine->view(sid);
      if (v && v->state == 2) return sid;
      engine->close(sid);
    }
    engine->setNextTagForTest(kSessionTag);
    auto f = std::async(std::launch::async, [this] { return engine->connectToPeer(kUid, peer, 1000); });
    uint8_t m[kHeaderSize + 24] = {};
    writeHeader(m, makeHeader(kKnockAnswer, 0x33, 24));
    std::memcpy(m + kHeaderSize, kUid, 20);
    // Time moves only once the connect waits on the clock (tick, periodic
    // sender and the connect itself), so its deadline is always reached.
    auto ready = [&] { return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
    while (!ready()) {
      while (clock->sleeping() < 3 && !ready()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      engine->injectMessage(m, sizeof m, peer);
      clock->advanceMs(100);
    }
    sid = f.get();
    if (sid < 0) {
      // Something the input left behind holds the UID: start clean.
      for (int i = 0; i < engine->sessionCount(); ++i) engine->close(i);
    }
    return sid;
  }

  // Starts a connect to kConnectUid that waits in its server phases, so
  // that group, address and relay answers find a reserved slot.
  void startConnect() {
    if (connect.valid()) return;
    engine->setLanPhaseMs(0);
    connect = std::async(std::launch::async, [this] { return engine->connectByUid(kConnectUid); });
    // A connect with nothing to wait for (TCP mode, no link) ends at once.
    for (int i = 0; i < 20000 && clock->sleeping() < 3 &&
                    connect.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
         ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // Ends that connect, moving time on until it has returned.
  void endConnect() {
    if (!connect.valid()) return;
    engine->connectStop();
    while (connect.wait_for(std::chrono::microseconds(100)) != std::future_status::ready) clock->advanceMs(100);
    connect.get();
  }

  // Gives every relayed session the key kKey, as a certification would, so
  // that encapsulated relay messages have a key to meet.
  void keyRelayedSessions() {
    for (int i = 0; i < engine->sessionCount(); ++i) {
      auto v = engine->view(i);
      if (v && v->state == 2 && v->mode == 1)
        engine->setSessionKey(i, reinterpret_cast<const uint8_t*>(kKey));
    }
  }

  // Starts a local device query that waits for its answer, so that device
  // information answers find it open.
  void startQuery() {
    if (query.valid()) return;
    querySent = false;
    query = std::async(std::launch::async, [this] { return engine->queryLocalDevice(kUid, &info); });
    for (int i = 0; i < 20000 && !querySent; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void endQuery() {
    if (!query.valid()) return;
    while (query.wait_for(std::chrono::microseconds(100)) != std::future_status::ready) clock->advanceMs(100);
    query.get();
  }

  const PeerAddr peer = makeAddr("127.0.0.1", 40001);
  const PeerAddr master = makeAddr("127.0.0.1", 40002);
  const PeerAddr stranger = makeAddr("127.0.0.1", 40003);
  const PeerAddr masterTcp = makeAddr("127.0.0.1", 40004);  // the master over its TCP link
  std::shared_ptr<ManualClock> clock;
  std::unique_ptr<Engine> engine;
  int sid = -1;
  std::future<int> connect, query;
  std::atomic<bool> querySent{false};
  st_PPLB_DeviceInfo info{};
};

}  // namespace pplb::fuzz
