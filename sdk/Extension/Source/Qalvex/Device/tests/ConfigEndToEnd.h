// The fixture of the settings end-to-end tests: the public device object
// logged in to the simulated device in the generation of the test's
// parameter, with reads and writes of configuration records through it. Each
// test adds the device sides it needs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Device/tests/DeviceTestSupport.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "log/QxLog.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace std::chrono_literals;

// Logs the public device object in to a simulated device of the tested generation and turns its
// event-driven configuration calls into blocking reads and writes. SetUp lets the derived class
// install its device sides before the simulator starts, then opens the device and its
// configuration channel. Each helper sends a command and takes the matching event from the shared
// log, so a test should have one request of a command under way at a time.
class ConfigEndToEnd : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    QalvexComponentFactory::resetCreators();
    qxsim::SimLoginDevice login;
    login.behaviour = generation() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    loginPassword = login.password;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    installSides();
    ASSERT_EQ(sim.start(), 0);
    ASSERT_EQ(dev.open(0, "127.0.0.1", sim.portText().c_str(), login.user.c_str(), login.password.c_str(), 0,
                       &EventLog::callback, &events),
              0);
    ASSERT_EQ(dev.openConfig(), 0);
  }
  void TearDown() override {
    // Removes a log sink the test may have set, so closing the device cannot call into objects of
    // the finished test body.
    qx::setLogSink({});
    dev.closeConfig();
    dev.close();
    sim.stop();
  }

  // Adds the device sides under test before the simulator starts.
  virtual void installSides() = 0;

  int generation() const { return GetParam(); }

  std::optional<EventLog::Event> waitEvent(int cmd, std::chrono::milliseconds limit = 5s) {
    return events.next(cmd, limit);
  }

  // Returns -100 for a refused request, -101 when no event came, and otherwise the event's result.
  // With a requestSize the request carries that many zero bytes.
  int read(int cmd, std::vector<uint8_t>* record, size_t requestSize = 0, int channel = -1) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    p->length = int32_t(requestSize);
    if (dev.configGet(p.get()) != 0) return -100;
    auto e = waitEvent(cmd);
    if (!e) return -101;
    if (record) *record = e->data;
    return e->result;
  }

  int write(int cmd, const void* data, size_t size, std::vector<uint8_t>* eventData = nullptr, int channel = -1) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    p->length = int32_t(size);
    // With size 0 the copy is skipped, so data may be null for commands without a body.
    if (size) std::memcpy(p->data, data, size);
    if (dev.configSet(p.get()) != 0) return -100;
    auto e = waitEvent(cmd, 25s);
    if (!e) return -101;
    if (eventData) *eventData = e->data;
    return e->result;
  }

  template <typename T>
  T readRecord(int cmd) {
    // The failed expectations do not stop the test; the caller then gets an all-zero record.
    std::vector<uint8_t> data;
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    EXPECT_EQ(read(cmd, &data), 0) << cmd;
    EXPECT_EQ(data.size(), sizeof r) << cmd;
    if (data.size() == sizeof r) std::memcpy(static_cast<void*>(&r), data.data(), sizeof r);
    return r;
  }

  qxsim::DeviceSimulator sim;
  EventLog events;
  SurveillanceDevice dev;
  std::string loginPassword;
};

}  // namespace
