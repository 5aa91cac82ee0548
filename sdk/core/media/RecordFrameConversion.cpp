/*
 * Describes an encoded frame for record listeners without copying its bytes. Each video frame
 * stores its time in the caller's running value and AAC frames read it back, so sound is stamped
 * with the latest picture's time and calls must follow stream order.
 */
#include "media/RecordFrameConversion.h"

#include "media/MediaFrame.h"

bool isVideoFrameType(uint64_t type) { return (type & MEDIA_FRAME_VIDEO) != 0 && type < MEDIA_FRAME_AUDIO; }

int32_t convertToRecordFrame(const MEDIA_FRAME& frame, MEDIA_FRAME_DESC* desc, uint64_t* lastVideoTime) {
  uint8_t* data = frame.data != nullptr ? *frame.data : nullptr;
  if (frame.type == MEDIA_FRAME_AAC) {
    desc->type = MEDIA_FRAME_AAC;
    desc->length = uint32_t(frame.length);
    desc->data = data;
    desc->timestamp = int64_t(*lastVideoTime);
    desc->audioRate = frame.aacSampleRateIndex;
    desc->aacProfile = uint8_t(frame.aacProfile);
    desc->channels = 1;
  } else if (isVideoFrameType(frame.type)) {
    desc->type = uint32_t(frame.type);
    desc->length = uint32_t(frame.length);
    desc->data = data;
    *lastVideoTime = frame.timestamp / 1000;
    // Microseconds become whole milliseconds: 1,040,000 gives 1040.
    desc->timestamp = int64_t(*lastVideoTime);
    // Other video frames leave these fields as the caller zeroed them.
    if (frame.type & MEDIA_FRAME_KEY) {
      desc->version = int32_t(frame.version);
      desc->width = frame.width;
      desc->height = frame.height;
      desc->frameRate = frame.frameRate;
      desc->hasAAC = frame.hasAAC;
      desc->audioRate = frame.aacSampleRateIndex;
      desc->aacProfile = uint8_t(frame.aacProfile);
    }
  }
  return 0;
}
