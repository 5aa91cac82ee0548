// The ordered block lists of a DRW channel: blocks kept in ring order of
// their 16-bit index. No locking here; users hold the library mutex.
#pragma once

#include <cstdint>

namespace ppla {

struct BlockNode {
  uint32_t Idx = 0;
  uint32_t Size = 0;
  uint8_t* DataBuf = nullptr;
  BlockNode* next = nullptr;
  BlockNode* prev = nullptr;
};

// A zero-filled block of size bytes; null when memory runs out.
BlockNode* newNode(uint32_t index, uint32_t size);
void freeNode(BlockNode* node);

// Ring distance of a from b: positive when a lies after b.
int32_t ringDistance(uint32_t a, uint32_t b, uint32_t ringSize);
// Sixteen-bit order of single indexes: 0, +1 (a after b), -1.
int compare16(uint16_t a, uint16_t b);

// Owns its nodes; a node taken out belongs to the caller.
class BlockList {
 public:
  explicit BlockList(uint32_t maxI = 65536) : maxI_(maxI) {}
  ~BlockList() { empty(); }
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;

  void init(uint32_t maxI);
  // 1 inserted, 0 duplicate, -1 outside the window; on 0 and -1 the node is freed.
  int insert(BlockNode* node);
  BlockNode* find(uint32_t index, int* position = nullptr) const;
  BlockNode* removeByIndex(uint32_t index);
  BlockNode* pop(uint32_t position);
  BlockNode* at(int position) const;
  void empty();
  void dump(int mode) const;

  BlockNode* head() const { return head_; }
  BlockNode* tail() const { return tail_; }
  uint32_t count() const { return count_; }
  uint32_t bytes() const { return bytes_; }
  uint32_t maxI() const { return maxI_; }

 private:
  void unlink(BlockNode* n);
  void linkBefore(BlockNode* node, BlockNode* at);
  void linkAfter(BlockNode* node, BlockNode* at);
  BlockNode* head_ = nullptr;
  BlockNode* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t bytes_ = 0;
  uint32_t maxI_;
};

}  // namespace ppla
