/*
 * Converts frames for recording, carrying the video time between calls.
 */
#include "media/Recorder.h"

#include "media/RecordFrameConversion.h"

int32_t Recorder::convertMediaFrameToRecordFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) {
  return convertToRecordFrame(*frame, desc, &lastVideoTime_);
}
