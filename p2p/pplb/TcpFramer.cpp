/*
 * Buffers stream bytes still scrambled and cuts them into messages. After a feed(), call next()
 * until it stops returning kMessage, as one feed can complete several messages.
 */
#include "TcpFramer.h"

#include <cstring>

#include "Scrambler.h"
#include "Wire.h"

namespace pplb {

void TcpFramer::feed(const uint8_t* data, size_t size) {
  if (start_ > 0 && start_ == raw_.size()) {
    raw_.clear();
    start_ = 0;
  } else if (start_ > 8192) {
    raw_.erase(raw_.begin(), raw_.begin() + long(start_));
    start_ = 0;
  }
  raw_.insert(raw_.end(), data, data + size);
}

TcpFramer::Result TcpFramer::next(std::vector<uint8_t>& out) {
  while (buffered() >= kHeaderSize) {
    uint8_t header[kHeaderSize];
    // Descrambled into a local copy: raw_ must stay untouched, because a mismatch retries one byte
    // further on and an incomplete message is read again later.
    descramble(raw_.data() + start_, header, kHeaderSize, kHeaderSize);
    if (getU16(header) != kMagic) {
      ++start_;
      // The count carries over between calls until a whole message resets it; the 4097th skipped
      // byte gives kBroken.
      if (++skipped_ > kMaxResync) return Result::kBroken;
      continue;
    }
    // A length above the maximum carries no payload here; the length check
    // before dispatch then drops the header alone.
    size_t length = getU16(header + 4);
    if (length > kMaxPayload) length = 0;
    if (buffered() < kHeaderSize + length) return Result::kNeedMore;
    out.resize(kHeaderSize + length);
    std::memcpy(out.data(), header, kHeaderSize);
    bool partial = (header[3] & kWirePartial) != 0;
    descramble(raw_.data() + start_ + kHeaderSize, out.data() + kHeaderSize, length, partial ? 48 : length);
    start_ += kHeaderSize + length;
    skipped_ = 0;
    return Result::kMessage;
  }
  return Result::kNeedMore;
}

}  // namespace pplb
