#include "PlaybackTestSupport.h"

#include "QXDeviceManager.h"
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
  EXPECT_EQ(sim->start(), 0);
}

SimArchive::~SimArchive() {
  for (const auto& d : devices) {
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
  records->stopAll();
  sim->stop();
}

QXDevicePtr SimArchive::addDevice(const QString& name) {
  auto d = QXDevice::create();
  d->setName(name);
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::fromStdString(sim->portText()));
  d->setUser(QString::fromStdString(login.user));
  d->setPass(QString::fromStdString(login.password));
  QXDeviceManager::shared().addDevice(d);
  devices.push_back(d);
  return d;
}

}  // namespace previewtest
