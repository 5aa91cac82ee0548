// The access-point list of the Wi-Fi page and its other rules: the list
// rebuilt from the device's (empty names skipped, strongest first, equal
// strengths in the device's order), the signal image of a level and the
// length rule of the network key.
//
// Thread use: any thread; no state.
#pragma once

#include <QString>

#include "QXConfigRecords.h"

namespace wifiaccesspoints {

// The device's list, at most its first 128 and at most `size` entries,
// without empty names, each name within 127 bytes, sorted by signal.
tagQX_SCAN_AP refreshedList(const tagQX_SCAN_AP& device);
// The resource name of the signal image of a level.
QString signalImageName(int32_t signal);
// 8 to 63 bytes in GB18030.
bool keyLengthAccepted(const QString& key);

}  // namespace wifiaccesspoints
