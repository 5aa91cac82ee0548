// Reassembles library B messages from one TCP connection's byte stream.
// Bytes arrive in any split; a stream that lost its framing is resynchronised
// byte by byte on the magic, but only within a bound, so a peer sending
// garbage gets its connection closed instead of holding the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pplb {

class TcpFramer {
 public:
  enum class Result { kNeedMore, kMessage, kBroken };
  static constexpr size_t kMaxResync = 4096;

  void feed(const uint8_t* data, size_t size);
  // The next whole message, descrambled, into `out` (header and payload).
  Result next(std::vector<uint8_t>& out);
  size_t buffered() const { return raw_.size() - start_; }

 private:
  std::vector<uint8_t> raw_;
  size_t start_ = 0;
  size_t skipped_ = 0;
};

}  // namespace pplb
