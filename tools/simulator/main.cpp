// qxsim: the device simulator as a program, for trying the client by hand.
// It logs in any user (or only --user/--password when given) as a device of
// the first generation, or with --gen2 of the XML generation, and answers
// the image, display, encoding, recording, alarm, IO and PTZ settings and PTZ
// commands, the system settings, disks, users and abilities, and the network,
// mail, FTP and Wi-Fi settings as a device does, and every other request with
// status 200 and an empty body. The legacy channel record (message 54) is the
// alarm side's. With --live-h264 it streams that clip, looped, on every
// channel asked for live view.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/ChannelSettingsDeviceSide.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/EncodingDeviceSide.h"
#include "simulator/ImageDeviceSide.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/StreamClip.h"
#include "simulator/SystemDeviceSide.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: qxsim [--port N] [--gen2] [--user U --password P] [--channels N]\n"
               "             [--live-h264 FILE --live-size WxH [--live-aac FILE] [--fps N] [--sample-rate N]]\n");
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by sigwait below; blocked before any thread
  // starts, so every thread inherits the mask and none is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  unsigned port = 0;
  bool gen2 = false;
  std::string liveH264, liveAac;
  unsigned width = 0, height = 0, fps = 25, sampleRate = 16000;
  qxsim::SimLoginDevice device;
  device.anyCredentials = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      device.user = argv[++i];
      device.anyCredentials = false;
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      device.password = argv[++i];
      device.anyCredentials = false;
    } else if (std::strcmp(argv[i], "--gen2") == 0) {
      gen2 = true;
    } else if (std::strcmp(argv[i], "--channels") == 0 && i + 1 < argc) {
      device.channels = int(std::strtol(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--live-h264") == 0 && i + 1 < argc) {
      liveH264 = argv[++i];
    } else if (std::strcmp(argv[i], "--live-aac") == 0 && i + 1 < argc) {
      liveAac = argv[++i];
    } else if (std::strcmp(argv[i], "--live-size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2) width = height = 0;
    } else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) {
      fps = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--sample-rate") == 0 && i + 1 < argc) {
      sampleRate = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else {
      usage();
      return 2;
    }
  }
  if (port > 65535 || device.channels < 1 || device.channels > 32 ||
      (!liveH264.empty() && (width == 0 || height == 0 || fps == 0 || fps > 60 || sampleRate == 0))) {
    usage();
    return 2;
  }

  qxsim::DeviceSimulator sim;
  sim.onUnhandled([](qxsim::SimConnection& conn, const qxsim::SimMessage& msg) {
    std::printf("conn %llu gen %d msgId %u bodyLen %u handle 0x%08x class 0x%08x\n",
                static_cast<unsigned long long>(msg.connection), msg.generation, msg.header.msgId,
                msg.header.bodyLen, msg.header.msgHandle, msg.header.rspCode);
    std::fflush(stdout);
    conn.reply(msg, QX_STATUS_DONE);
  });
  device.behaviour = gen2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
  qxsim::serveLogin(sim, device);
  qxsim::ChannelSettingsDeviceSide encoding(sim, qxsim::encodingSettings());
  qxsim::ChannelSettingsDeviceSide image(sim, qxsim::imageSettings());
  qxsim::AlarmPtzDeviceSide alarmPtz(sim);
  qxsim::SystemDeviceSide system(sim);
  qxsim::NetworkDeviceSide network(sim);
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  if (!liveH264.empty()) {
    const qxsim::ClipBytes h264 = qxsim::readFileBytes(liveH264);
    const qxsim::ClipBytes aac = liveAac.empty() ? qxsim::ClipBytes{} : qxsim::readFileBytes(liveAac);
    if (h264.empty()) {
      std::fprintf(stderr, "qxsim: cannot read %s\n", liveH264.c_str());
      return 1;
    }
    qxsim::SimLiveOptions options;
    options.loop = true;
    qxsim::LiveClip clip = qxsim::makeLiveClip(h264, aac, width, height, fps, sampleRate);
    live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, std::move(clip), options);
  }
  if (sim.start(uint16_t(port)) != 0) {
    std::fprintf(stderr, "qxsim: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("qxsim listening on 127.0.0.1:%u\n", unsigned(sim.port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  if (live) live->stopAll();
  sim.stop();
  return 0;
}
