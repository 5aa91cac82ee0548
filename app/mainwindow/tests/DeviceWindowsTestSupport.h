#pragma once
// Shared pieces of the device list, dialog and search list tests: the LAN
// search pointed at a responder on 127.0.0.1 (for the whole test program,
// so no test ever probes a real network), a fresh device manager over a
// temporary folder, simulated devices that log in, event pumping, captured
// log lines and screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "QXDevice.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LanSearchResponder.h"
#include "simulator/LoginDeviceSide.h"

namespace windowtest {

using namespace std::chrono_literals;

// The responder every LAN search of this program talks to.
qxsim::LanSearchResponder& lanResponder();

// Runs the event loop until pred holds or the time is over.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s);
void pumpEvents();

// Saves the widget's picture as <name>.png into $TESSARIN_SCREENSHOTS (or
// the temporary folder) and returns the path.
QString saveScreenshot(QWidget& widget, const QString& name);

// Every line the model (Qt logging) and the SDK write while it lives.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  std::string text() const;
};

// A device manager with no devices over a temporary folder; devices made by
// the test are closed and forgotten afterwards.
class DeviceManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString folder() const { return dir_.path(); }
  // A device registered with the manager (nothing is logged in).
  QXDevicePtr addDevice(const QString& name, int connectType, const QString& host, const QString& port,
                        const QString& uid = {}, const QString& mac = {});

  QTemporaryDir dir_;
};

// One simulated device answering logins and heartbeats on 127.0.0.1.
struct SimDevice {
  explicit SimDevice(qxsim::SimLoginDevice login = {});
  ~SimDevice();
  qxsim::DeviceSimulator sim;
  qxsim::SimLoginDevice login;
  QString port() const { return QString::fromStdString(sim.portText()); }
};

// Registers a device for the simulator by address and logs it in; null
// when the login did not reach status 2.
QXDevicePtr loggedInDevice(const SimDevice& sim, const QString& name);
// Closes it and waits for the close.
void closeDevice(const QXDevicePtr& device);

}  // namespace windowtest
