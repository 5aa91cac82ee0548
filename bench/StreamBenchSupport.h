// Shared parts of the live-stream benchmarks: a 1080p clip made with ffmpeg,
// a simulator that serves it, and a logged-in device object reading it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Device/QalvexDevice.h"
#include "Protocol/QxCommand.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/StreamClip.h"

namespace streambench {

// A camera's stream of width x height at 25 fps and about `bitrate` (an
// ffmpeg rate such as "4M"), with sound when asked.
inline std::optional<qxsim::LiveClip> makeCameraClip(uint32_t width, uint32_t height, const char* bitrate,
                                                     double seconds, bool withAudio) {
  if (!qxsim::ffmpegAvailable()) return std::nullopt;
  char dir[] = "/tmp/streambenchXXXXXX";
  if (mkdtemp(dir) == nullptr) return std::nullopt;
  const std::string d = dir;
  const std::string rate = bitrate;
  // Noise keeps the encoder near the asked rate, as a camera's sensor does.
  bool ok = qxsim::makeH264Clip(d + "/v.h264", width, height, 25, seconds, 50,
                                "-vf noise=alls=12:allf=t -b:v " + rate + " -maxrate " + rate + " -bufsize " + rate);
  if (withAudio) ok = ok && qxsim::makeAacClip(d + "/a.aac", 48000, 2, seconds);
  auto v = qxsim::readFileBytes(d + "/v.h264");
  auto a = withAudio ? qxsim::readFileBytes(d + "/a.aac") : qxsim::ClipBytes{};
  std::system(("rm -rf '" + d + "'").c_str());
  if (!ok) return std::nullopt;
  return qxsim::makeLiveClip(v, a, width, height, 25, 48000);
}

// A main stream: 1080p at about 4 Mbit/s.
inline std::optional<qxsim::LiveClip> make1080pClip(double seconds, bool withAudio) {
  return makeCameraClip(1920, 1080, "4M", seconds, withAudio);
}

// One simulated camera and the device object logged in to it (generation 2).
struct Camera {
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  std::unique_ptr<QalvexDevice> device;
  std::atomic<int> loginResult{-1000};

  static void onEvent(void* ctx, DEVICE_STATUS_DESC ev) {
    if (ev.cmd == E_QX_CMD_LOGIN) static_cast<Camera*>(ctx)->loginResult.store(ev.result);
  }

  bool startServer(const qxsim::LiveClip& clip, qxsim::SimLiveOptions o) {
    qxsim::SimLoginDevice login;
    login.behaviour = qxsim::LoginBehaviour::Generation2;
    login.channels = 1;
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, clip, o);
    return sim.start() == 0;
  }
  bool connect() {
    device = std::make_unique<QalvexDevice>();
    DEVICE_OPEN_PARAM p{};
    std::strcpy(p.host, "127.0.0.1");
    std::strcpy(p.port, sim.portText().c_str());
    std::strcpy(p.user, "admin");
    std::strcpy(p.password, "secret");
    p.statusCallback = &Camera::onEvent;
    p.statusContext = this;
    if (device->deviceOpen(&p) != 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loginResult.load() == -1000 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loginResult.load() == 0;
  }
  bool openMain() {
    STREAM_REQUEST r{0, 0, 0, 0};
    return device->liveStreamOpen(&r) == 0 && device->liveStreamStart(0) == 0;
  }
  void close() {
    if (live) live->stopAll();
    if (device) {
      device->liveStreamStop(0);
      device->liveStreamClose(0);
      device->deviceClose();
    }
    device.reset();
    live.reset();
    sim.stop();
  }
};

}  // namespace streambench
