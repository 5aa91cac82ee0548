#include "DeviceListController.h"

#include "QXChannel.h"
#include "QXDeviceManager.h"

DeviceListItem DeviceListItem::forDevice(const QXDevicePtr& device) {
  return device ? DeviceListItem{device->identify(), -1} : DeviceListItem{};
}

DeviceListItem DeviceListItem::forChannel(const QXChannelPtr& channel) {
  return channel ? DeviceListItem{channel->deviceId(), channel->index()} : DeviceListItem{};
}

QXDevicePtr DeviceListItem::device() const {
  return deviceId.isEmpty() ? nullptr : QXDeviceManager::sharedDeviceManager().deviceWithIdentify(deviceId);
}

QXChannelPtr DeviceListItem::channel() const {
  if (channelIndex < 0) return nullptr;
  const QXDevicePtr d = device();
  if (!d) return nullptr;
  return d->channelAt(channelIndex);
}

DeviceListController::DeviceListController(QWidget* parent) : QWidget(parent) {}
DeviceListController::~DeviceListController() = default;

void DeviceListController::setDataSource(DeviceListDatasource* dataSource) { dataSource_ = dataSource; }
void DeviceListController::setDelegate(DeviceListDelegate* delegate) { delegate_ = delegate; }
void DeviceListController::selectCellWithItem(const DeviceListItem&) {}
DeviceListItem DeviceListController::selectedItem() const { return {}; }
void DeviceListController::reloadData() {}
