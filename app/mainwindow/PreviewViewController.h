#pragma once
// The live view page: the device list beside the grid of video cells.
//
// Thread use: GUI thread only.
#include "PageViewController.h"

class PreviewViewController : public PageViewController {
  Q_OBJECT
 public:
  explicit PreviewViewController(QWidget* parent = nullptr);
};
