/*
 * Checks the ordered list that holds data blocks by index, where indexes run on a ring of 65536
 * and 0 follows 65535. The tests first pin the ring comparison, then the insert rules that rest on
 * it, then lookup and removal. After each change they compare order, count and byte total, which
 * must stay in step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PPLA_BlockList.h"

using namespace ppla;

namespace {

std::vector<uint32_t> indexes(const BlockList& l) {
  std::vector<uint32_t> v;
  for (BlockNode* n = l.head(); n; n = n->next) v.push_back(n->Idx);
  return v;
}

void fill(BlockList& l, std::initializer_list<uint32_t> idx) {
  for (uint32_t i : idx) ASSERT_EQ(l.insert(newNode(i, 10)), 1) << i;
}

}  // namespace

TEST(PplaBlockList, RingDistanceAndSixteenBitOrder) {
  EXPECT_EQ(ringDistance(0, 65535, 65536), 1);
  EXPECT_EQ(ringDistance(65535, 0, 65536), -1);
  EXPECT_EQ(ringDistance(30000, 0, 65536), 30000);
  EXPECT_EQ(compare16(0, 65535), 1);
  EXPECT_EQ(compare16(65535, 0), -1);
  // Exactly half the ring apart, either side could be called newer; the larger number wins, so
  // swapping the arguments still flips the sign.
  EXPECT_EQ(compare16(32768, 0), 1);
  EXPECT_EQ(compare16(0, 32768), -1);
  EXPECT_EQ(compare16(7, 7), 0);
}

TEST(PplaBlockList, InsertRules) {
  BlockList l;
  fill(l, {65530, 65531, 65532, 65533, 65534, 65535});
  EXPECT_EQ(l.insert(newNode(0, 10)), 1);
  // 0 lands behind 65535, as the order follows the ring and not the plain number.
  EXPECT_EQ(l.tail()->Idx, 0u);

  BlockList one;
  fill(one, {0});
  // A third of 65536 is about 21845, so 30000 is refused and the list keeps its one block.
  EXPECT_EQ(one.insert(newNode(30000, 10)), -1);  // more than a third of the ring ahead
  EXPECT_EQ(one.count(), 1u);

  BlockList l2;
  fill(l2, {10, 20, 30, 40});
  EXPECT_EQ(l2.insert(newNode(20, 99)), 0);  // duplicate: freed, totals unchanged
  EXPECT_EQ(l2.count(), 4u);
  EXPECT_EQ(l2.bytes(), 40u);
  EXPECT_EQ(l2.insert(newNode(15, 10)), 1);  // walked from the head
  EXPECT_EQ(l2.insert(newNode(35, 10)), 1);  // walked from the tail
  EXPECT_EQ(l2.insert(newNode(5, 10)), 1);   // new head
  EXPECT_EQ(indexes(l2), (std::vector<uint32_t>{5, 10, 15, 20, 30, 35, 40}));
  EXPECT_EQ(l2.bytes(), 70u);
}

TEST(PplaBlockList, FindRemovePop) {
  BlockList l;
  fill(l, {1, 2, 4, 5, 9});
  int pos = -1;
  ASSERT_NE(l.find(4, &pos), nullptr);
  EXPECT_EQ(pos, 2);
  ASSERT_NE(l.find(9, &pos), nullptr);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(l.find(3), nullptr);  // a gap between two present indexes
  EXPECT_EQ(l.find(7), nullptr);
  EXPECT_EQ(l.find(0), nullptr);
  BlockNode* n = l.removeByIndex(4);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->next, nullptr);
  freeNode(n);
  EXPECT_EQ(indexes(l), (std::vector<uint32_t>{1, 2, 5, 9}));
  // pop takes a position, not an index: position 3 of 1, 2, 5, 9 is the block with index 9.
  freeNode(l.pop(3));
  EXPECT_EQ(l.tail()->Idx, 5u);
  EXPECT_EQ(l.at(1)->Idx, 2u);
  EXPECT_EQ(l.count(), 3u);
  EXPECT_EQ(l.bytes(), 30u);
  l.empty();
  EXPECT_EQ(l.pop(0), nullptr);
  EXPECT_EQ(l.count(), 0u);
}
