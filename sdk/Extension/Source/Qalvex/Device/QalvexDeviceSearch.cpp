/*
 * Collects LAN search replies on one UDP socket and sends each probe from another, short-lived
 * one. open() binds the reply socket, makes a wake descriptor and starts the thread, whose run()
 * polls both and passes datagrams to handleDatagram(), which parses them and calls the listener.
 * search() and stopSearch() switch reporting on and off under the lock the thread receives under,
 * so open() has to come first for replies to be collected. close() ends the thread before it
 * releases the descriptors. Process-wide defaults, under their own mutex, supply the settings of
 * objects built without any.
 */
#include "Device/QalvexDeviceSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "SurveillanceSDK.h"

#include "Device/LanSearchReply.h"
#include "device/SdkListeners.h"
#include "log/QxLog.h"

namespace {

constexpr const char* kModule = "QalvexDeviceSearch";

std::mutex gDefaultsMutex;
LanSearchSettings gDefaults;

// Takes a dotted IPv4 address, not a host name, because inet_pton does no lookup. The port arrives
// in host order and is stored in network order.
bool toAddress(const std::string& text, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return inet_pton(AF_INET, text.c_str(), &out->sin_addr) == 1;
}

}  // namespace

QalvexDeviceSearch::QalvexDeviceSearch() : settings_(defaultSettings()) {}
QalvexDeviceSearch::QalvexDeviceSearch(LanSearchSettings settings) : settings_(std::move(settings)) {}

QalvexDeviceSearch::~QalvexDeviceSearch() { close(); }

void QalvexDeviceSearch::setDefaultSettings(const LanSearchSettings& settings) {
  std::lock_guard<std::mutex> lock(gDefaultsMutex);
  gDefaults = settings;
}

// The copy is made while the lock is held, so a setter on another thread cannot change the strings
// halfway through it.
LanSearchSettings QalvexDeviceSearch::defaultSettings() {
  std::lock_guard<std::mutex> lock(gDefaultsMutex);
  return gDefaults;
}

// A null address keeps the current one, while the port is replaced on every call. Objects that
// already exist keep the settings they copied when constructed.
extern "C" void sdkSetLanSearchBind(const char* address, uint16_t port) {
  std::lock_guard<std::mutex> lock(gDefaultsMutex);
  if (address) gDefaults.bindAddress = address;
  gDefaults.listenPort = port;
}

extern "C" void sdkSetLanSearchProbe(const char* address, uint16_t port) {
  std::lock_guard<std::mutex> lock(gDefaultsMutex);
  if (address) gDefaults.probeAddress = address;
  gDefaults.probePort = port;
}

int32_t QalvexDeviceSearch::open(void*, OnDeviceFoundListener* listener) {
  // A second open() without a close() is refused, which keeps the running thread's descriptors in
  // place.
  if (socket_.load() >= 0) return -1;
  sockaddr_in local{};
  if (!toAddress(settings_.bindAddress, settings_.listenPort, &local)) {
    qx::log(kModule, __func__, "bad bind address");
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // errno is saved first because the log call and close() may overwrite it before it is
    // compared.
    const int error = errno;
    qx::log(kModule, __func__, "bind to port %u failed (%d)", unsigned(settings_.listenPort), error);
    ::close(fd);
    return error == EADDRINUSE ? E_QX_ERR_ADDRESS_IN_USE : -1;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    QX_LOG_FAIL(kModule);
    ::close(fd);
    return -1;
  }
  // Everything run() reads is set before start(), since the thread may load the descriptors at
  // once and leaves its loop when the socket is negative. Reporting stays off until search().
  reporting_ = false;
  listener_ = listener;
  wakeFd_ = wake;
  socket_ = fd;
  if (start() != 0) {
    QX_LOG_FAIL(kModule);
    socket_ = -1;
    wakeFd_ = -1;
    ::close(fd);
    ::close(wake);
    return -1;
  }
  return 0;
}

