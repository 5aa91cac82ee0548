// Small pieces the settings pages share: the channel selector's items, the
// camera test of a device type, and the channel of a page's index.
//
// Thread use: GUI thread, except channelOf (any thread).
#pragma once

#include <QString>

#include "QXDevice.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QWidget;

namespace ConfigPageSupport {

// "Channel%02ld" with index + 1, one item per channel; keeps the selection
// when it is still an item, else selects item 0 (none without channels).
void reloadChannelCombo(QComboBox* combo, int channelCount);

// Types 2, 4, 6 and 7 are cameras (without an information record: not).
bool isCameraType(int eType);

// The channel at index of the device, or null for a missing device or an
// index out of range.
QXChannelPtr channelOf(const QXDevicePtr& device, int index);

// A label + control row of a page's form.
QLabel* addRow(QGridLayout* grid, int row, const QString& label, QWidget* control);

}  // namespace ConfigPageSupport
