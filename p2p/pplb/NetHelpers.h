// Operating-system helpers of library B: the local IPv4 interfaces, the
// broadcast destinations over them, and the UDP socket maker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Wire.h"

namespace pplb {

struct InterfaceList {
  std::string mac;                // "aa:bb:..." of the first usable interface, or empty
  std::vector<uint32_t> address;  // host order, at most four
  std::vector<uint32_t> netmask;
};

inline constexpr size_t kMaxInterfaces = 4;

// Up, non-loopback interfaces; -1 when the list cannot be read, else the
// number of IPv4 addresses recorded.
int listInterfaces(InterfaceList& out);

// Destination of each interface: its address OR NOT its netmask.
std::vector<PeerAddr> broadcastTargets(const InterfaceList& list, uint16_t port);

// A non-blocking UDP socket bound to 0.0.0.0:port (0: any) with broadcast on
// and 1024000-byte buffers. The socket, or -6 (socket), -7 (option), -8 (bind).
int makeUdpSocket(uint16_t port, uint16_t* boundPort);

// The bound local port of a socket, 0 on failure.
uint16_t localPort(int fd);

// The IPv4 address (host order) a socket is bound or connected from; 0 when
// it has none or cannot be read.
uint32_t localIp(int fd);

// The local IPv4 address this host sends from toward `to`: a UDP socket
// connected to it (which sends nothing) tells what the routing chose. 0 when
// there is no route.
uint32_t localIpToward(const PeerAddr& to);

}  // namespace pplb
