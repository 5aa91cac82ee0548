#pragma once
// The manual recording of a live stream, as the live view's Record command
// reaches it: the one place that starts and stops the channel's live
// recording, and that tells where a file stays when it could not be filed.
//
// Thread use: GUI thread only.
#include <QString>

#include <optional>

class QXChannel;

namespace LiveRecordControl {

bool available();
// The channel is being recorded by hand (drives the cell's indication).
bool isLiveRecording(const QXChannel& channel);
// False when recording is not available or the model refused (the live
// stream is not open).
bool start(QXChannel& channel);
// The finished file's path; nothing when nothing was recorded.
struct StopResult {
  std::optional<QString> path;
  // Set when the file could not be moved: where it stays.
  std::optional<QString> leftAt;
};
StopResult stop(QXChannel& channel);

}  // namespace LiveRecordControl
