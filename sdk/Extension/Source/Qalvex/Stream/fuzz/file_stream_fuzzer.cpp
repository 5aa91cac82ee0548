// Arbitrary stream-file contents through the file stream delegate's reader
// while a writer thread appends them piece by piece: every read either gives
// a frame within its bounds, skips bytes without a tag, or ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "SurveillanceSDK.h"
#include "Stream/QalvexFileStreamDelegate.h"
#include "media/MediaFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/qx_file_stream_fuzz_" + std::to_string(getpid());
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 97;
  data += 1;
  size -= 1;

  QalvexFileStreamDelegate delegate;
  if (delegate.open(path.c_str()) != 0) return 0;
  delegate.setStreamInfo(1002, 320, 240, 25);
  std::thread writer([&] {
    for (size_t at = 0; at < size; at += piece) delegate.streamWriteFrame(data + at, std::min(piece, size - at));
    delegate.endOfData();
  });

  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  int64_t lastPos = 0;
  for (size_t round = 0; round < 4 * size + 16; ++round) {
    MEDIA_FRAME frame{};
    frame.data = &buffer;
    frame.capacity = &capacity;
    const int r = delegate.streamReadFrame(&frame);
    const int64_t pos = delegate.readPosition();
    if (pos < lastPos || pos > int64_t(size)) __builtin_trap();  // never backwards, never past the data
    lastPos = pos;
    if (r == E_QX_ERR_NO_FRAME) break;
    if (r == 0 && (frame.length > capacity || frame.length > QalvexFileStreamDelegate::kMaxFrameLength))
      __builtin_trap();
  }
  writer.join();
  std::free(buffer);
  delegate.close();
  unlink(path.c_str());
  return 0;
}
