#pragma once
// What the model and window tests share about simulated devices and the LAN
// search: one responder on 127.0.0.1 for every search of the test program,
// and a simulated device that answers logins and heartbeats.

#include <QString>
#include <cstdint>

#include "simulator/DeviceSimulator.h"
#include "simulator/LanSearchResponder.h"
#include "simulator/LoginDeviceSide.h"

namespace testsupport {

// A UDP socket bound to a free port of 127.0.0.1 (its number in *port);
// -1 when none could be made. The caller closes it.
int loopbackUdpSocket(uint16_t* port);

// The responder every LAN search of this program talks to.
qxsim::LanSearchResponder& lanResponder();
// Starts the responder and points the SDK's search at it, bound to
// 127.0.0.1, so that no test ever probes a real network. False when the
// responder did not start.
bool useLoopbackLanSearch();

// One simulated device answering logins and heartbeats on 127.0.0.1.
struct SimDevice {
  explicit SimDevice(qxsim::SimLoginDevice login = {});
  ~SimDevice();
  qxsim::DeviceSimulator sim;
  qxsim::SimLoginDevice login;
  QString port() const { return QString::fromStdString(sim.portText()); }
};

}  // namespace testsupport
