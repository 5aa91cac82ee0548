// The two texts that are looked up by key rather than shown as written:
// the name of a new device and the time format of a recording's times. A
// key the table lacks comes back as it is.
//
// Thread use: any thread (the table is constant).
#pragma once

#include <QString>

class QXLocalize {
 public:
  static QString QXLocalFormatString(const QString& key);

  static constexpr const char* kDefaultDeviceNameKey = "common_default_device_name";
  static constexpr const char* kPlaybackTimeFormatKey = "remote_playback_config_page_time_format";
};
