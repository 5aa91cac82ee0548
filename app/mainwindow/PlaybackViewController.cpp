#include "PlaybackViewController.h"

#include <QPalette>

PlaybackViewController::PlaybackViewController(QWidget* parent) : PageViewController(parent) {
  setObjectName("PlaybackView");
  // The playback grid, timeline and record search join this page later.
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(24, 28, 34));
  setPalette(p);
  setAutoFillBackground(true);
}
