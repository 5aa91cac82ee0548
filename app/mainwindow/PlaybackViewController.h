#pragma once
// The playback page: the device list beside the playback grid, the timeline
// and the record search.
//
// Thread use: GUI thread only.
#include "PageViewController.h"

class PlaybackViewController : public PageViewController {
  Q_OBJECT
 public:
  explicit PlaybackViewController(QWidget* parent = nullptr);
};
