// The disk list of the disk page: the device's list held to its 64 entries,
// the texts of its cells and the initialisation request.
//
// Thread use: any thread; no state.
#pragma once

#include <QString>
#include <vector>

#include "QXConfigRecords.h"

namespace hdddisks {

// The list as the page keeps it: iTotal held to 0..64, and a disk that is
// entirely free shows exactly its capacity (no megabytes beyond it).
tagQX_HDD_CFG normalised(const tagQX_HDD_CFG& device);
// "%d" of the number below 101, else "eSATA".
QString labelText(const tagQX_HDD& disk);
QString yesNo(bool value);
// "%d GB".
QString capacityText(const tagQX_HDD& disk);
// "%0.2f GB" with megabytes beyond the whole gigabytes, else "%d GB".
QString freeSpaceText(const tagQX_HDD& disk);
// The disks of the request: every disk (a camera) or the numbers of the
// chosen rows, in row order; rows outside the list are ignored.
tagQX_HDD_INIT_CFG initRecordForAll(const tagQX_HDD_CFG& list);
tagQX_HDD_INIT_CFG initRecordForRows(const tagQX_HDD_CFG& list, const std::vector<bool>& chosenRows);

}  // namespace hdddisks
