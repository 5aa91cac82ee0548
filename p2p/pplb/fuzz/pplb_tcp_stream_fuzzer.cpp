// A TCP byte stream from a server, split anywhere, through the framer and
// into the dispatcher. The first byte picks the split stride; its top bit
// puts the engine in TCP mode with the stream on the master's TCP link.
#include <cstdint>
#include <vector>

#include "FuzzPeer.h"
#include "TcpFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pplb::fuzz::FuzzPeer* f = new pplb::fuzz::FuzzPeer();
  if (size < 1) return 0;
  f->session();
  size_t stride = size_t(data[0] % 64) + 1;
  const bool overTcp = (data[0] & 0x80) != 0;
  f->engine->setTcpModeForTest(overTcp);
  const pplb::PeerAddr& from = overTcp ? f->masterTcp : f->master;
  pplb::TcpFramer framer;
  std::vector<uint8_t> msg;
  for (size_t pos = 1; pos < size; pos += stride) {
    size_t n = std::min(stride, size - pos);
    framer.feed(data + pos, n);
    for (;;) {
      auto r = framer.next(msg);
      if (r != pplb::TcpFramer::Result::kMessage) {
        if (r == pplb::TcpFramer::Result::kBroken) return 0;
        break;
      }
      f->engine->injectMessage(msg.data(), msg.size(), from);
    }
  }
  return 0;
}
