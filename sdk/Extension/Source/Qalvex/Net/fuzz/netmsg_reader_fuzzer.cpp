// The message reader of both transports over an arbitrary byte stream that
// arrives split at arbitrary points. Input: one mode byte (generation and
// caller capacity), four seed bytes for the split points, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Net/NetMsgReader.h"
#include "Protocol/NetMsgHeader.h"
#include "util/ByteOrder.h"

namespace {

struct Splitter {
  uint32_t state;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    return (r & 7) == 0 ? 1 + (r % 40100) : 1 + (r % 64);  // mostly small pieces, sometimes large ones
  }
};

class StreamSource : public qx::MsgByteSource {
 public:
  StreamSource(const uint8_t* data, size_t size, uint32_t seed) : data_(data), size_(size), split_{seed} {}
  int32_t receive(uint8_t* dst, uint32_t length) override {
    size_t n = split_.next();
    if (n > length) n = length;
    if (n > size_ - pos_) n = size_ - pos_;
    for (size_t i = 0; i < n; ++i) dst[i] = data_[pos_ + i];
    pos_ += n;
    return int32_t(n);
  }
  bool done() const { return pos_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  Splitter split_;
};

void checkMessage(const uint8_t* msg, uint32_t length, uint32_t capacity, size_t head) {
  if (length < head || length > capacity || qx::getLE32(msg) != QX_NET_MSG_MAGIC ||
      qx::getLE32(msg + 8) != length - head) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const size_t head = (data[0] & 1) ? QX_NET_MSG_HEADER_SIZE_V20 : QX_NET_MSG_HEADER_SIZE_V10;
  static const uint32_t kCapacities[] = {24, 64, 1024, 40024};
  const uint32_t capacity = kCapacities[(data[0] >> 1) & 3];
  const uint32_t seed = qx::getLE32(data + 1);
  const uint8_t* stream = data + 5;
  const size_t streamSize = size - 5;

  // TCP: the partial message stays in the caller's buffer between calls.
  {
    std::vector<uint8_t> buf(capacity);
    StreamSource source(stream, streamSize, seed);
    uint32_t count = 0;
    for (int idle = 0; idle < 3;) {
      if (qx::readStreamMessage(source, buf.data(), &count, capacity, head) == 0) {
        checkMessage(buf.data(), uint32_t(head + qx::getLE32(buf.data() + 8)), capacity, head);
        count = 0;
      }
      if (count > capacity) std::abort();
      if (source.done()) ++idle;
    }
  }

  // P2P: pieces land in the bank, messages come out of it.
  {
    qx::RecvBank bank;
    if (!bank.allocate()) return 0;
    std::vector<uint8_t> buf(capacity);
    Splitter split{seed ^ 0x5A5A5A5Au};
    size_t pos = 0;
    for (int idle = 0; idle < 3;) {
      uint32_t length = 0;
      const int r = bank.take(buf.data(), capacity, head, &length);
      if (r == 1) checkMessage(buf.data(), length, capacity, head);
      if (bank.readPos() > bank.writePos() || bank.writePos() > qx::RecvBank::kSize) std::abort();
      if (r != 0) continue;
      const uint32_t room = bank.prepareRoom(head);
      size_t n = split.next();
      if (n > room) n = room;
      if (n > streamSize - pos) n = streamSize - pos;
      for (size_t i = 0; i < n; ++i) bank.writePtr()[i] = stream[pos + i];
      bank.commit(uint32_t(n));
      pos += n;
      if (n == 0) ++idle;
    }
  }
  return 0;
}
