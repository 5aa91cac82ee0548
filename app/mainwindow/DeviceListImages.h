#pragma once
// The images of the device list and the LAN search list, drawn in code and
// looked up by their resource names ("device_list_channel_start.png", ...).
//
// Thread use: GUI thread only.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace DeviceListImages {

// A null pixmap for a name it does not know.
QPixmap pixmap(const QString& name);
QIcon icon(const QString& name);

}  // namespace DeviceListImages
