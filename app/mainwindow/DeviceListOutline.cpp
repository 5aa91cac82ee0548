/*
 * Answers the device list's questions about its tree from the live state of the device manager. A
 * null item stands for the root, whose children are the sorted devices; a device has children only
 * while it is logged in, and a channel has none. Nothing is stored here, so answers can differ
 * from one reload to the next.
 */
#include "DeviceListOutline.h"

#include "QXChannel.h"
#include "QXDeviceManager.h"

namespace DeviceListOutline {

int numberOfChildrenOfItem(const DeviceListItem& item) {
  if (item.isNull()) return int(QXDeviceManager::sharedDeviceManager().sortedDevices()->size());
  if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    return d && d->deviceStatus() == QXDeviceStatusOpenSuccess ? d->channelCount() : 0;
  }
  return 0;
}

DeviceListItem childOfItem(int index, const DeviceListItem& item) {
  if (item.isNull()) {
    // The manager's shared list: asked once per row, sorted once per change.
    const auto all = QXDeviceManager::sharedDeviceManager().sortedDevices();
    if (index < 0 || index >= int(all->size())) return {};
    return DeviceListItem::forDevice((*all)[size_t(index)]);
  }
  if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    // The same login test as in numberOfChildrenOfItem(), so count and children agree; an index
    // out of range gives a null item.
    if (!d || d->deviceStatus() != QXDeviceStatusOpenSuccess || index < 0 || index >= d->channelCount()) return {};
    return DeviceListItem::forChannel(d->channelAt(index));
  }
  return {};
}

QString titleForItem(const DeviceListItem& item) {
  if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    return d ? d->name() : QString();
  }
  // Channel numbers shown start at 1 and have at least two digits: index 0 reads "CH01", index 11
  // "CH12".
  if (item.isChannel() && item.channel()) return QString::asprintf("CH%02d", item.channelIndex + 1);
  return QString();
}

QString subTitleForItem(const DeviceListItem& item) {
  const QXDevicePtr d = item.isDevice() ? item.device() : nullptr;
  if (!d) return QString();
  // States without a case, and items that are not devices, get an empty subtitle.
  switch (d->deviceStatus()) {
    case 1:
      return QStringLiteral("Login...");
    case 2:
      return QStringLiteral("Login successed");
    case 3:
      return QStringLiteral("Login failed");
    case 4:
      return QStringLiteral("Username or password error");
    case 6:
    case 7:
      return QStringLiteral("Closed");
    default:
      return QString();
  }
}

}  // namespace DeviceListOutline