void QalvexDeviceSearch::discardQueuedLocked() {
  const int fd = socket_.load();
  if (fd < 0) return;
  uint8_t scratch[qx::kLanSearchReplySize];
  // Each recv removes one whole datagram, even one longer than the buffer, and an empty one
  // returns 0 and keeps the loop going. The loop ends at -1, normally because the queue is empty.
  while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) >= 0) {
  }
}

int32_t QalvexDeviceSearch::search() {
  sockaddr_in to{};
  if (!toAddress(settings_.probeAddress, settings_.probePort, &to)) return -1;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    ::close(fd);
    return -1;
  }
  uint8_t probe[qx::kLanSearchProbeSize];
  qx::makeLanSearchProbe(probe);
  std::lock_guard<std::mutex> lock(receiveMutex_);
  // Whatever is queued now came before this probe: it answers none of it.
  discardQueuedLocked();
  reporting_ = true;
  ssize_t sent = ::sendto(fd, probe, sizeof probe, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
  if (sent != static_cast<ssize_t>(sizeof probe)) {
    reporting_ = false;
    qx::log(kModule, __func__, "probe not sent (%d)", errno);
    return -205;
  }
  return 0;
}

int32_t QalvexDeviceSearch::stopSearch() {
  // Under the receive lock: a datagram the thread takes from now on is dropped.
  std::lock_guard<std::mutex> lock(receiveMutex_);
  reporting_ = false;
  return 0;
}

int32_t QalvexDeviceSearch::close() {
  // The thread ends before the descriptor is released, so it never polls a
  // number that the process may already have handed out again.
  stop();
  int fd = socket_.exchange(-1);
  if (fd >= 0) ::close(fd);
  const int wake = wakeFd_.exchange(-1);
  if (wake >= 0) ::close(wake);
  reporting_ = false;
  return 0;
}

void QalvexDeviceSearch::onStop() {
  // The flag is cleared before the wake, so the thread finds it false when poll returns. Nothing
  // reads the eventfd, so it stays readable and the wake holds even if the thread has not reached
  // poll yet.
  keepRunning_ = false;
  const int wake = wakeFd_.load();
  if (wake >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = ::write(wake, &one, sizeof one);
    (void)ignored;
  }
}

// Asks the socket rather than the settings, so with listenPort 0 it gives the port the kernel
// picked.
uint16_t QalvexDeviceSearch::localPort() const {
  int fd = socket_.load();
  if (fd < 0) return 0;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

void QalvexDeviceSearch::run() {
  uint8_t buffer[qx::kLanSearchReplySize];
  while (keepRunning_) {
    int fd = socket_.load();
    if (fd < 0) break;
    // Sleeps until a datagram arrives or stop() writes the wake descriptor.
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_.load(), POLLIN, 0}};
    int ready = ::poll(p, 2, -1);
    if (ready < 0 && errno != EINTR) break;
    // A wake without a datagram ends here too: continue goes back to the loop condition, which
    // onStop() has made false.
    if (ready <= 0 || !(p[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    {
      // The receive and the reporting check are one step against search()
      // and stopSearch(), so only replies taken during a search are reported.
      std::lock_guard<std::mutex> lock(receiveMutex_);
      // MSG_DONTWAIT matters because search() may have emptied the queue since poll returned; a
      // blocking call would then sleep while holding receiveMutex_. The datagram is taken even
      // when reporting is off, otherwise poll would return for it again at once.
      n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (!reporting_) continue;
    }
    if (n <= 0 || from.sin_family != AF_INET) continue;
    handleDatagram(buffer, static_cast<size_t>(n), ntohl(from.sin_addr.s_addr));
  }
}

void QalvexDeviceSearch::handleDatagram(const uint8_t* data, size_t length, uint32_t senderAddr) {
  DEVICE_LOCATION_DESC found;
  int r = qx::parseLanSearchReply(data, length, senderAddr, &found);
  if (r != qx::kLanReplyOk) {
    if (r == qx::kLanReplyWrongSender) qx::log(kModule, __func__, "reply naming another host dropped");
    return;
  }
  if (listener_) listener_->onDeviceFound(&found);
}
