// The pictures of the main window's head bar, drawn in code and looked up by
// the names the window uses ("head_bar_bg.png", "head_bar_cpu_1", ...).
//
// Thread use: GUI thread.
#pragma once

#include <QPixmap>
#include <QString>

namespace MainWindowImages {

constexpr const char* kPreviewTab = "head_bar_preview.png";
constexpr const char* kPlaybackTab = "head_bar_playback.png";
constexpr const char* kConfigureLocal = "head_bar_config.png";

// A null pixmap for a name it does not know.
QPixmap image(const QString& name);

}  // namespace MainWindowImages
