// The live stream delegate over arbitrary device bytes arriving in arbitrary
// pieces, with the media thread reading in between. Input: one mode byte
// (stream kind, format version, read pacing), four seed bytes for the split
// points, then the stream. The frame ring must stay consistent throughout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Stream/QalvexLiveStreamDelegate.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    qx::setLogSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  if (size < 5) return 0;
  const uint8_t mode = data[0];
  uint32_t state = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  data += 5;
  size -= 5;

  auto d = QalvexLiveStreamDelegate::create();
  d->setStreamInfo((mode & 1) ? 1002 : 1001, 0, 0);
  // Kind 1 has the smallest rings, so large claimed lengths meet their limits sooner.
  if (d->start((mode & 2) ? 1 : 4) != 0) return 0;
  uint8_t* buf = nullptr;
  uint64_t capacity = 0;
  size_t pos = 0;
  while (pos < size) {
    state = state * 1103515245u + 12345u;
    const uint32_t r = state >> 16;
    size_t n = (r & 7) == 0 ? 1 + r % 40960 : 1 + r % 48;
    if (n > size - pos) n = size - pos;
    d->assembleFrame(data + pos, n, 25);
    pos += n;
    if (!d->mediaBuffer()->consistent()) std::abort();
    const int reads = (mode >> 2) & 3;
    for (int i = 0; i < reads; ++i) {
      MEDIA_FRAME f{};
      f.data = &buf;
      f.capacity = &capacity;
      if (d->tryReadMediaFrame(&f) != 0) break;
      if (f.length > capacity) std::abort();
    }
  }
  if ((mode & 0x10) != 0) d->flush();
  for (;;) {
    MEDIA_FRAME f{};
    f.data = &buf;
    f.capacity = &capacity;
    if (d->tryReadMediaFrame(&f) != 0) break;
  }
  if (!d->mediaBuffer()->consistent()) std::abort();
  d->stop();
  std::free(buf);
  return 0;
}
