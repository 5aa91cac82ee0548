// The command cases of the image and display settings in both protocol
// generations: overlays (2001/2002), picture values (2003/2004), privacy
// masks (2011/2012), image processing (2013/2014, factory values 2130), the
// monitor output (2025/2026) and the camera mode (2149/2150).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/ImageParams.h"
#include "QXConfigRecords.h"
#include "Session/ConfigBuilders.h"
#include "Session/EncodingCommands.h"
#include "Session/QXResponsedProc.h"

namespace qx {

std::span<const ConfigWriteCase> imageWriteCases();
std::span<const EncodingReplyCase> imageReplyCases();

// The legacy channel record's answer (message 54) for the commands of this
// area: the gets converted, the two-step sets' fetch kept for their second
// step; any other command fails. The alarm area's case for message 54 hands
// these commands on to it once bindImageChannelRecordCases() ran.
ReplyEnd imageChannelRecordV10(ReplyContext& ctx);
void bindImageChannelRecordCases();

enum : size_t {
  kChannelRecordBytesV10 = 8732,
  kIspRecordV10 = 308,
  kOutputRecordV10 = 1260,
  kIspAdvancedMarker = 305419896,
  kIspAdvancedSwitchesMarker = 305419948,
};

// Legacy record -> configuration record.
void osdFromV10(const uint8_t* record, tagQX_OSD_CFG* out);
void videoColorFromV10(const uint8_t* record, tagQX_VIDEO_COLOR* out);
void coverFromV10(const uint8_t* record, tagQX_COVER_CFG* out);
void ispFromV10(const uint8_t* record, tagQX_ISP_CFG* out);
void outputFromV10(const uint8_t* record, tagQX_OUTPUT_CFG* out);

// Parameter records -> configuration record.
void osdFromV20(const OSD_CHANNEL_NAME_PARAM& name, const OSD_DATETIME_PARAM& date, tagQX_OSD_CFG* out);
void coverFromV20(const SHELTER_PARAM& p, tagQX_COVER_CFG* out);
// advanced: null when the reply has no InputAdvanceCfg.
void ispFromV20(const VIDEO_INPUT_PARAM& basic, const INPUT_ADVANCE_CFG_PARAM* advanced, tagQX_ISP_CFG* out);
void outputFromV20(const DISPLAY_OUTPUT_PARAM& p, tagQX_OUTPUT_CFG* out);

int encodeOsdV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeVideoColorV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeCoverV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeIspV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeOutputV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeOsdV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeVideoColorV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeCoverV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeIspV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeOutputV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeCameraV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
