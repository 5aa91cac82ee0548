// One datagram into the control thread's handling of a connecting session,
// as client and as device; the first byte picks role and sender (a server,
// a punched peer, the chosen relay or a stranger).
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "PPLA.h"
#include "PPLA_Clock.h"
#include "PPLA_Connect.h"
#include "PPLA_Socket.h"
#include "PPLA_Testing.h"
#include "PPLA_Wire.h"

namespace {

// Sleeps of the handlers (the four punches 10 ms apart) do not wait here.
class NoWaitClock final : public ppla::Clock {
 public:
  int64_t nowMs() override { return now_ += 10; }
  uint32_t wallSeconds() override { return uint32_t(1000000 + now_ / 1000); }
  void sleepMs(int ms) override { now_ += ms; }
  int waitReadable(int, int) override { return 0; }

 private:
  int64_t now_ = 0;
};

struct Fixture {
  int32_t handle = -1;
  sockaddr_in server, peer, relay, stranger;
  Fixture() {
    static NoWaitClock clk;
    ppla::setClock(&clk);
    PPLA_Initialize("");
    // Everything the session sends goes to a socket nobody reads.
    const int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = ppla::makeAddr(INADDR_LOOPBACK, 0);
    bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len);
    server = peer = relay = stranger = a;
    peer.sin_port = htons(uint16_t(ntohs(a.sin_port) + 1));
    relay.sin_port = htons(uint16_t(ntohs(a.sin_port) + 2));
    stranger.sin_port = htons(uint16_t(ntohs(a.sin_port) + 3));
    handle = ppla::testOpenSession(a, 0, 0, false, "ABCD-000042-WXYZ");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  if (f.handle < 0 || size < 1) return 0;
  ppla::Session& s = ppla::testSession(f.handle);
  // Back to a connect in progress.
  s.bSessionReady = 0;
  s.bExit_recv_proto = 0;
  s.role = data[0] & 1;
  s.FlagOnLineDetectOnly = (data[0] >> 1) & 1;
  s.connServers[0] = f.server;
  s.connServers[1] = s.connServers[2] = sockaddr_in{};
  s.punched[0].set(f.peer);
  s.punchedCount = 1;
  s.relays[0].set(f.relay);
  s.relayCount = 1;
  s.RLYAddr.set(f.relay);
  s.RLYReqResult = uint8_t(251 + ((data[0] >> 2) % 5));
  s.P2PReqResult = 1;
  s.relayRetry = 0;
  const sockaddr_in senders[4] = {f.server, f.peer, f.relay, f.stranger};
  const sockaddr_in from = senders[(data[0] >> 5) & 3];
  uint8_t type = 0;
  uint16_t len = 0;
  uint8_t payload[ppla::PPLA_MAX_PACKET_SIZE];
  if (ppla::PPLA_Proto_Parse(data + 1, size - 1, &type, &len, payload, sizeof payload) != 0) return 0;
  ppla::protoHandleDatagram(s, from, type, payload, len);
  if (s.relayCount < 0 || s.relayCount > 16 || s.punchedCount < 0 || s.punchedCount > 8) __builtin_trap();
  return 0;
}
