// The MP4 reader over arbitrary files: open (full and headers only), seek,
// and read every frame with buffers of varying size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Mp4Log.h"
#include "Mp4Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    qx::mp4::setMessageSink([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  // One memory file reused across runs keeps the fuzzer fast.
  static int fd = ::memfd_create("mp4-reader-fuzz", 0);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)) return 0;

  {
    qx::mp4::Mp4Reader info;
    info.init(fd, true);
  }
  qx::mp4::Mp4Reader r;
  if (r.init(fd, false) != 0) return 0;
  // The last bytes pick a seek target and a buffer size.
  uint32_t seek = size >= 2 ? uint32_t(data[size - 1]) * 37 : 0;
  int bufSize = size >= 3 ? 1 + int(data[size - 2]) * 64 : 4096;
  std::vector<uint8_t> buf(static_cast<size_t>(bufSize));
  for (int pass = 0; pass < 2; ++pass) {
    r.seekMs(pass == 0 ? 0 : seek);
    for (int i = 0; i < 4096; ++i) {
      int type;
      uint32_t ts;
      int n = r.read(&type, buf.data(), bufSize, &ts);
      if (n == -3) {
        buf.resize(buf.size() * 4);
        bufSize = int(buf.size());
        if (bufSize > (1 << 24)) break;
        continue;
      }
      if (n <= 0) break;
    }
  }
  return 0;
}
