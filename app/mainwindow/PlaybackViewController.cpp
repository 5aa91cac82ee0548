#include "PlaybackViewController.h"

PlaybackViewController::PlaybackViewController(QWidget* parent) : PageViewController(parent) {
  setObjectName("PlaybackView");
}
