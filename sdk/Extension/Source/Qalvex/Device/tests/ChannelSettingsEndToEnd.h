// The fixture of the per-channel settings end-to-end tests: the device
// object logged in to the simulated device in the generation of the test's
// parameter, whose channel settings side serves the settings the test names,
// with reads and writes of configuration records through it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "simulator/ChannelSettingsDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace std::chrono_literals;

// One setting read and written back unedited: its commands, the record's
// size, the device side's setting the write must give back in each
// generation (0: not in that generation), whether it belongs to a channel.
struct SettingRoundTrip {
  const char* name;
  int get, set;
  size_t size;
  uint32_t readV10, readV20;
  bool perChannel;
};

class ChannelSettingsEndToEnd : public ::testing::TestWithParam<int> {
 protected:
  // The settings the device side serves.
  virtual std::vector<qxsim::ChannelSetting> settings() const = 0;

  void SetUp() override {
    qxsim::SimLoginDevice login;
    login.behaviour = GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    side = std::make_unique<qxsim::ChannelSettingsDeviceSide>(sim, settings());
    ASSERT_EQ(sim.start(), 0);
    QalvexDeviceTiming t;
    t.lossIntervalMs = 120000;
    device = std::make_unique<QalvexDevice>(nullptr, t);
    DEVICE_OPEN_PARAM p{};
    std::strcpy(p.host, "127.0.0.1");
    std::strcpy(p.port, sim.portText().c_str());
    std::strcpy(p.user, login.user.c_str());
    std::strcpy(p.password, login.password.c_str());
    p.statusCallback = &EventLog::callback;
    p.statusContext = &events;
    ASSERT_EQ(device->deviceOpen(&p), 0);
    auto e = waitEvent(E_QX_CMD_LOGIN);
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->result, 0);
  }
  void TearDown() override {
    if (device) device->deviceClose();
    device.reset();
    sim.stop();
  }

  std::optional<EventLog::Event> waitEvent(int cmd, std::chrono::milliseconds limit = 5s) {
    return events.next(cmd, limit);
  }

  // Queues the command and waits for its event.
  std::optional<EventLog::Event> run(bool write, int cmd, const std::vector<uint8_t>& data, int channel) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = channel;
    p->length = int(data.size());
    if (!data.empty()) std::memcpy(p->data, data.data(), data.size());
    if ((write ? device->configWrite(p.get()) : device->configRead(p.get())) != 0) return std::nullopt;
    return waitEvent(cmd);
  }

  bool gen2() const { return GetParam() == 2; }

  // Reads the setting of `channel` (asked for as `requestChannel`), writes
  // it back unedited, and checks the device got exactly what it had sent.
  void expectUneditedRoundTrip(const SettingRoundTrip& c, int channel, int requestChannel) {
    const qxsim::Bytes before = gen2() ? qxsim::toBytes(side->documentV20(c.readV20, channel))
                                       : side->recordV10(c.readV10, channel);
    auto r = run(false, c.get, {}, requestChannel);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->result, 0);
    ASSERT_EQ(r->data.size(), c.size);
    const size_t writesBefore = side->writes().size();
    auto w = run(true, c.set, r->data, requestChannel);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->result, 0);
    auto writes = side->writes();
    ASSERT_EQ(writes.size(), writesBefore + 1);
    const qxsim::SimWrite& sent = writes.back();
    EXPECT_EQ(sent.channel, c.perChannel ? uint32_t(channel) : 0u);
    EXPECT_EQ(std::string(sent.body.begin(), sent.body.end()), std::string(before.begin(), before.end()));
  }

  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::ChannelSettingsDeviceSide> side;
  EventLog events;
  std::unique_ptr<QalvexDevice> device;
};

}  // namespace
