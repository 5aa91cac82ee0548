// Arbitrary frames from a device into the writer (callback output): records
// of [type byte][u16 length][bytes], with a time stamp step in the type byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Mp4Log.h"
#include "qx_mp4.h"

namespace {

int discard(qx_mp4_callback_block* block) {
  block->length = 65536;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    qx::mp4::setMessageSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  static std::vector<uint8_t> out(65536);
  uint32_t flags = (size > 0 && (data[0] & 1)) ? (QX_FLAG_WR_BUF | QX_FLAG_SPLIT_SLICES) : QX_FLAG_WR_BUF;
  qx_mp4_handle h = qx_mp4_open(nullptr, 0, 0, 25, 1, 4, 2, flags, size > 0 && (data[0] & 2) ? 1 : 0);
  if (!h) return 0;
  qx_mp4_callback_block block{};
  block.buffer = out.data();
  block.length = uint32_t(out.size());
  qx_mp4_set_callback(h, discard, &block);
  // The callback mode keeps the caller's buffers until close: the input does.
  size_t off = size > 0 ? 1 : 0;
  uint32_t ts = 1;
  while (off + 3 <= size) {
    int type = data[off] % 3;
    ts += data[off] >> 2;
    size_t len = size_t(data[off + 1]) | (size_t(data[off + 2]) << 8);
    off += 3;
    if (len > size - off) len = size - off;
    qx_mp4_write(h, type, data + off, int(len), ts);
    off += len;
  }
  qx_mp4_close(h);
  return 0;
}
