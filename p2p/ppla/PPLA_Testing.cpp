/*
 * Opens sessions over loopback UDP sockets by filling a session slot directly, with no handshake.
 * A socket is bound first, then openOnSocket takes a slot, records both addresses and the ID under
 * the state mutex, marks the session ready and may start its data threads. openOnSocket owns the
 * socket from the moment it is called and closes it on failure, so callers must not close it
 * again. Library state must be initialised before a session is opened.
 */
#include "PPLA_Testing.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "PPLA_Clock.h"
#include "PPLA_Drw.h"
#include "PPLA_Socket.h"

namespace ppla {
namespace {

int bindLoopback(uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a = makeAddr(INADDR_LOOPBACK, port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int32_t openOnSocket(int skt, const sockaddr_in& remote, uint8_t role, bool startThreads, const char* did) {
  std::unique_lock<std::mutex> lock(state().mutex);
  const int handle = takeSlot();
  if (handle < 0) {
    close(skt);
    return handle;
  }
  Session& s = state().sessions[handle];
  resetSlotLocked(s);
  s.RemoteAddr.set(remote);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // With a requested port of 0 the kernel picks one at bind, so the real port has to be read back
  // here.
  getsockname(skt, reinterpret_cast<sockaddr*>(&local), &len);
  s.MyLocalAddr.set(local);
  s.role = role;
  s.mode = 0;
  char text[130];
  normaliseDid(did, text, sizeof text);
  // An ID that fails the check or the split does not stop the open; s.DID then keeps what the
  // reset left.
  if (checkDid(text) == 0 && splitDid(text, &s.did) == 0) formatDid(s.did, s.DID, sizeof s.DID);
  s.ConnectTime = clock().wallSeconds();
  s.bSessionReady = 1;
  s.Skt = skt;
  // The slot is completely filled before the lock is released and the threads start.
  lock.unlock();
  if (startThreads && !startDataThreads(handle)) {
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  return handle;
}

}  // namespace

int32_t testOpenSession(const sockaddr_in& remote, uint16_t localPort, uint8_t role, bool startThreads,
                        const char* did) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if ((ntohl(remote.sin_addr.s_addr) >> 24) != 127) return PPLA_ERR_INVALID_PARAMETER;
  const int skt = bindLoopback(localPort);
  if (skt < 0) return PPLA_ERR_UDP_PORT_BIND_FAILED;
  return openOnSocket(skt, remote, role, startThreads, did);
}

int32_t testOpenPair(int32_t* client, int32_t* device) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  // Both sockets are bound before either session opens, because each session needs the other's
  // port.
  const int a = bindLoopback(0), b = bindLoopback(0);
  if (a < 0 || b < 0) {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    return PPLA_ERR_UDP_PORT_BIND_FAILED;
  }
  sockaddr_in aa{}, ba{};
  socklen_t len = sizeof aa;
  getsockname(a, reinterpret_cast<sockaddr*>(&aa), &len);
  len = sizeof ba;
  getsockname(b, reinterpret_cast<sockaddr*>(&ba), &len);
  const int32_t c = openOnSocket(a, ba, 0, true, "TEST-000001-ABCD");
  if (c < 0) {
    // Only b is closed here; openOnSocket has already closed a.
    close(b);
    return c;
  }
  const int32_t d = openOnSocket(b, aa, 1, true, "TEST-000001-ABCD");
  if (d < 0) {
    PPLA_ForceClose(c);
    return d;
  }
  *client = c;
  *device = d;
  return 0;
}

uint16_t testLocalPort(int32_t handle) { return ntohs(state().sessions[handle].MyLocalAddr.get().sin_port); }

Session& testSession(int32_t handle) { return state().sessions[handle]; }

}  // namespace ppla
