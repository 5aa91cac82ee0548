/*
 * Runs a simulated recorder for as long as the object lives, with its login, heartbeat and
 * recording handlers installed before the simulator starts.
 */
#include "PlaybackTestSupport.h"

#include "simulator/SessionDeviceSide.h"

namespace previewtest {

SimArchive::SimArchive(std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o,
                       qxsim::LoginBehaviour behaviour) {
  login.behaviour = behaviour;
  login.channels = 4;
  login.anyCredentials = true;
  qxsim::serveLogin(*sim, login);
  qxsim::answerHeartbeats(*sim);
  records = std::make_unique<qxsim::RecordDeviceSide>(*sim, std::move(catalogue), o);
  sim->onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  // ASSERT_EQ cannot be used in a constructor, so a failed start is recorded and the test runs on.
  EXPECT_EQ(sim->start(), 0);
}

SimArchive::~SimArchive() {
  // Devices close first, while the simulator still runs.
  closeDevices(devices);
  records->stopAll();
  sim->stop();
}

QXDevicePtr SimArchive::addDevice(const QString& name) {
  return addSimDevice(name, *sim, login, devices);
}

}  // namespace previewtest
