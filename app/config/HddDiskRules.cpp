/*
 * Bounds and formats a device's disk list and builds initialisation requests from it; the
 * functions keep no state and return new values, leaving their input untouched.
 */
#include "HddDiskRules.h"

#include <algorithm>

namespace hdddisks {

tagQX_HDD_CFG normalised(const tagQX_HDD_CFG& device) {
  tagQX_HDD_CFG out = device;
  // The clamp must precede the loop, which indexes hdd by iTotal; a negative count becomes 0 and
  // the loop does nothing.
  out.iTotal = std::clamp<int32_t>(device.iTotal, 0, QX_HDD_MAX);
  for (int32_t i = 0; i < out.iTotal; ++i)
    if (out.hdd[i].iRemainSizeG >= out.hdd[i].iCapacity) out.hdd[i].iRemainSizeM = 0;
  return out;
}

QString labelText(const tagQX_HDD& disk) {
  return disk.iNumber < 101 ? QString::number(disk.iNumber) : QStringLiteral("eSATA");
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

QString capacityText(const tagQX_HDD& disk) { return QStringLiteral("%1 GB").arg(disk.iCapacity); }

QString freeSpaceText(const tagQX_HDD& disk) {
  // 10 GB and 512 MB give 10 + 512/1024, shown as "10.50 GB".
  if (disk.iRemainSizeG >= 0 && disk.iRemainSizeM > 0) {
    const float gb = float(disk.iRemainSizeG) + float(disk.iRemainSizeM) / 1024.0f;
    return QString::asprintf("%0.2f GB", double(gb));
  }
  return QStringLiteral("%1 GB").arg(disk.iRemainSizeG);
}

tagQX_HDD_INIT_CFG initRecordForAll(const tagQX_HDD_CFG& list) {
  tagQX_HDD_INIT_CFG r{};
  const int32_t n = std::clamp<int32_t>(list.iTotal, 0, QX_HDD_MAX);
  for (int32_t i = 0; i < n; ++i) r.iInitId[i] = list.hdd[i].iNumber;
  r.iTotal = n;
  return r;
}

tagQX_HDD_INIT_CFG initRecordForRows(const tagQX_HDD_CFG& list, const std::vector<bool>& chosenRows) {
  tagQX_HDD_INIT_CFG r{};
  const int32_t n = std::clamp<int32_t>(list.iTotal, 0, QX_HDD_MAX);
  // iTotal serves as both write index and count, so choosing rows 0 and 2 fills slots 0 and 1.
  for (int32_t i = 0; i < n && size_t(i) < chosenRows.size(); ++i)
    if (chosenRows[size_t(i)]) r.iInitId[r.iTotal++] = list.hdd[i].iNumber;
  return r;
}

}  // namespace hdddisks
