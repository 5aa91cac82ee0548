// Test support for the recording commands end to end: a simulated device of
// either generation that logs in, answers heartbeats and serves a catalogue
// of recordings; the public device object on it; clips made with ffmpeg with
// the frame digests of their source for comparison.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "QXRecordFiles.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/RecordDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "simulator/StreamClip.h"

namespace rectest {

using namespace std::chrono_literals;

template <class F>
bool waitFor(F f, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A scratch folder removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/qxrecXXXXXX";
    if (mkdtemp(t)) path = t;
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

inline std::string run(const std::string& cmd) { return qxsim::runCommand(cmd); }

using qxsim::videoFrameMd5;

// A recording made with ffmpeg: H.264 (key frame every `gop`) with AAC, in the
// device's frames, and its source file.
struct Clip {
  qxsim::LiveClip clip;
  std::string h264Path;
};

inline std::optional<Clip> makeClip(const TempDir& dir, double seconds, int gop, uint32_t w = 320, uint32_t h = 240,
                                    uint32_t fps = 25) {
  Clip c;
  c.h264Path = dir.file("src.h264");
  const std::string aac = dir.file("src.aac");
  if (!qxsim::makeH264Clip(c.h264Path, w, h, fps, seconds, gop) || !qxsim::makeAacClip(aac, 48000, 1, seconds))
    return std::nullopt;
  c.clip = qxsim::makeLiveClip(qxsim::readFileBytes(c.h264Path), qxsim::readFileBytes(aac), w, h, fps, 48000);
  return c;
}

inline qxsim::SimTime at(int hour, int minute, int second, int day = 1) {
  qxsim::SimTime t;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// count catalogue entries of channel 0 on 2026-12-01, one a minute from 00:00, names in order.
inline std::vector<qxsim::SimRecording> catalogueOf(int count) {
  std::vector<qxsim::SimRecording> out;
  for (int i = 0; i < count; ++i) {
    qxsim::SimRecording r;
    char name[32];
    std::snprintf(name, sizeof name, "ch00_20261201_%04d.264", i);
    r.name = name;
    r.start = at(i / 60, i % 60, 0);
    r.end = at(i / 60, i % 60, 30);
    r.deviceType = (i % 3 == 0) ? 8 : 2;
    r.stream.assign(size_t(100 + i), uint8_t(i));
    out.push_back(std::move(r));
  }
  return out;
}

class ServedRecordings {
 public:
  ~ServedRecordings() {
    if (records_) records_->stopAll();
    sim_.stop();
  }

  // 0 when the simulator listens.
  int start(int generation, std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions options = {}) {
    login_.behaviour = generation == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    qxsim::serveLogin(sim_, login_);
    qxsim::answerHeartbeats(sim_);
    records_ = std::make_unique<qxsim::RecordDeviceSide>(sim_, std::move(catalogue), options);
    QalvexComponentFactory::resetCreators();
    return sim_.start();
  }

  int32_t open(SurveillanceDevice& dev) {
    return dev.open(0, "127.0.0.1", sim_.portText().c_str(), login_.user.c_str(), login_.password.c_str(), 0,
                    &EventLog::callback, &events);
  }

  qxsim::RecordDeviceSide& records() { return *records_; }
  qxsim::DeviceSimulator& sim() { return sim_; }
  EventLog events;

 private:
  qxsim::DeviceSimulator sim_;
  qxsim::SimLoginDevice login_;
  std::unique_ptr<qxsim::RecordDeviceSide> records_;
};

// Closed at the end of its scope, so a failed assertion cannot leave its threads running.
class ClosingDevice : public SurveillanceDevice {
 public:
  ~ClosingDevice() override { close(); }
};

inline tagQX_TIME qxTime(const qxsim::SimTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

}  // namespace rectest
