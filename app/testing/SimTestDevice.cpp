/*
 * Keeps the tests' LAN search on the loopback address and runs simulated devices. The search and
 * the shared responder are each told the other's port, so the responder starts before the default
 * settings are made from its port.
 */
#include "SimTestDevice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Device/QalvexDeviceSearch.h"
#include "simulator/SessionDeviceSide.h"

namespace testsupport {

int loopbackUdpSocket(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left 0, so the kernel picks a free one and getsockname reads it back.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

qxsim::LanSearchResponder& lanResponder() {
  static auto* r = new qxsim::LanSearchResponder;  // for the whole run
  return *r;
}

bool useLoopbackLanSearch() {
  uint16_t listenPort = 0;
  const int fd = loopbackUdpSocket(&listenPort);
  if (fd < 0) return false;
  ::close(fd);  // the search binds it
  if (lanResponder().start(listenPort) != 0) return false;
  LanSearchSettings s;
  s.bindAddress = "127.0.0.1";
  s.listenPort = listenPort;
  s.probeAddress = "127.0.0.1";
  s.probePort = lanResponder().port();
  QalvexDeviceSearch::setDefaultSettings(s);
  return true;
}

SimDevice::SimDevice(qxsim::SimLoginDevice l) : login(std::move(l)) {
  // The handlers are in place before start, so no connection meets a device without them.
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  EXPECT_EQ(sim.start(), 0);
}

// Stops the simulator while login still exists; as the later member, login is destroyed before
// sim.
SimDevice::~SimDevice() { sim.stop(); }

}  // namespace testsupport
