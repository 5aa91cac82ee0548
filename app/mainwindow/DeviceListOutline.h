#pragma once
// The outline both pages give their device list: every device in the
// manager's stored order and, under a device that is logged in, its channels
// in channel order; a device titled by its name and its login state, a
// channel by "CH%02d".
//
// Thread use: GUI thread only.
#include <QString>

#include "DeviceListController.h"

namespace DeviceListOutline {

int numberOfChildrenOfItem(const DeviceListItem& item);
DeviceListItem childOfItem(int index, const DeviceListItem& item);
QString titleForItem(const DeviceListItem& item);
QString subTitleForItem(const DeviceListItem& item);

}  // namespace DeviceListOutline
