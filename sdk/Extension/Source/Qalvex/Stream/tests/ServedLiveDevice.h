// Test support for end-to-end live tests: a clip made with ffmpeg, and a
// simulated device that logs in, answers heartbeats and serves that clip in a
// loop to whichever SurveillanceDevice opens it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "device/SurveillanceDevice.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/StreamClip.h"

namespace livetest {

// Two seconds of test pattern and tone, cut into the device's stream format.
inline std::optional<qxsim::LiveClip> makeClip(uint32_t width, uint32_t height, uint32_t frameRate,
                                               uint32_t sampleRate, uint32_t channels) {
  char dir[] = "/tmp/servedliveXXXXXX";
  if (mkdtemp(dir) == nullptr) return std::nullopt;
  const std::string d = dir;
  std::optional<qxsim::LiveClip> clip;
  if (qxsim::makeH264Clip(d + "/v.h264", width, height, frameRate, 2.0, 10) &&
      qxsim::makeAacClip(d + "/a.aac", sampleRate, channels, 2.0)) {
    clip = qxsim::makeLiveClip(qxsim::readFileBytes(d + "/v.h264"), qxsim::readFileBytes(d + "/a.aac"), width, height,
                               frameRate, sampleRate);
  }
  std::system(("rm -rf '" + d + "'").c_str());
  return clip;
}

class ServedLiveDevice {
 public:
  ~ServedLiveDevice() {
    if (live_) live_->stopAll();
    sim_.stop();
  }

  // 0 when the simulator listens.
  int start(qxsim::LoginBehaviour behaviour, qxsim::LiveClip clip) {
    login_.behaviour = behaviour;
    qxsim::serveLogin(sim_, login_);
    qxsim::answerHeartbeats(sim_);
    qxsim::SimLiveOptions o;
    o.loop = true;
    o.speed = 2;
    o.firstFrameDelayMs = 300;
    live_.emplace(sim_, std::move(clip), o);
    return sim_.start();
  }

  int32_t open(SurveillanceDevice& dev) {
    return dev.open(0, "127.0.0.1", sim_.portText().c_str(), login_.user.c_str(), login_.password.c_str(), 0, nullptr,
                    nullptr);
  }

  qxsim::LiveStreamDeviceSide& live() { return *live_; }
  // Every message the device received, for checking their order.
  std::vector<qxsim::SimMessage> received() const { return sim_.messages(); }

 private:
  qxsim::DeviceSimulator sim_;
  qxsim::SimLoginDevice login_;
  std::optional<qxsim::LiveStreamDeviceSide> live_;
};

}  // namespace livetest
