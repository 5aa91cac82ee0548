// Shared pieces of the playback and download window tests: a simulated
// recorder on 127.0.0.1 with logins, heartbeats and stored recordings, and
// its devices added to the shared device manager.
#pragma once

#include <memory>
#include <vector>

#include "PreviewTestSupport.h"
#include "simulator/RecordDeviceSide.h"

namespace previewtest {

struct SimArchive {
  explicit SimArchive(std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o = {},
                      qxsim::LoginBehaviour behaviour = qxsim::LoginBehaviour::Generation1);
  ~SimArchive();
  // A device logging in to the simulator, added to the device manager and
  // closed with the archive.
  QXDevicePtr addDevice(const QString& name);

  std::unique_ptr<qxsim::DeviceSimulator> sim = std::make_unique<qxsim::DeviceSimulator>();
  qxsim::SimLoginDevice login;
  std::unique_ptr<qxsim::RecordDeviceSide> records;
  std::vector<QXDevicePtr> devices;
};

}  // namespace previewtest
