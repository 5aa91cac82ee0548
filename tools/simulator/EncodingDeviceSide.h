// The device's encoding and recording settings for the channel settings
// device side: a channel's encoding, the encode profile list, the general
// recording settings and each channel's weekly schedule, in both generations.
// Generation-2 documents are written the way a client writes them back, so a
// read followed by an unedited write leaves them byte for byte as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/ChannelSettingsDeviceSide.h"

namespace qxsim {

// Message ids of the settings: {read, write} per generation (0: none).
struct EncodingIds {
  static constexpr uint32_t kEncReadV10 = 58, kEncWriteV10 = 59, kEncReadV20 = 56, kEncWriteV20 = 57;
  static constexpr uint32_t kProfilesV10 = 154, kProfilesV20 = 146;
  static constexpr uint32_t kGeneralReadV10 = 56, kGeneralWriteV10 = 57, kGeneralReadV20 = 54, kGeneralWriteV20 = 55;
  static constexpr uint32_t kScheduleReadV10 = 94, kScheduleWriteV10 = 95, kScheduleReadV20 = 81,
                            kScheduleWriteV20 = 82;
};

// Initial values.
Bytes simEncodingRecordV10(uint32_t channel);          // 96 bytes
std::string simEncodingDocumentV20(uint32_t channel);  // Compression
Bytes simProfileListV10();                             // 420 bytes per entry
std::string simProfileListDocumentV20();               // StreamInfoList
Bytes simRecordGeneralV10();                           // 24 bytes
std::string simRecordGeneralDocumentV20();             // RecordCfg
Bytes simScheduleRecordV10(uint32_t channel);          // 1356 bytes
std::string simScheduleDocumentV20(uint32_t channel);  // Record

std::vector<ChannelSetting> encodingSettings();

}  // namespace qxsim
