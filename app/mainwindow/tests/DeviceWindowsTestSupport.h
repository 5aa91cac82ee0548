#pragma once
// Shared pieces of the device list, dialog and search list tests: the LAN
// search pointed at a responder on 127.0.0.1 (for the whole test program,
// so no test ever probes a real network), a fresh device manager over a
// temporary folder, simulated devices that log in, event pumping, captured
// log lines and screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "DeviceListController.h"
#include "DeviceListEntity.h"
#include "DeviceListImages.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "SimTestDevice.h"
#include "WaitFor.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LanSearchResponder.h"
#include "simulator/LoginDeviceSide.h"

namespace windowtest {

using namespace std::chrono_literals;

// The responder every LAN search of this program talks to.
using testsupport::lanResponder;

// Runs the event loop until pred holds or the time is over.
inline bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5s) {
  return testsupport::waitFor(pred, timeout);
}
using testsupport::pumpEvents;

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

// Empties the device manager, points its device file at folder and makes
// the SDK's closes quick (a logout answer is awaited 200 ms, not 4 s).
void useEmptyDeviceManager(const QString& folder);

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

using testsupport::SimDevice;

// Registers a device for the simulator by address and logs it in; null
// when the login did not reach status 2.
QXDevicePtr loggedInDevice(const SimDevice& sim, const QString& name);
// Closes it and waits for the close.
void closeDevice(const QXDevicePtr& device);

// What the live view and the playback view do, in small: the manager's
// devices in order, under an open device its channels.
class ManagerListSource : public DeviceListDatasource {
 public:
  bool deviceListControllerCanReloadData(DeviceListController*) override { return canReload; }
  int numberOfChildrenOfItem(DeviceListController*, const DeviceListItem& item) override {
    ++childQueries;
    if (item.isNull()) return int(QXDeviceManager::shared().allDevices().size());
    const QXDevicePtr d = item.device();
    return item.isDevice() && d ? d->channelCount() : 0;
  }
  DeviceListItem childOfItem(DeviceListController*, int index, const DeviceListItem& item) override {
    if (item.isNull()) {
      const auto all = QXDeviceManager::shared().allDevices();
      return size_t(index) < all.size() ? DeviceListItem::forDevice(all[size_t(index)]) : DeviceListItem{};
    }
    return DeviceListItem{item.deviceId, index};
  }
  QString titleForItem(DeviceListController*, const DeviceListItem& item) override {
    if (item.isChannel()) return QString::asprintf("CH%02d", item.channelIndex + 1);
    const QXDevicePtr d = item.device();
    return d ? d->name() + suffix : QString();
  }
  QString subTitleForItem(DeviceListController*, const DeviceListItem& item) override {
    const QXDevicePtr d = item.device();
    return d && d->deviceStatus() == QXDeviceStatusOpenSuccess ? QStringLiteral("Online") : QStringLiteral("Offline");
  }
  QIcon imageForItem(DeviceListController*, const DeviceListItem& item) override {
    return DeviceListImages::icon(item.isChannel() ? "list_camera.png" : "list_device.png");
  }
  QVariantList entityForItem(DeviceListController*, const DeviceListItem& item) override {
    entityAsked.push_back(item);
    QVariantList refs;
    if (item.isChannel()) return {DeviceListEntity::channelReference(item.deviceId, item.channelIndex)};
    const QXDevicePtr d = item.device();
    if (!d || d->deviceStatus() != QXDeviceStatusOpenSuccess) return {};
    for (int i = 0; i < d->channelCount(); ++i) refs.append(DeviceListEntity::channelReference(item.deviceId, i));
    return refs;
  }
  std::unique_ptr<QMenu> menuForItem(DeviceListController*, const DeviceListItem& item) override {
    menuAsked.push_back(item);
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("Delete"));
    return menu;
  }

  bool canReload = true;
  QString suffix;
  int childQueries = 0;
  std::vector<DeviceListItem> entityAsked, menuAsked;
};

}  // namespace windowtest
