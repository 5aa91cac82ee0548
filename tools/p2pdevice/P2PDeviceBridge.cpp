/*
 * Listens for one peer session at a time and copies bytes between it and a local TCP device. The
 * listening thread runs serve() itself, so the next listen begins only after the current session
 * has ended. In a session a helper thread carries data to the device while the listening thread
 * carries it back, and either can end both through a shared flag. stateMutex_ guards the served
 * count and the exit mark, which stop() and the waiting callers watch.
 */
#include "P2PDeviceBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "PPLA.h"
#include "PPLA_Listen.h"

namespace p2pdevice {

P2PDeviceBridge::~P2PDeviceBridge() { stop(); }

bool P2PDeviceBridge::start(const std::string& did, uint16_t tcpPort, uint8_t bEnableInternet) {
  // A thread that ended by itself is still joinable, so stop() must come before another start().
  if (thread_.joinable()) return false;
  did_ = did;
  tcpPort_ = tcpPort;
  internet_ = bEnableInternet;
  running_ = true;
  exited_ = false;
  thread_ = std::thread(&P2PDeviceBridge::run, this);
  return true;
}

void P2PDeviceBridge::stop() {
  running_ = false;
  if (!thread_.joinable()) return;
  // A break reaches only a listen in progress; the thread may be just about
  // to enter one, so the break is repeated until the thread has left.
  {
    std::unique_lock<std::mutex> lock(stateMutex_);
    while (!exited_) {
      PPLA_Listen_Break();
      stateChanged_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  thread_.join();
}

int P2PDeviceBridge::sessionsServed() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return served_;
}

bool P2PDeviceBridge::waitForSessionsServed(int n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(stateMutex_);
  // The count runs over the object's whole life; start() does not reset it.
  return stateChanged_.wait_for(lock, timeout, [&] { return served_ >= n; });
}

void P2PDeviceBridge::run() {
  while (running_) {
    const int32_t h = PPLA_ListenByDID(did_.c_str(), 600, 0, internet_);
    if (h >= 0) {
      serve(h);
      std::lock_guard<std::mutex> lock(stateMutex_);
      ++served_;
      stateChanged_.notify_all();
      continue;
    }
    if (h != PPLA_ERR_TIMEOUT) break;  // broken, refused or misconfigured
  }
  std::lock_guard<std::mutex> lock(stateMutex_);
  exited_ = true;
  stateChanged_.notify_all();
}

void P2PDeviceBridge::serve(int32_t h) {
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(tcpPort_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (tcp < 0 || connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (tcp >= 0) close(tcp);
    PPLA_ForceClose(h);
    return;
  }
  std::atomic<bool> done{false};
  // Session to device.
  std::thread down([&] {
    std::vector<uint8_t> buf(65536);
    while (!done && running_) {
      int32_t n = int32_t(buf.size());
      const int32_t r = PPLA_Read(h, 0, buf.data(), &n, 200);
      // A time-out does not end the session: the loop below handles whatever count n then holds.
      if (r != 0 && r != PPLA_ERR_TIMEOUT) break;
      for (int32_t off = 0; off < n;) {
        const ssize_t w = send(tcp, buf.data() + off, size_t(n - off), MSG_NOSIGNAL);
        if (w <= 0) {
          done = true;
          break;
        }
        off += int32_t(w);
      }
    }
    done = true;
  });
  // Device to session.
  std::vector<uint8_t> buf(40000);
  while (!done && running_) {
    pollfd p{tcp, POLLIN, 0};
    // The 200 ms limit lets the loop look at both stop flags even when the device is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = recv(tcp, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n && !done;) {
      const int32_t w = PPLA_Write(h, 0, buf.data() + off, int32_t(n - off));
      if (w < 0) {
        done = true;
        break;
      }
      // A write may take only a part. If 15000 of 40000 bytes are accepted, the next one offers
      // the remaining 25000.
      off += w;
      // A full queue drains as the peer acknowledges; there is no notice of it.
      if (w == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  done = true;
  // The helper uses tcp, h and the local flag, so it has to finish before they are closed or go
  // out of scope.
  down.join();
  shutdown(tcp, SHUT_RDWR);
  close(tcp);
  PPLA_ForceClose(h);
}

}  // namespace p2pdevice
