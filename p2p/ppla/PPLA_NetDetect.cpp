/*
 * Finds out how this host looks from outside: it resolves up to three servers, greets them from
 * one UDP socket and derives the public address and NAT type from what they report back.
 * networkDetect runs the steps in order and takes the library mutex only at the end, to publish,
 * so the slow lookups and waits do not block other threads. The greeting socket must also do the
 * receiving, because the reported port mapping belongs to it.
 */
#include "PPLA_NetDetect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "PPLA_Clock.h"
#include "PPLA_Log.h"
#include "PPLA_Socket.h"

namespace ppla {

// Tries the dotted form first, so a literal address needs no lookup; otherwise the first IPv4
// result is taken. On failure out is left untouched.
bool resolveHost(const char* host, in_addr_t* out) {
  in_addr a{};
  if (inet_pton(AF_INET, host, &a) == 1) {
    *out = a.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  *out = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

int resolveServers(const char* serverString, sockaddr_in out[3], int* configured) {
  ServerEntry entries[3];
  const int n = decodeServerString(serverString, entries);
  if (configured) *configured = n;
  int resolved = 0;
  bool failed = false;
  for (int i = 0; i < 3; ++i) {
    out[i] = sockaddr_in{};
    out[i].sin_family = AF_INET;
    out[i].sin_port = htons(i < n ? entries[i].port : PPLA_DEFAULT_SERVER_PORT);
    // After one failure the later names are not looked up, but their entries still get family and
    // port. If the second of three names fails, only out[0] holds an address and the result is -1.
    if (i >= n || failed) continue;
    PPLA_Log(PPLA_LOG_RESOLVE, "Resolving Hostname:%s [%s]\n", entries[i].host, entries[i].host);
    in_addr_t a = 0;
    if (resolveHost(entries[i].host, &a)) {
      out[i].sin_addr.s_addr = a;
      ++resolved;
      PPLA_Log(PPLA_LOG_RESOLVE, " (OK)\n");
    } else {
      PPLA_Log(PPLA_LOG_RESOLVE, "gethostbyname '%s' failed!!\n", entries[i].host);
      PPLA_Log(PPLA_LOG_RESOLVE, " (NG)\n");
      failed = true;
    }
  }
  return failed ? -1 : resolved;
}

// Needs two answers to compare, so fewer give 0. Mapped ports 5000 and 5001 give 3, as the mapping
// changes with the destination. Equal ports give 1 if an answer from another port got through,
// otherwise 2. The third port plays no part.
uint8_t natType(int answers, const uint16_t ports[3], bool otherPort) {
  if (answers < 2) return 0;
  if (ports[0] != ports[1]) return 3;
  return otherPort ? 1 : 2;
}

int bindSessionSocket(uint16_t port, uint16_t lo, uint16_t hi, int tries) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return PPLA_ERR_UDP_PORT_BIND_FAILED;
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // A given port gets a single attempt; only port 0 leads to the random search below.
  if (port != 0) {
    sockaddr_in a = makeAddr(INADDR_ANY, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    PPLA_Log(PPLA_LOG_STEPS, "Failed to Bind ... socket errno=%d ,UDP Port=%d\n", errno, port);
    close(s);
    return PPLA_ERR_UDP_PORT_BIND_FAILED;
  }
  for (int i = 0; i < tries; ++i) {
    uint16_t r = 0;
    // Without random bytes the attempt number spreads the candidates: for the range 10000 to
    // 29999, attempts 0, 1 and 2 give ports 10000, 17919 and 25838.
    if (getrandom(&r, sizeof r, 0) != sizeof r) r = uint16_t(i * 7919);
    const uint16_t p = uint16_t(lo + r % (hi - lo + 1));
    sockaddr_in a = makeAddr(INADDR_ANY, p);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    PPLA_Log(PPLA_LOG_STEPS, "Bind Random Port Failed!! errno  = %d\n", errno);
  }
  close(s);
  return PPLA_ERR_UDP_PORT_BIND_FAILED;
}

int networkDetect(const char* serverString, uint16_t udpPort, NetInfo* record, sockaddr_in servers[3]) {
  State& st = state();
  NetInfo rec;
  rec.namesResolved = 1;
  PPLA_Log(PPLA_LOG_STEPS, "1. Resolve P2PServer Host Name ...\n");
  int configured = 0;
  const int resolved = resolveServers(serverString, servers, &configured);
  if (resolved < 0) rec.namesResolved = 0;
  PPLA_Log(PPLA_LOG_STEPS, resolved >= 0 ? "....Successfully Done\n" : "....Failed\n");
  const bool sameString = strncmp(serverString ? serverString : "", st.serverString, 256) == 0;

  PPLA_Log(PPLA_LOG_STEPS, "2. Send Hello to P2P Servers ...\n");
  const int skt = bindSessionSocket(udpPort, 10000, 29999, 1000);
  if (skt < 0) return PPLA_ERR_UDP_PORT_BIND_FAILED;
  int expected = 0;
  for (int i = 0; i < 3; ++i) {
    if (servers[i].sin_addr.s_addr == 0) continue;  // never to address 0
    sendHello(skt, servers[i]);
    ++expected;
  }
  PPLA_Log(PPLA_LOG_STEPS, "3. Waiting Hello_Ack from P2P Servers ...\n");
  uint16_t ports[3] = {};
  int answers = 0;
  bool otherPort = false;
  sockaddr_in last{};
  const int all = expected;
  while (expected > 0) {
    sockaddr_in from{};
    uint8_t type = 0, payload[PPLA_MAX_PACKET_SIZE];
    uint16_t len = 0;
    // The first counted answer gets the long wait; once one has arrived, the remaining servers get
    // the short one.
    const int r = PPLA_Proto_Recv_ALL(skt, &from, expected == all ? 5000 : 1000, &type, &len, payload, sizeof payload);
    if (r == -1 || r == -2) break;
    if (r != 0 || type != MSG_HELLO_ACK || len != PPLA_ADDR_SIZE) continue;
    int server = -1;
    bool samePort = false;
    for (int i = 0; i < 3; ++i) {
      if (servers[i].sin_addr.s_addr != 0 && servers[i].sin_addr.s_addr == from.sin_addr.s_addr) {
        // A matching address is enough to accept the packet; a matching port decides whether it
        // counts as that server's own answer or only as evidence for the NAT type.
        if (server < 0 || servers[i].sin_port == from.sin_port) server = i;
        samePort = samePort || servers[i].sin_port == from.sin_port;
      }
    }
    if (server < 0) continue;  // only the servers report our address
    const sockaddr_in mapped = unpackAddr(payload);
    snprintf(rec.MyWanIP, sizeof rec.MyWanIP, "%s", addrText(mapped).c_str());
    PPLA_Log(PPLA_LOG_STEPS, "Receive Hello_Ack from %s:%d\n", addrText(from).c_str(), ntohs(from.sin_port));
    // An answer from another port does not raise the count, so the next counted answer overwrites
    // its entry. natType therefore compares only counted ports.
    if (answers < 3) ports[answers] = ntohs(mapped.sin_port);
    last = from;
    if (samePort) {
      PPLA_Log(PPLA_LOG_STEPS, " MyWanIP=%s, Port =%d\n", rec.MyWanIP, ntohs(mapped.sin_port));
      rec.serverReached = rec.serverHello = 1;
      ++answers;
      --expected;
    } else {
      otherPort = true;
    }
  }
  PPLA_Log(PPLA_LOG_STEPS, "4. Get Lan IP ...\n");
  if (rec.serverHello) {
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
      sockaddr_in me{};
      socklen_t len = sizeof me;
      // Connecting a UDP socket sends nothing. It makes the system pick a route to the server, and
      // getsockname then reads the local address chosen for it.
      if (connect(probe, reinterpret_cast<const sockaddr*>(&last), sizeof last) == 0 &&
          getsockname(probe, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
        snprintf(rec.MyLanIP, sizeof rec.MyLanIP, "%s", addrText(me).c_str());
        PPLA_Log(PPLA_LOG_STEPS, " MyLanIP=%s\n", rec.MyLanIP);
      }
      close(probe);
    }
  }
  rec.natType = natType(answers, ports, otherPort);
  PPLA_Log(PPLA_LOG_STEPS, "5. Calculate NATType, WanPorts = %d, %d, %d ...\n", ports[0], ports[1], ports[2]);
  PPLA_Log(PPLA_LOG_STEPS, " NATType: %d\n", rec.natType);
  close(skt);
  if (record) *record = rec;
  std::lock_guard<std::mutex> lock(st.mutex);
  // A run with a different server string must not replace the addresses that belong to the stored
  // one.
  if (sameString) {
    for (int i = 0; i < 3; ++i) st.serverAddrs[i] = servers[i];
  }
  // A run that reached nobody, or had a name fail, keeps the older shared record but still returns
  // 0, so a caller has to look at record to tell the difference.
  if (rec.serverHello && rec.namesResolved) {
    st.netInfo = rec;
    st.LastResolveTime = clock().wallSeconds();
  }
  return 0;
}

}  // namespace ppla
