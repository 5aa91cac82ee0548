// The stream delegates a device object makes when a login reports its
// channels: live-view and local-record delegates that assemble frames in memory.
#pragma once

#include "Device/QalvexStreamSinks.h"

namespace qx {

class LiveSinkFactory : public QalvexSinkFactory {
 public:
  std::unique_ptr<QalvexLiveSink> makeLive(int channel, LiveSide side) override;
  // Playback and download write stream files.
  std::unique_ptr<QalvexFileSink> makePlayback(int channel) override;
  std::unique_ptr<QalvexFileSink> makeDownload() override;
};

// Shared by every device object that was given no other factory.
QalvexSinkFactory& defaultSinkFactory();

}  // namespace qx
