/*
 * Connects, accepts and moves bytes over TCP while letting another thread close the socket in
 * mid-call. A transfer or wait first takes a Use, which counts it as a user of the current
 * descriptor; close() detaches and shuts down that descriptor at once but leaves its release to
 * the last Use. connect() and listen() work on a local descriptor and install it in fd_ only after
 * success, so a failed attempt leaves the previous one in place. accept() hands each new
 * descriptor to its own StreamSocket.
 */
#include "oscl/Socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/QxLog.h"
#include "oscl/SocketLibrary.h"
#include "oscl/Thread.h"

namespace oscl {
namespace {

const char* kTag = "oscl";

// Cuts src to fit and ends it with a zero; a null src gives an empty text. cap must be at least 1:
// a cap of 32 keeps up to 31 characters.
void copyText(char* dst, size_t cap, const char* src) {
  if (!src) src = "";
  size_t n = strnlen(src, cap - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// poll one descriptor: >0 ready, 0 time-out, -1 error (EINTR retried).
int waitFor(int fd, short events, int timeoutMs, short* revents = nullptr) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    // A signal restarts the wait with the full time-out, so frequent signals can stretch it.
    if (r < 0 && errno == EINTR) continue;
    if (revents) *revents = p.revents;
    return r;
  }
}

}  // namespace

Socket::~Socket() { close(); }

void Socket::close() {
  std::lock_guard<std::mutex> lock(useMutex_);
  int fd = fd_.exchange(-1);
  if (fd == -1) return;
  // Wakes a reader still waiting on this descriptor in another thread.
  ::shutdown(fd, SHUT_RDWR);
  // With a call still in progress the number stays reserved; released now, it could be given to a
  // new file that the call would then read or write.
  if (users_ == 0) {
    ::close(fd);
  } else {
    closeLater_.push_back(fd);
  }
}

// Reads fd_ and counts the user under the mutex close() holds for its exchange. A call is
// therefore either counted before the close or sees -1, and then it is not counted.
Socket::Use::Use(Socket& socket) : socket_(socket) {
  std::lock_guard<std::mutex> lock(socket_.useMutex_);
  fd_ = socket_.fd_.load();
  if (fd_ >= 0) ++socket_.users_;
}

Socket::Use::~Use() {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> lock(socket_.useMutex_);
  // The count spans old and new descriptors: after a reconnect, an old one waits until no call at
  // all is in progress.
  if (--socket_.users_ > 0) return;
  for (int fd : socket_.closeLater_) ::close(fd);
  socket_.closeLater_.clear();
}

int Socket::callsInProgress() {
  std::lock_guard<std::mutex> lock(useMutex_);
  return users_;
}

int Socket::setNonBlocking(bool on) {
  Use use(*this);
  return setNonBlocking(use.fd(), on);
}

int Socket::setNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return -1;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) < 0 ? -1 : 0;
}

StreamSocket::StreamSocket() { SocketLibrary::ensure(); }

StreamSocket::StreamSocket(int fd, const char* host, const char* service) {
  SocketLibrary::ensure();
  fd_ = fd;
  copyText(host_, sizeof host_, host);
  copyText(service_, sizeof service_, service);
}

int StreamSocket::connect(const char* host, const char* service, int32_t timeoutSeconds) {
  if (!host || !service) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return -1;

  using Clock = std::chrono::steady_clock;
  // A zero or negative time-out makes the deadline now: one address is still tried, but it
  // succeeds only if connect completes at once.
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 0);
  int result = -1;
  for (addrinfo* ai = list; ai && result != 0 && keepConnecting_; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    // Non-blocking makes connect return EINPROGRESS, so the wait below can watch the deadline and
    // the flag.
    if (setNonBlocking(fd, true) != 0) {
      ::close(fd);
      continue;
    }
    bool connected = false;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      // 10 ms passes so a cleared keep-connecting flag ends the wait promptly.
      while (keepConnecting_ && Clock::now() < deadline) {
        short rev = 0;
        int r = waitFor(fd, POLLOUT, 10, &rev);
        if (r < 0) break;
        if (r == 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 && !(rev & (POLLERR | POLLHUP))) {
          connected = true;
        }
        // A refused or unreachable address is final: no point waiting it out.
        break;
      }
    }
    if (connected && setNonBlocking(fd, false) == 0) {
      // close() has to come before fd_ is set, as it acts on whatever fd_ holds.
      close();
      peerClosed_.store(false);
      fd_ = fd;
      copyText(host_, sizeof host_, host);
      copyText(service_, sizeof service_, service);
      result = 0;
    } else {
      ::close(fd);
    }
    if (Clock::now() >= deadline) break;
  }
  freeaddrinfo(list);
  return result;
}

