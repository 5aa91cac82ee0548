// The disk page's list: the device's count held to 64, the cell texts and
// the initialisation request.
#include <gtest/gtest.h>

#include "HddDiskRules.h"

namespace {

tagQX_HDD disk(int32_t number, int32_t capacity, int32_t freeG, int32_t freeM) {
  tagQX_HDD d{};
  d.iNumber = number;
  d.iCapacity = capacity;
  d.iRemainSizeG = freeG;
  d.iRemainSizeM = freeM;
  return d;
}

TEST(HddDiskRules, CellTexts) {
  EXPECT_EQ(hdddisks::labelText(disk(3, 0, 0, 0)), "3");
  EXPECT_EQ(hdddisks::labelText(disk(100, 0, 0, 0)), "100");
  // Number 101 gets a name; 100 is still shown as a plain number.
  EXPECT_EQ(hdddisks::labelText(disk(101, 0, 0, 0)), "eSATA");
  EXPECT_EQ(hdddisks::capacityText(disk(1, 1000, 0, 0)), "1000 GB");
  // Megabytes count only when the gigabyte part is 0: 512 / 1024 gives 0.50. Any other gigabyte
  // value, even -1, is shown as it is.
  EXPECT_EQ(hdddisks::freeSpaceText(disk(1, 1000, 0, 512)), "0.50 GB");
  EXPECT_EQ(hdddisks::freeSpaceText(disk(1, 1000, 3, 0)), "3 GB");
  EXPECT_EQ(hdddisks::freeSpaceText(disk(1, 1000, -1, 512)), "-1 GB");
  EXPECT_EQ(hdddisks::yesNo(true), "yes");
  EXPECT_EQ(hdddisks::yesNo(false), "no");
}

TEST(HddDiskRules, TheDeviceCountIsHeldToTheRecord) {
  tagQX_HDD_CFG list{};
  list.iTotal = 200;
  // Each disk reports 100 GB plus 200 MB free on a capacity of 100 GB, yet the text must still
  // read 100 GB.
  for (int i = 0; i < QX_HDD_MAX; ++i) list.hdd[i] = disk(i + 1, 100, 100, 200);
  const tagQX_HDD_CFG out = hdddisks::normalised(list);
  EXPECT_EQ(out.iTotal, 64);
  // An entirely free disk shows exactly its capacity.
  EXPECT_EQ(hdddisks::freeSpaceText(out.hdd[0]), "100 GB");
  EXPECT_EQ(hdddisks::initRecordForAll(list).iTotal, 64);
  // A negative count is held to 0, so neither function takes any disk from the list.
  list.iTotal = -5;
  EXPECT_EQ(hdddisks::normalised(list).iTotal, 0);
  EXPECT_EQ(hdddisks::initRecordForAll(list).iTotal, 0);
}

TEST(HddDiskRules, InitialisationTakesTheChosenRowsInOrder) {
  tagQX_HDD_CFG list{};
  list.iTotal = 3;
  list.hdd[0] = disk(1, 1, 0, 0);
  list.hdd[1] = disk(2, 1, 0, 0);
  list.hdd[2] = disk(101, 1, 0, 0);
  // The fourth flag has no disk behind it, since iTotal is 3, and must be ignored. The chosen
  // disks are packed without gaps and given by iNumber, not by row: 1 and 101.
  const tagQX_HDD_INIT_CFG r = hdddisks::initRecordForRows(list, {true, false, true, true});
  ASSERT_EQ(r.iTotal, 2);
  EXPECT_EQ(r.iInitId[0], 1);
  EXPECT_EQ(r.iInitId[1], 101);
  EXPECT_EQ(hdddisks::initRecordForRows(list, {false, false, false}).iTotal, 0);
}

}  // namespace
