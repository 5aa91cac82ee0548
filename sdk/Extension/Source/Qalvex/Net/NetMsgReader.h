// Framing of the incoming byte stream into whole messages, apart from any
// socket or P2P library so that it can be driven by tests and fuzzers:
// readStreamMessage for TCP (the partial message lives in the caller's buffer
// across calls) and RecvBank for the P2P paths (a bank of received bytes).
// Everything here is device input: lengths are checked before any copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qx {

// One receive of at most length bytes: the count read (possibly short), or 0
// or less when nothing arrived.
class MsgByteSource {
 public:
  virtual ~MsgByteSource() = default;
  virtual int32_t receive(uint8_t* dst, uint32_t length) = 0;
};

// Counts of what the framing passed over, for logs and tests.
struct FramingStats {
  uint64_t skippedBytes = 0;     // garbage before a message start
  uint64_t droppedMessages = 0;  // whole messages too large for the caller
};

// Offset of the first position from 1 on where the magic stands in
// data[0 .. length), or where a beginning of it ends the data; length when none.
size_t findMagicCandidate(const uint8_t* data, size_t length);

// One step of the TCP reader with headers of headerSize bytes. *count holds the
// bytes already in buf; the caller sets it to 0 after each delivered message.
// Makes at most one receive for a missing header and one for a missing body.
// Returns 0 when buf holds one whole message (header then body, the header's
// body length + headerSize bytes), else -1 and the partial message stays for
// the next call. A header without the magic, or announcing more body than
// capacity - headerSize, is passed over up to the next magic.
int readStreamMessage(MsgByteSource& source, uint8_t* buf, uint32_t* count, uint32_t capacity, size_t headerSize,
                      FramingStats* stats = nullptr);

// The receive bank of the P2P paths.
class RecvBank {
 public:
  static constexpr uint32_t kSize = 102400;

  // false when the bank could not be allocated.
  bool allocate();
  bool allocated() const { return bank_ != nullptr; }
  void reset() { readPos_ = writePos_ = 0; }

  // Moves to the next message start and takes a whole message out when the
  // bank holds one: 1 copied into buf (*length set), -1 a message was passed
  // over (larger than capacity, or announcing more than the bank could ever
  // hold), 0 more bytes are needed.
  int take(uint8_t* buf, uint32_t capacity, size_t headerSize, uint32_t* length, FramingStats* stats = nullptr);

  // Room for the next read, after moving unread bytes to the front when fewer
  // than a whole largest message (40000 + headerSize) fit behind them.
  uint32_t prepareRoom(size_t headerSize);
  uint8_t* writePtr() { return bank_.get() + writePos_; }
  uint32_t room() const { return kSize - writePos_; }
  // Adds n bytes read at writePtr(); n beyond room() is cut.
  void commit(uint32_t n);

  uint32_t unread() const { return writePos_ - readPos_; }
  uint32_t readPos() const { return readPos_; }
  uint32_t writePos() const { return writePos_; }

 private:
  std::unique_ptr<uint8_t[]> bank_;
  uint32_t readPos_ = 0;
  uint32_t writePos_ = 0;
};

}  // namespace qx
