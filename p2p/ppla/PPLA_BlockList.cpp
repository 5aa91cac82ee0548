/*
 * Keeps data blocks in a doubly linked list sorted by their place on a ring of indexes, so the
 * order holds when the index wraps to 0. Inserting and finding both measure the ring distance to
 * head and tail and then walk from the nearer end. A node handed to insert belongs to the list
 * even when it is refused, because it is freed then; one taken out by pop or removeByIndex must be
 * freed by the caller. Count and byte total change with each link and unlink.
 */
#include "PPLA_BlockList.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace ppla {

BlockNode* newNode(uint32_t index, uint32_t size) {
  BlockNode* n = new (std::nothrow) BlockNode;
  if (!n) return nullptr;
  // A size of 0 still allocates one byte.
  n->DataBuf = new (std::nothrow) uint8_t[size ? size : 1];
  if (!n->DataBuf) {
    delete n;
    return nullptr;
  }
  memset(n->DataBuf, 0, size ? size : 1);
  n->Idx = index;
  n->Size = size;
  return n;
}

void freeNode(BlockNode* node) {
  if (!node) return;
  delete[] node->DataBuf;
  delete node;
}

// Takes the shorter way round the ring. With m 65536, index 2 lies 4 after 65534, and 65534 gives
// -4 from 2. The 64-bit values keep the sums from wrapping.
int32_t ringDistance(uint32_t a, uint32_t b, uint32_t m) {
  const int64_t A = a, B = b, M = m, H = m / 2;
  if (A <= B) return int32_t(B - A > H ? A + M - B : A - B);
  return int32_t(A - B > H ? -(M - A + B) : A - B);
}

int compare16(uint16_t a, uint16_t b) {
  if (a == b) return 0;
  const uint16_t d = uint16_t(a - b);
  if (d >= 1 && d <= 32767) return 1;
  if (d >= 32769) return -1;
  // Reached only at a difference of exactly 32768, where neither way is shorter; the larger number
  // then counts as later.
  return a > b ? 1 : -1;
}

void BlockList::init(uint32_t maxI) {
  // Emptied first, because nodes sorted for one ring size may be out of order in another.
  empty();
  maxI_ = maxI;
}

void BlockList::linkBefore(BlockNode* node, BlockNode* at) {
  node->next = at;
  node->prev = at->prev;
  if (at->prev) at->prev->next = node;
  else head_ = node;
  at->prev = node;
}

void BlockList::linkAfter(BlockNode* node, BlockNode* at) {
  node->prev = at;
  node->next = at->next;
  if (at->next) at->next->prev = node;
  else tail_ = node;
  at->next = node;
}

int BlockList::insert(BlockNode* node) {
  if (!node) return -1;
  node->next = node->prev = nullptr;
  if (!head_) {
    head_ = tail_ = node;
    count_ = 1;
    bytes_ += node->Size;
    return 1;
  }
  const int32_t T = int32_t(maxI_ / 3);
  const int32_t dh = ringDistance(node->Idx, head_->Idx, maxI_);
  const int32_t dt = ringDistance(node->Idx, tail_->Idx, maxI_);
  // Keeps the list within a third of the ring, so distances stay unambiguous. For 65536 the limit
  // is 21845 past the head or before the tail.
  if (dh > T || dt < -T) {
    freeNode(node);
    return -1;
  }
  if (dh == 0 || dt == 0) {
    freeNode(node);
    return 0;
  }
  if (dh < 0) {
    linkBefore(node, head_);
  } else if (dt > 0) {
    // dh is the way from the head and dt the negative way to the tail. With head 10 and tail 20,
    // index 12 gives 2 - 8 = -6 and walks from the head; 18 gives 6 and walks from the tail.
    linkAfter(node, tail_);
  } else if (dh + dt < 1) {
    BlockNode* n = head_->next;
    for (; n; n = n->next) {
      const int32_t e = ringDistance(node->Idx, n->Idx, maxI_);
      if (e == 0) {
        freeNode(node);
        return 0;
      }
      if (e < 0) {
        linkBefore(node, n);
        break;
      }
    }
    if (!n) linkAfter(node, tail_);  // not reached for a consistent list
  } else {
    BlockNode* n = tail_->prev;
    for (; n; n = n->prev) {
      const int32_t e = ringDistance(node->Idx, n->Idx, maxI_);
      if (e == 0) {
        freeNode(node);
        return 0;
      }
      if (e > 0) {
        linkAfter(node, n);
        break;
      }
    }
    if (!n) linkBefore(node, head_);
  }
  ++count_;
  bytes_ += node->Size;
  return 1;
}

