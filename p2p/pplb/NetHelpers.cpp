/*
 * Reads the host's IPv4 interfaces and makes or queries UDP sockets through the system calls.
 * listInterfaces fills an InterfaceList, which broadcastTargets turns into destinations. Addresses
 * and ports leave here in host order. No state is kept between calls; makeUdpSocket hands its
 * descriptor to the caller to close, while the probe socket of localIpToward is closed before it
 * returns.
 */
#include "NetHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace pplb {

int listInterfaces(InterfaceList& out) {
  out = InterfaceList{};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  std::string firstName;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (firstName.empty()) firstName = i->ifa_name;
    // Address and netmask are pushed together, so the two vectors match index for index; IPv4
    // entries past the fourth are dropped.
    if (i->ifa_addr->sa_family == AF_INET && i->ifa_netmask && out.address.size() < kMaxInterfaces) {
      out.address.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
      out.netmask.push_back(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr));
    }
  }
  // The MAC comes from the link-layer entry of the first usable interface.
  for (ifaddrs* i = list; i && !firstName.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || firstName != i->ifa_name) continue;
    auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
    if (ll->sll_halen == 6) {
      // Six pairs of digits, five colons and the ending zero make 18.
      char text[18];
      std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0], ll->sll_addr[1],
                    ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
      out.mac = text;
    }
    break;
  }
  freeifaddrs(list);
  return int(out.address.size());
}

std::vector<PeerAddr> broadcastTargets(const InterfaceList& list, uint16_t port) {
  std::vector<PeerAddr> out;
  // A netmask of 0xFFFFFF00 sets the last eight bits, so an address ending in 0x05 becomes one
  // ending in 0xFF.
  for (size_t k = 0; k < list.address.size() && k < list.netmask.size(); ++k)
    out.push_back(PeerAddr{list.address[k] | ~list.netmask[k], port});
  return out;
}

int makeUdpSocket(uint16_t port, uint16_t* boundPort) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -6;
  int on = 1, size = 1024000;
  // Linux cuts a buffer request above its configured limit without an error, so success here does
  // not prove the full size.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
    close(fd);
    return -7;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -8;
  }
  // The current flags are read first so that setting O_NONBLOCK keeps the others.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    close(fd);
    return -7;
  }
  // Port 0 lets the kernel choose, so the real port is read back after the bind.
  if (boundPort) *boundPort = localPort(fd);
  return fd;
}

uint16_t localPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

uint32_t localIp(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return 0;
  return ntohl(a.sin_addr.s_addr);
}

uint32_t localIpToward(const PeerAddr& to) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in dst = toSockaddr(to);
  // The address must be read before the close below.
  uint32_t ip = connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0 ? localIp(fd) : 0;
  close(fd);
  return ip;
}

}  // namespace pplb
