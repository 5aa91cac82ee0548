// Network detection: resolves the rendezvous servers, greets them and learns
// the own LAN and public address and the NAT type.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "PPLA_Session.h"

namespace ppla {

// Resolves a host name (or dotted address) to IPv4; false when it does not.
bool resolveHost(const char* host, in_addr_t* out);
// Fills out[0..2] from the decoded server string: resolved address and each
// server's own port (address 0 when absent or unresolved). Number resolved;
// -1 when a configured name failed to resolve.
int resolveServers(const char* serverString, sockaddr_in out[3], int* configured);

// 0 or -18 (a given port cannot be bound). The process-wide record, NAT type
// and LastResolveTime change only when a server answered, so a detection that
// reached nobody runs again at the next connect. Nothing goes to address 0.
int networkDetect(const char* serverString, uint16_t udpPort, NetInfo* record, sockaddr_in servers[3]);

// NAT type from the first two mapped ports and whether an answer came from
// another port than its server's.
uint8_t natType(int answers, const uint16_t ports[3], bool otherPort);

// A UDP socket with broadcast allowed bound to port, or to a random port in
// [lo, hi] (at most tries attempts): the socket, or -18.
int bindSessionSocket(uint16_t port, uint16_t lo, uint16_t hi, int tries);

}  // namespace ppla