// Writes *position only when the index is found, and stops as soon as the walk has passed its
// place.
BlockNode* BlockList::find(uint32_t index, int* position) const {
  if (!head_) return nullptr;
  const int32_t dh = ringDistance(index, head_->Idx, maxI_);
  const int32_t dt = ringDistance(index, tail_->Idx, maxI_);
  if (dh < 0 || dt > 0) return nullptr;
  if (dt == 0) {
    if (position) *position = int(count_) - 1;
    return tail_;
  }
  if (dh == 0) {
    if (position) *position = 0;
    return head_;
  }
  if (dh + dt < 1) {
    int pos = 1;
    for (BlockNode* n = head_->next; n; n = n->next, ++pos) {
      const int32_t e = ringDistance(index, n->Idx, maxI_);
      if (e == 0) {
        if (position) *position = pos;
        return n;
      }
      if (e < 0) return nullptr;
    }
  } else {
    int pos = int(count_) - 2;
    for (BlockNode* n = tail_->prev; n; n = n->prev, --pos) {
      const int32_t e = ringDistance(index, n->Idx, maxI_);
      if (e == 0) {
        if (position) *position = pos;
        return n;
      }
      if (e > 0) return nullptr;
    }
  }
  return nullptr;
}

// Does not free the node. Its Size must be the same as at insertion, or the byte total drifts.
void BlockList::unlink(BlockNode* n) {
  if (n->prev) n->prev->next = n->next;
  else head_ = n->next;
  if (n->next) n->next->prev = n->prev;
  else tail_ = n->prev;
  n->next = n->prev = nullptr;
  --count_;
  bytes_ -= n->Size;
}

BlockNode* BlockList::removeByIndex(uint32_t index) {
  BlockNode* n = find(index);
  if (n) unlink(n);
  return n;
}

BlockNode* BlockList::pop(uint32_t position) {
  if (position >= count_) return nullptr;
  BlockNode* n = head_;
  for (uint32_t i = 0; i < position && n; ++i) n = n->next;
  if (n) unlink(n);
  return n;
}

// The node stays in the list, so the caller must not free it. A negative position gives the head,
// one past the end gives null.
BlockNode* BlockList::at(int position) const {
  BlockNode* n = head_;
  for (int i = 0; i < position && n; ++i) n = n->next;
  return n;
}

void BlockList::empty() {
  while (head_) freeNode(pop(0));
  count_ = bytes_ = 0;
}

// Mode 1 adds the two ends, mode 2 up to 200 nodes; addresses are printed cut to the width of
// unsigned.
void BlockList::dump(int mode) const {
  printf("Total num = %d, Total Size=%d, Max_I=%d\n", int(count_), int(bytes_), int(maxI_));
  if (mode == 1 && head_) {
    printf("Head: Idx=%06d, DataBuf=0x%08X, Size=%d\n", int(head_->Idx),
           unsigned(reinterpret_cast<uintptr_t>(head_->DataBuf)), int(head_->Size));
    printf("Tail: Idx=%06d, DataBuf=0x%08X, Size=%d\n", int(tail_->Idx),
           unsigned(reinterpret_cast<uintptr_t>(tail_->DataBuf)), int(tail_->Size));
  } else if (mode == 2) {
    int i = 0;
    for (BlockNode* n = head_; n && i < 200; n = n->next, ++i) {
      printf("%d: Idx=%06d, DataBuf=0x%08X, Size=%d\n", i, int(n->Idx), unsigned(reinterpret_cast<uintptr_t>(n->DataBuf)),
             int(n->Size));
    }
  }
}

}  // namespace ppla
