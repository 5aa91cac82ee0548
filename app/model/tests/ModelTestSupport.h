// Shared pieces of the model tests: the application object, a temporary
// data folder for the device file, a recorder of notifications, a captured
// log, and simulated devices on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "SecretStore.h"
#include "SimTestDevice.h"
#include "WaitFor.h"
#include "device/QalvexComponentFactory.h"
#include "log/QxLog.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LanSearchResponder.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace modeltest {

using namespace std::chrono_literals;

// Runs the main queue's posts until pred holds or the deadline passes.
inline bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  return testsupport::waitFor(pred, timeout);
}
inline void pumpMainQueue() { testsupport::pumpEvents(); }

// A completion event of a command, as the SDK reports it.
inline DEVICE_STATUS_DESC statusEvent(int32_t cmd, int32_t result, const void* data = nullptr, uint64_t length = 0,
                                      int32_t channel = -1) {
  DEVICE_STATUS_DESC e{};
  e.cmd = cmd;
  e.result = result;
  e.channel = channel;
  e.data = const_cast<void*>(data);
  e.length = length;
  return e;
}

// Counts notifications of some names; waits on a condition.
class NotificationLog {
 public:
  explicit NotificationLog(std::vector<QString> names, const void* sender = nullptr);
  int count(const QString& name) const;
  std::vector<Notification> all() const;
  // Waits until pred holds on the recorded list.
  bool waitFor(const std::function<bool(const std::vector<Notification>&)>& pred,
               std::chrono::milliseconds timeout = 10s) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Notification> seen_;
  std::vector<NotificationObservation> observations_;
};

// Status numbers a device went through, in order (from its signal).
class StatusTrail {
 public:
  explicit StatusTrail(QXDevice& device);
  ~StatusTrail() { QObject::disconnect(connection_); }
  std::vector<int> trail() const;
  bool waitForStatus(int status, std::chrono::milliseconds timeout = 15s) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> trail_;
  QMetaObject::Connection connection_;
};

// Everything the model and the SDK log while it lives.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  std::string text() const;

 private:
  static void qtHandler(QtMsgType, const QMessageLogContext&, const QString& msg);
};

// A fresh manager state over a temporary data folder, the real secret store.
class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Closes and forgets every registered device.
  void closeAllDevices();
  QString folder() const { return dir_.path(); }

  QTemporaryDir dir_;
};

using testsupport::SimDevice;

// A device of the model pointing at a simulator by address.
QXDevicePtr deviceFor(const SimDevice& sim, const QString& password);

// Makes the SDK's devices notice a lost connection after lossMs of silence
// (0: the SDK's own interval) and wait briefly for a logout to leave.
void useShortLossInterval(int64_t lossMs);

// The process's one LAN search talks to this responder on 127.0.0.1.
using testsupport::lanResponder;

}  // namespace modeltest
