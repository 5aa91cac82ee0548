#include "SurveillanceSDK.h"

#include <gtest/gtest.h>

extern "C" int qxSdkHeaderIsC(void);

namespace {

struct Layout {
  const char* name;
  size_t size;
  size_t expected;
};

// The sizes the application and the wire records rely on; a C build of the
// header sees the same layout.
TEST(SdkRecords, SizesMatchTheBoundary) {
  const Layout table[] = {
      {"DEVICE_STATUS_DESC", sizeof(DEVICE_STATUS_DESC), 32},
      {"MEDIA_FRAME_DESC", sizeof(MEDIA_FRAME_DESC), 56},
      {"DEVICE_LOCATION_DESC", sizeof(DEVICE_LOCATION_DESC), 684},
      {"CONFIG_PARAM", sizeof(CONFIG_PARAM), 50012},
      {"DEVICE_OPEN_PARAM", sizeof(DEVICE_OPEN_PARAM), 296},
      {"STREAM_REQUEST", sizeof(STREAM_REQUEST), 16},
      {"STREAM_OPEN_SPEC", sizeof(STREAM_OPEN_SPEC), 40},
      {"PLAYBACK_REQUEST", sizeof(PLAYBACK_REQUEST), 264},
      {"PLAYBACK_OPEN_SPEC", sizeof(PLAYBACK_OPEN_SPEC), 304},
      {"DOWNLOAD_REQUEST", sizeof(DOWNLOAD_REQUEST), 536},
      {"DOWNLOAD_OPEN_PARAM", sizeof(DOWNLOAD_OPEN_PARAM), 568},
      {"PTZ_CONTROL_PARAM", sizeof(PTZ_CONTROL_PARAM), 20},
      {"tagQX_TIME", sizeof(tagQX_TIME), 24},
  };
  for (const auto& row : table) EXPECT_EQ(row.size, row.expected) << row.name;
  EXPECT_EQ(qxSdkHeaderIsC(), 50012);
  // The login request is the head of the open record up to the second reserved word.
  EXPECT_EQ(offsetof(DEVICE_OPEN_PARAM, reserved2) + 4, QX_LOGIN_REQUEST_SIZE);
  // The live request starts right after the device handle.
  EXPECT_EQ(offsetof(STREAM_OPEN_SPEC, request), sizeof(void*));
  EXPECT_EQ(offsetof(PLAYBACK_OPEN_SPEC, request), sizeof(void*));
}

}  // namespace
