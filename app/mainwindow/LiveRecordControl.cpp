/*
 * Passes the calls on to the channel and turns the end of a recording into a result with one path
 * or none.
 */
#include "LiveRecordControl.h"

#include "QXChannel.h"
#include "QXChannelRecorder.h"

namespace LiveRecordControl {

bool available() { return true; }
bool isLiveRecording(const QXChannel& channel) { return channel.isLiveRecording(); }
bool start(QXChannel& channel) { return channel.startLiveRecord(); }

StopResult stop(QXChannel& channel) {
  StopResult r;
  const QString path = channel.stopLiveRecord();
  if (!path.isEmpty()) {
    r.path = path;
    return r;
  }
  // Asked after the stop, when no filed path came back.
  const QString left = channel.recorder().unfiledPath(QXChannelRecorder::Live);
  if (!left.isEmpty()) r.leftAt = left;
  return r;
}

}  // namespace LiveRecordControl
