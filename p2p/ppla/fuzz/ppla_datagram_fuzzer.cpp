// One datagram through the framing checks of receipt, then through the DRW
// receive handling of a ready session (from its peer), then one send round.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "PPLA.h"
#include "PPLA_Drw.h"
#include "PPLA_Socket.h"
#include "PPLA_Testing.h"
#include "PPLA_Wire.h"

namespace {

int32_t session() {
  static int32_t handle = [] {
    PPLA_Initialize("");
    // The peer is a socket nobody reads: what the session sends stays on this host.
    const int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = ppla::makeAddr(INADDR_LOOPBACK, 0);
    bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len);
    return ppla::testOpenSession(a, 0, 0, false);
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t h = session();
  if (h < 0) return 0;
  ppla::Session& s = ppla::testSession(h);
  uint8_t type = 0;
  uint16_t len = 0;
  uint8_t payload[1600];
  const int r = ppla::PPLA_Proto_Parse(data, size, &type, &len, payload, sizeof payload);
  std::lock_guard<std::mutex> lock(ppla::state().mutex);
  for (ppla::Channel& c : s.ch) c.reset();
  s.closedPeer = s.outOfMemory = s.bExitData = s.closedTimeout = 0;
  // Blocks in flight on channel 0 so acknowledgements and alives have work.
  for (uint16_t i = 0; i < 20; ++i) {
    ppla::BlockNode* n = ppla::newNode(i, 8);
    if (n) s.ch[0].sent.insert(n);
  }
  ppla::RecvCounters counters;
  if (r == 0) {
    ppla::drwHandleDatagram(s, s.RemoteAddr.get(), type, payload, len, counters);
  } else {
    ppla::drwHandleIdle(s, -1, counters);
  }
  ppla::drwSendRound(s, 1);
  return 0;
}
