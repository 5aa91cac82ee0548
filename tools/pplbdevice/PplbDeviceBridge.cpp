/*
 * Logs in under a device ID, listens for peers and gives each session a thread of its own that
 * connects to a local TCP device. Each session then runs a second thread, so that the two
 * directions do not block each other. Clearing running_ tells the listener and the sessions to
 * finish; stop() ends the listener first and then joins the sessions.
 */
#include "PplbDeviceBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PplbLibrary.h"

namespace pplbdevice {

PplbDeviceBridge::~PplbDeviceBridge() { stop(); }

int PplbDeviceBridge::start(const std::string& uid, uint16_t tcpPort) {
  if (thread_.joinable()) return -11;
  // The login comes before the thread is made, so a failed one returns its code and leaves nothing
  // to stop.
  int r = PPLB_Device_Login(uid.c_str(), nullptr, nullptr);
  if (r != 0) return r;
  tcpPort_ = tcpPort;
  running_ = true;
  thread_ = std::thread(&PplbDeviceBridge::run, this);
  return 0;
}

void PplbDeviceBridge::stop() {
  running_ = false;
  if (thread_.joinable()) {
    PPLB_Listen_Exit();
    thread_.join();
  }
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(sessionsMutex_);
    // The listener has been joined, so no session can be added any more. Swapping the list out
    // lets the joins run without holding the mutex.
    sessions.swap(sessions_);
  }
  for (auto& t : sessions) t.join();
}

void PplbDeviceBridge::run() {
  while (running_) {
    // A short listen, so that a stop between two listens is seen soon.
    const int32_t sid = PPLB_Listen(500);
    if (sid >= 0) {
      std::lock_guard lock(sessionsMutex_);
      sessions_.emplace_back(&PplbDeviceBridge::serve, this, sid);
      continue;
    }
    if (sid != PPLB_RESULT_TIMEOUT && sid != -18) break;  // exit, or the library went away
  }
}

void PplbDeviceBridge::serve(int32_t sid) {
  const int id = RLS_Create(sid, 30000, 0);
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(tcpPort_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Either side may have failed by now, so only what was really opened is released before the
  // session is closed.
  if (id < 0 || tcp < 0 || connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (tcp >= 0) close(tcp);
    if (id >= 0) RLS_Destroy(id);
    PPLB_Session_Close(sid);
    return;
  }
  ++served_;
  std::atomic<bool> done{false};
  // Stream to device.
  std::thread down([&] {
    std::vector<uint8_t> buf(65536);
    while (!done && running_) {
      const int n = RLS_Read(id, buf.data(), int(buf.size()), 200);
      // Silence on the stream is normal; zero or another error ends the session.
      if (n == RLS_RESULT_TIMEOUT) continue;
      if (n <= 0) break;
      for (int off = 0; off < n;) {
        const ssize_t w = send(tcp, buf.data() + off, size_t(n - off), MSG_NOSIGNAL);
        if (w <= 0) {
          done = true;
          break;
        }
        off += int(w);
      }
    }
    done = true;
  });
  // Device to stream.
  std::vector<uint8_t> buf(40000);
  while (!done && running_) {
    pollfd p{tcp, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = recv(tcp, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    // A short write ends the session; the rest is not sent again.
    if (RLS_Write(id, buf.data(), int(n)) != int(n)) break;
  }
  done = true;
  // The helper still uses both id and tcp, so it is joined before either is released.
  down.join();
  shutdown(tcp, SHUT_RDWR);
  close(tcp);
  RLS_Destroy(id);
  PPLB_Session_Close(sid);
}

}  // namespace pplbdevice
