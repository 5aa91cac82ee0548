// The encoded frame a record listener receives, shared by Player and Recorder.
#pragma once

#include <cstdint>

#include "SurveillanceSDK.h"

struct MEDIA_FRAME;

// Fills a zeroed desc from frame and returns 0. Video frames set lastVideoTime
// (ms); an AAC frame carries it as its own time. Frames that are neither
// video nor AAC leave desc empty (type 0).
int32_t convertToRecordFrame(const MEDIA_FRAME& frame, MEDIA_FRAME_DESC* desc, uint64_t* lastVideoTime);

// Video frame types 1, 3, 5 and 7.
bool isVideoFrameType(uint64_t type);
