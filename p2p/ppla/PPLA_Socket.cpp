/*
 * Wraps IPv4 UDP sockets: sending, receiving with a time-out, opening a listening port and
 * broadcasting on the local networks. broadcast takes its destinations from listInterfaces and
 * sends each through udpSend. A socket returned by setupListenPort belongs to the caller, who must
 * close it. Addresses are in network order throughout, except for the host-order arguments of
 * makeAddr.
 */
#include "PPLA_Socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PPLA_Clock.h"

namespace ppla {

int udpSend(const void* buf, size_t len, int skt, const sockaddr_in& to) {
  return int(sendto(skt, buf, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

int udpRecv(int skt, void* buf, size_t size, sockaddr_in* from, int timeoutMs) {
  const int w = clock().waitReadable(skt, timeoutMs);
  if (w < 0) return -1;
  if (w == 0) return 0;
  memset(buf, 0, size);
  sockaddr_in src{};
  socklen_t slen = sizeof src;
  // The wait may report data that is gone by now, for instance taken by another reader. A blocking
  // call could then outlast the time-out; this one yields 0 instead.
  const ssize_t n = recvfrom(skt, buf, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&src), &slen);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  if (from) *from = src;
  return int(n);
}

int setupListenPort(uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int on = 1;
  // Address reuse has to be set before bind, which is where it takes effect.
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(s);
    return -2;
  }
  sockaddr_in a = makeAddr(INADDR_ANY, port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -3;
  }
  return s;
}

std::vector<InterfaceAddr> listInterfaces() {
  std::vector<InterfaceAddr> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  std::string previous;
  for (ifaddrs* i = list; i && out.size() < 16; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
    std::string name = i->ifa_name;
    // Turns eth0:1 into eth0. Only the entry just before is compared, so aliases fold when they
    // are adjacent in the list.
    if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    if (name == previous) continue;
    // Stored before the up check, so the further addresses of an interface whose first entry is
    // down are skipped too.
    previous = name;
    if (!(i->ifa_flags & IFF_UP)) continue;
    InterfaceAddr e;
    e.name = name;
    e.addr = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    e.netmask = i->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr
                               : htonl(0xFFFFFF00u);
    out.push_back(e);
  }
  freeifaddrs(list);
  return out;
}

in_addr_t broadcastAddress(in_addr_t addr, in_addr_t netmask) { return addr | ~netmask; }

void broadcast(const void* buf, size_t len, int skt, uint16_t port) {
  for (const InterfaceAddr& e : listInterfaces()) {
    if ((ntohl(e.addr) >> 24) == 127) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = broadcastAddress(e.addr, e.netmask);
    udpSend(buf, len, skt, to);
  }
}

// Tests equality only; the result gives no order to sort by.
int addrCompare(const sockaddr_in& a, const sockaddr_in& b) {
  return (a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port) ? 0 : 1;
}

sockaddr_in makeAddr(in_addr_t hostOrderAddr, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(hostOrderAddr);
  return a;
}

std::string addrText(const sockaddr_in& a) {
  char t[INET_ADDRSTRLEN] = "0.0.0.0";
  inet_ntop(AF_INET, &a.sin_addr, t, sizeof t);
  return t;
}

}  // namespace ppla
