/*
 * Turns a scanned access-point list into a compact, sorted copy and judges signal levels and key
 * lengths. Each function works from its arguments alone.
 */
#include "WifiAccessPoints.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ConfigFieldText.h"

namespace wifiaccesspoints {

tagQX_SCAN_AP refreshedList(const tagQX_SCAN_AP& device) {
  tagQX_SCAN_AP out{};
  // The reported size is clamped before it bounds the loop; -1 gives no entries.
  const int32_t n = std::clamp<int32_t>(device.udidList.size, 0, QX_UDID_LIST_MAX);
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const tagQX_UDID& from = device.udidList.udids[i];
    const size_t len = strnlen(from.udid, 127);
    if (len == 0) continue;
    tagQX_UDID& to = out.udidList.udids[count++];
    std::memcpy(to.udid, from.udid, len);
    to.iSignal = from.iSignal;
  }
  out.udidList.size = count;
  // Neighbours swap only when the first is strictly weaker: a stable order.
  auto& u = out.udidList.udids;
  // Each pass sinks the weakest remaining entry: -60, -40, -50 becomes -40, -50, -60.
  for (int32_t pass = 0; pass + 1 < count; ++pass)
    for (int32_t j = 0; j + 1 < count - pass; ++j)
      if (u[j].iSignal < u[j + 1].iSignal) std::swap(u[j], u[j + 1]);
  return out;
}

QString signalImageName(int32_t signal) {
  if (signal <= 0 && signal >= -39) return QStringLiteral("wifi_signal_four.png");
  if (signal <= -40 && signal >= -49) return QStringLiteral("wifi_signal_three.png");
  if (signal <= -50 && signal >= -69) return QStringLiteral("wifi_signal_two.png");
  // Takes -70 and weaker, and also positive levels, which no range above covers.
  return QStringLiteral("wifi_signal_one.png");
}

bool keyLengthAccepted(const QString& key) {
  // Bytes count, so four two-byte characters reach the minimum.
  const int n = configtext::byteLength(key, configtext::Encoding::Gb18030);
  return n >= 8 && n <= 63;
}

}  // namespace wifiaccesspoints
