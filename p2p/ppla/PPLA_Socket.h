// The UDP socket operations of library A. They never own the sockets they
// are given; the broadcast opens only its own interface lookup.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ppla {

// Bytes sent, or negative.
int udpSend(const void* buf, size_t len, int skt, const sockaddr_in& to);
// Bytes received, 0 when the time-out passed, -1 when the wait or receive failed.
// The wait goes through the library clock.
int udpRecv(int skt, void* buf, size_t size, sockaddr_in* from, int timeoutMs);
// A UDP socket with address reuse and broadcast allowed, bound to any local
// address and port: the socket, -1 (no socket), -2 (option), -3 (bind).
int setupListenPort(uint16_t port);

struct InterfaceAddr {
  std::string name;
  in_addr_t addr;     // network order
  in_addr_t netmask;  // network order
};
// Up IPv4 interfaces, the first address of each (aliases fold to their base name), at most 16.
std::vector<InterfaceAddr> listInterfaces();
// The directed broadcast address of an interface address: addr | ~netmask.
in_addr_t broadcastAddress(in_addr_t addr, in_addr_t netmask);
// Sends the datagram to the broadcast address of every up interface other than loopback.
void broadcast(const void* buf, size_t len, int skt, uint16_t port);

// 0 when address and port are equal, 1 otherwise.
int addrCompare(const sockaddr_in& a, const sockaddr_in& b);
sockaddr_in makeAddr(in_addr_t hostOrderAddr, uint16_t port);
std::string addrText(const sockaddr_in& a);

}  // namespace ppla