int32_t StreamSocket::receive(uint8_t* buffer, uint32_t length) {
  if (length == 0) return 0;
  if (!buffer) return -1;
  uint32_t count = 0;
  while (count < length) {
    // A fresh Use for each pass lets a close() between passes show as -1. The silence limit also
    // starts again each pass: of 100 bytes wanted, 60 followed by 400 ms of silence return 60.
    Use use(*this);
    const int fd = use.fd();
    if (fd < 0) return static_cast<int32_t>(count);
    int r = waitFor(fd, POLLIN, receiveWaitMs_);
    if (r < 0) return -1;
    if (r == 0) return static_cast<int32_t>(count);
    ssize_t n = ::recv(fd, buffer + count, length - count, 0);
    if (n <= 0) {
      // Zero is the peer's orderly end. An interrupted or empty read leaves the connection marked
      // open; other errors mark it ended.
      if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) peerClosed_.store(true);
      // poll reports an ended connection ready at once, so this pause keeps a caller that retries
      // immediately from spinning.
      sleepMs(10);
      return static_cast<int32_t>(count);
    }
    count += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(count);
}

int StreamSocket::waitReadable(int timeoutMs, int wakeFd) {
  Use use(*this);
  const int fd = use.fd();
  if (fd < 0) return -1;
  pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    // Without a wake descriptor just the first entry is polled. The wake descriptor is not read
    // here, so it stays readable until someone drains it.
    const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    // Input first: a wake never holds back what arrived.
    if (p[0].revents != 0) return kReadable;
    return kWoken;
  }
}

// One recv with its result passed on: 0 is the peer's end, unless length was 0.
int32_t StreamSocket::recvSome(uint8_t* buffer, uint32_t length) {
  Use use(*this);
  const int fd = use.fd();
  if (fd < 0 || !buffer) return -1;
  return static_cast<int32_t>(::recv(fd, buffer, length, 0));
}

int32_t StreamSocket::send(const uint8_t* buffer, uint32_t length) {
  if (length == 0) return 0;
  if (!buffer) return -1;
  uint32_t sent = 0;
  while (sent < length) {
    Use use(*this);
    const int fd = use.fd();
    // The kernel may take part of the data: if 600 of 1000 bytes go, the next pass starts at
    // offset 600. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal.
    ssize_t n = fd < 0 ? -1 : ::send(fd, buffer + sent, length - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      qx::log(kTag, __func__, "StreamSocket::send: %s", std::strerror(errno));
      break;
    }
    sent += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(sent);
}

int32_t StreamSocket::sendSome(const uint8_t* buffer, uint32_t length) {
  Use use(*this);
  const int fd = use.fd();
  if (fd < 0 || !buffer) return -1;
  return static_cast<int32_t>(::send(fd, buffer, length, MSG_NOSIGNAL));
}

void StreamSocket::discardInput() {
  Use use(*this);
  const int fd = use.fd();
  if (fd < 0) return;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  if (waitFor(fd, POLLIN, 1000) <= 0) return;
  // Kept off the stack because 40000 bytes are a large share of a small thread stack; one per
  // thread, so concurrent drains do not share it.
  static thread_local uint8_t scratch[40000];
  // Drain what is queued now; a peer that keeps sending cannot hold us past the deadline.
  while (Clock::now() < deadline) {
    // MSG_DONTWAIT ends the drain when the queue is empty, even on a blocking descriptor.
    ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
  }
}

int StreamSocket::setReceiveTimeout(int32_t seconds) {
  timeval tv{seconds, 0};
  // The temporary Use lives to the end of the full expression, so it covers the setsockopt call. A
  // closed socket passes -1 and fails. Zero seconds means no limit.
  return setsockopt(Use(*this).fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int StreamSocket::setSendTimeout(int32_t seconds) {
  timeval tv{seconds, 0};
  return setsockopt(Use(*this).fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : -1;
}

int ServerStreamSocket::listen(const char* service) { return listen(nullptr, service, 128); }

int ServerStreamSocket::listen(const char* host, const char* service, int backlog) {
  if (!service) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host this yields the wildcard address; with a host given it has no effect.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return -1;
  int result = -1;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
      ::close(fd);
      break;
    }
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      ::close(fd);
      continue;
    }
    if (::listen(fd, backlog) != 0) {
      ::close(fd);
      break;
    }
    close();
    fd_ = fd;
    copyText(service_, sizeof service_, service);
    result = 0;
    break;
  }
  freeaddrinfo(list);
  return result;
}

uint16_t ServerStreamSocket::localPort() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Asks the kernel, so a service of "0" gives the port it picked.
  if (getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

std::unique_ptr<StreamSocket> ServerStreamSocket::accept(int timeoutMs) {
  Use use(*this);
  const int lfd = use.fd();
  if (lfd < 0) return nullptr;
  // A negative time-out skips the poll and lets accept4 do the waiting, provided the descriptor is
  // blocking.
  if (timeoutMs >= 0 && waitFor(lfd, POLLIN, timeoutMs) <= 0) return nullptr;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    qx::log(kTag, __func__, "accept: %s", std::strerror(errno));
    return nullptr;
  }
  char host[1025];
  char serv[32];
  // Numeric output avoids a name lookup that could stall the accepting thread.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<StreamSocket>(fd, host, serv);
}

}  // namespace oscl
