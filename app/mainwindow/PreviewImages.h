#pragma once
// The small images of the live view (cell bar, player bar, device list
// icons), drawn in code once and kept for the process, looked up by the
// names the windows use for them.
//
// Thread use: GUI thread only.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace PreviewImages {

// A picture for a known name; a neutral square for any other.
QPixmap pixmap(const QString& name);
QIcon icon(const QString& name, const QString& pressedName = {});

}  // namespace PreviewImages
