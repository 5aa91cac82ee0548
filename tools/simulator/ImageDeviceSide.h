// The device's image and display settings for the channel settings device
// side: the legacy channel record (overlays, picture values, privacy masks),
// image processing, the monitor output and the camera mode, in both
// generations. Generation-2 documents are written the way a client writes
// them back, so a read followed by an unedited write leaves them as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/ChannelSettingsDeviceSide.h"

namespace qxsim {

struct ImageIds {
  static constexpr uint32_t kChannelReadV10 = 54, kChannelWriteV10 = 55;
  static constexpr uint32_t kIspReadV10 = 26, kIspWriteV10 = 25;
  static constexpr uint32_t kOutputReadV10 = 104, kOutputWriteV10 = 105;
  static constexpr uint32_t kOsdReadV20 = 44, kOsdWriteV20 = 45;
  static constexpr uint32_t kIspReadV20 = 26, kIspWriteV20 = 25, kFactoryReadV20 = 132;
  static constexpr uint32_t kShelterReadV20 = 52, kShelterWriteV20 = 53;
  static constexpr uint32_t kOutputReadV20 = 91, kOutputWriteV20 = 92;
  static constexpr uint32_t kCameraReadV20 = 206, kCameraWriteV20 = 207;
};

Bytes simChannelRecordV10(uint32_t channel);  // 8732 bytes
Bytes simIspRecordV10(uint32_t channel);      // 308 bytes
Bytes simOutputRecordV10();                   // 1260 bytes
std::string simOsdDocumentV20(uint32_t channel);
std::string simIspDocumentV20(uint32_t channel);
std::string simShelterDocumentV20(uint32_t channel);
std::string simOutputDocumentV20();
std::string simCameraDocumentV20(uint32_t channel);

std::vector<ChannelSetting> imageSettings();

}  // namespace qxsim
