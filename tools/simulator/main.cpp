// qxsim: the device simulator as a program, for trying the client by hand.
// It logs in any user (or only --user/--password when given) as a device of
// the first generation, or with --gen2 of the XML generation, and answers
// the image, display, encoding, recording, alarm, IO and PTZ settings and PTZ
// commands, the system settings, disks, users and abilities, and the network,
// mail, FTP and Wi-Fi settings as a device does, and every other request with
// status 200 and an empty body. The legacy
// channel record (message 54) is the alarm side's.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/ChannelSettingsDeviceSide.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/EncodingDeviceSide.h"
#include "simulator/ImageDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

namespace {

void usage() { std::fprintf(stderr, "usage: qxsim [--port N] [--gen2] [--user U --password P]\n"); }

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
    } else {
      usage();
      return 2;
    }
  }
  if (port > 65535) {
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
  if (sim.start(uint16_t(port)) != 0) {
    std::fprintf(stderr, "qxsim: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("qxsim listening on 127.0.0.1:%u\n", unsigned(sim.port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  sim.stop();
  return 0;
}
