// The peer of the latency benches: the same bytes over a bare loopback TCP
// connection in the same process, from the last byte written to the last
// byte read on the other end, so that a figure can be read against what the
// machine's own loopback costs at that moment.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace benchsupport {

// One-way latencies in milliseconds of `count` messages of `bytes` each;
// empty when loopback could not be set up.
inline std::vector<double> loopbackTcpLatencies(size_t count, size_t bytes) {
  std::vector<double> out;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return out;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener);
    return out;
  }
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (client >= 0) ::close(client);
    ::close(listener);
    return out;
  }
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (server < 0) {
    ::close(client);
    return out;
  }
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<uint8_t> message(bytes, 0x5a), sink(bytes);
  for (size_t i = 0; i < count; ++i) {
    size_t sent = 0;
    while (sent < bytes) {
      const ssize_t n = ::send(client, message.data() + sent, bytes - sent, 0);
      if (n <= 0) break;
      sent += size_t(n);
    }
    const auto written = std::chrono::steady_clock::now();
    size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::recv(server, sink.data() + got, bytes - got, 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (sent < bytes || got < bytes) break;
    const std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - written;
    out.push_back(dt.count());
  }
  ::close(client);
  ::close(server);
  return out;
}

}  // namespace benchsupport
