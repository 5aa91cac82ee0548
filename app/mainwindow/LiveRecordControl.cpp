#include "LiveRecordControl.h"

#include "QXChannel.h"

namespace LiveRecordControl {

bool available() { return false; }
bool isLiveRecording(const QXChannel&) { return false; }
bool start(QXChannel&) { return false; }
StopResult stop(QXChannel&) { return {}; }

}  // namespace LiveRecordControl
