#include "Net/NetMsgReader.h"

#include <cstring>
#include <new>

#include "Protocol/NetMsgHeader.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

constexpr uint8_t kMagic[4] = {0xF0, 0xDE, 0xBC, 0x0A};

bool headerFits(const uint8_t* header, uint32_t capacity, size_t headerSize) {
  return getLE32(header) == QX_NET_MSG_MAGIC && getLE32(header + 8) <= capacity - headerSize;
}

}  // namespace

size_t findMagicCandidate(const uint8_t* data, size_t length) {
  for (size_t j = 1; j < length; ++j) {
    const size_t n = length - j < 4 ? length - j : 4;
    if (std::memcmp(data + j, kMagic, n) == 0) return j;
  }
  return length;
}

int readStreamMessage(MsgByteSource& source, uint8_t* buf, uint32_t* count, uint32_t capacity, size_t headerSize,
                      FramingStats* stats) {
  if (buf == nullptr || count == nullptr || capacity < headerSize) return -1;
  const uint32_t head = uint32_t(headerSize);
  if (*count > capacity) *count = 0;  // never trust a count beyond the buffer

  if (*count < head) {
    const int32_t n = source.receive(buf + *count, head - *count);
    if (n <= 0) return -1;
    *count += uint32_t(n) < head - *count ? uint32_t(n) : head - *count;
    if (*count < head) return -1;
  }

  // Pass over garbage: keep whatever may begin the next message, so that a
  // valid message behind a bad byte is not thrown away with it.
  while (!headerFits(buf, capacity, headerSize)) {
    const size_t j = findMagicCandidate(buf, *count);
    std::memmove(buf, buf + j, *count - j);
    *count -= uint32_t(j);
    if (stats) stats->skippedBytes += j;
    if (*count < head) return -1;
  }

  const uint32_t total = head + getLE32(buf + 8);  // bounded by capacity above
  if (*count >= total) return 0;
  const int32_t n = source.receive(buf + *count, total - *count);
  if (n <= 0) return -1;
  *count += uint32_t(n) < total - *count ? uint32_t(n) : total - *count;
  return *count == total ? 0 : -1;
}

bool RecvBank::allocate() {
  if (!bank_) bank_.reset(new (std::nothrow) uint8_t[kSize]);
  reset();
  return bank_ != nullptr;
}

int RecvBank::take(uint8_t* buf, uint32_t capacity, size_t headerSize, uint32_t* length, FramingStats* stats) {
  if (!bank_) return 0;
  const uint32_t head = uint32_t(headerSize);
  uint8_t* base = bank_.get();
  // Move to the magic; the last headerSize bytes may still hold the start of one.
  while (unread() > head && std::memcmp(base + readPos_, kMagic, 4) != 0) {
    ++readPos_;
    if (stats) ++stats->skippedBytes;
  }
  if (unread() < head || std::memcmp(base + readPos_, kMagic, 4) != 0) return 0;

  const uint64_t total = uint64_t(head) + getLE32(base + readPos_ + 8);
  if (total > kSize) {
    // It could never be whole here; waiting for it would wedge the link.
    ++readPos_;
    if (stats) ++stats->skippedBytes;
    return -1;
  }
  if (unread() < total) return 0;
  if (total > capacity || buf == nullptr) {
    readPos_ += uint32_t(total);
    if (stats) ++stats->droppedMessages;
    return -1;
  }
  std::memcpy(buf, base + readPos_, size_t(total));
  readPos_ += uint32_t(total);
  if (length) *length = uint32_t(total);
  if (readPos_ == writePos_) reset();
  return 1;
}

uint32_t RecvBank::prepareRoom(size_t headerSize) {
  if (!bank_) return 0;
  const uint32_t want = uint32_t(QX_NET_MSG_REQUEST_LIMIT + headerSize);
  if (writePos_ >= kSize - want) {
    const uint32_t n = unread();
    std::memmove(bank_.get(), bank_.get() + readPos_, n);
    readPos_ = 0;
    writePos_ = n;
  }
  return room();
}

void RecvBank::commit(uint32_t n) { writePos_ += n < room() ? n : room(); }

}  // namespace qx
