/*
 * Makes one peer-to-peer session over UDP for the calling thread. PPLA_Connect takes a slot, binds
 * a socket, starts PPLA_thread_recv_Proto and then alternates between sending requests and
 * sleeping, while that thread hands each datagram to protoHandleDatagram. The two threads meet in
 * fields of Session: the handler writes P2PReqResult, RLYReqResult and bSessionReady, and the
 * connect loops poll them. A direct path is tried first, by LAN search and by punching, and a
 * relay second. The receive thread is joined before the socket is closed or the data threads
 * start.
 */
#include "PPLA_Connect.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>

#include "PPLA_Clock.h"
#include "PPLA_Drw.h"
#include "PPLA_Listen.h"
#include "PPLA_Log.h"
#include "PPLA_NetDetect.h"
#include "PPLA_Socket.h"
#include "PPLA_SuperDevice.h"
#include "PPLA_Wire.h"

namespace ppla {
namespace {

std::mutex gLanMutex;  // the LAN-search settings
std::vector<sockaddr_in> gLanTargets;
uint16_t gLanPort = PPLA_LAN_SEARCH_PORT;

bool sameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Slots with address 0 are empty and skipped, so they match no sender. Message types that only a
// server may send are dropped by the handler when this gives false.
bool fromServer(const Session& s, const sockaddr_in& from) {
  for (const sockaddr_in& a : s.connServers) {
    if (a.sin_addr.s_addr != 0 && sameEndpoint(a, from)) return true;
  }
  return false;
}

bool inList(const AtomicAddr* list, int count, const sockaddr_in& from) {
  for (int i = 0; i < count; ++i) {
    if (sameEndpoint(list[i].get(), from)) return true;
  }
  return false;
}

// Remembers an address the peer may answer from. MSG_P2P_RDY is taken only from addresses in this
// list, so an address has to be added before that answer is handled. The test for a known address
// keeps repeated punches from filling the eight places.
void addPunched(Session& s, const sockaddr_in& a) {
  const int n = s.punchedCount;
  if (inList(s.punched, n, a)) return;
  // The list keeps the newest addresses; the oldest goes first when full.
  const int slot = n < 8 ? n : int(clock().nowMs() % 8);
  s.punched[slot].set(a);
  if (n < 8) s.punchedCount = n + 1;
}

bool didMatches(const Session& s, const DidParts& d) {
  return strncmp(s.did.prefix, d.prefix, 8) == 0 && strncmp(s.did.check, d.check, 8) == 0 && s.did.serial == d.serial;
}

// Marks the session as made; mode 0 is a direct path, mode 1 goes through a relay. Address and
// mode are stored before bSessionReady, because the connecting thread polls that flag and goes on
// once it is set. The exit flag makes the receive thread leave after the current datagram.
void endConnected(Session& s, const sockaddr_in& from, uint8_t mode) {
  s.RemoteAddr.set(from);
  s.mode = mode;
  s.ConnectTime = clock().wallSeconds();
  s.bSessionReady = 1;
  s.bExit_recv_proto = 1;
}

// UDP may lose a datagram, so the same packet goes out four times. The pause comes before each
// send but the first, so a call takes about 30 ms, in which the receive thread handles nothing
// else.
void sendFourTimes(int (*send)(int, const sockaddr_in&, const DidParts&), int skt, const sockaddr_in& to,
                   const DidParts& d) {
  for (int i = 0; i < 4; ++i) {
    if (i) clock().sleepMs(10);
    send(skt, to, d);
  }
}

// On the first attempt all relays are greeted, the one at index 7 after a pause of 100 ms that
// gives the earlier ones a head start. Once relayRetry is above 0, only index 7 is greeted.
void greetRelays(Session& s, int count) {
  const int skt = s.Skt;
  for (int i = 0; i < count; ++i) {
    if (s.relayRetry > 0 && i != 7) continue;
    if (i == 7) clock().sleepMs(100);
    sendRlyHello(skt, s.relays[i].get());
  }
}

}  // namespace

// Takes one step of the exchange; a datagram whose sender, length or state does not fit is ignored
// without an answer. Lengths are tested before a payload is unpacked, since the receive loop
// reuses its buffer and bytes past len do not belong to this datagram.
void protoHandleDatagram(Session& s, const sockaddr_in& from, uint8_t type, const uint8_t* p, uint16_t len) {
  const int skt = s.Skt;
  const bool server = fromServer(s, from);
  switch (type) {
    case MSG_HELLO_ACK: {
      if (!server || len < PPLA_ADDR_SIZE) return;
      const sockaddr_in wan = unpackAddr(p);
      s.MyWanAddr.set(wan);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_HELLO_ACK WanAddr= %s:%d \n", addrText(wan).c_str(), ntohs(wan.sin_port));
      sockaddr_in me{};
      socklen_t slen = sizeof me;
      getsockname(skt, reinterpret_cast<sockaddr*>(&me), &slen);
      // Only family and port are replaced: the LAN address filled in by PPLA_Connect stays, and
      // the port is the one the socket really has. Later P2P requests carry this address.
      sockaddr_in local = s.MyLocalAddr.get();
      local.sin_family = AF_INET;
      local.sin_port = me.sin_port;
      s.MyLocalAddr.set(local);
      break;
    }
    case MSG_DEV_LGN_ACK:
      if (!server || len < 4) return;
      s.LoginResult = resultCode(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_DEV_LGN_ACK, Result=%d \n", int(s.LoginResult));
      if (s.LoginResult == 0) state().gLastSuccessLoginTime = clock().wallSeconds();
      break;
    case MSG_P2P_REQ_ACK: {
      if (!server || len < 4) return;
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_P2P_REQ_ACK, Result=%d \n", resultCode(p));
      // 1 means no answer yet and -2 that the device is not online; another server may know
      // better, so both can be replaced. 0, -1 and -3 are final. Answers of -2, 0, -2 therefore
      // end at 0.
      const int8_t cur = s.P2PReqResult;
      if (cur == 1 || cur == -2) s.P2PReqResult = resultCode(p);
      break;
    }
    case MSG_PUNCH_TO: {
      if (!server || len < PPLA_ADDR_SIZE) return;
      const sockaddr_in to = unpackAddr(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_PUNCH_TO ToAddr= %s:%d \n", addrText(to).c_str(), ntohs(to.sin_port));
      if (s.FlagOnLineDetectOnly) {
        PPLA_Log(PPLA_LOG_RECV_PROTO, "FlagOnLineDetectOnly=1, so break; \n");
        return;
      }
      if (to.sin_addr.s_addr == 0 || to.sin_port == 0) return;
      // Listed before punching, so that the peer's MSG_P2P_RDY from this address is accepted.
      addPunched(s, to);
      sendFourTimes(sendPunchPkt, skt, to, s.did);
      break;
    }
    case MSG_PUNCH_PKT: {
      if (len < PPLA_DID_SIZE || s.FlagOnLineDetectOnly) return;
      const DidParts d = unpackDid(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_PUNCH_PKT, ID= %s-%06u-%s\n", d.prefix, unsigned(d.serial), d.check);
      if (!didMatches(s, d)) return;
      // With role 1 the punch settles it: the peer is told so and the session stands at once. With
      // role 0 this end punches back and goes on waiting for MSG_P2P_RDY.
      if (s.role == 1) {
        sendFourTimes(sendP2PRdy, skt, from, s.did);
        endConnected(s, from, 0);
      } else {
        // An answer to our LAN search or punch: it may now say it is ready.
        addPunched(s, from);
        sendPunchPkt(skt, from, s.did);
      }
      break;
    }
    case MSG_P2P_RDY: {
      if (len < PPLA_DID_SIZE || s.FlagOnLineDetectOnly) return;
      const DidParts d = unpackDid(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_P2P_RDY, %s-%u-%s\n", d.prefix, unsigned(d.serial), d.check);
      if (!inList(s.punched, s.punchedCount, from)) return;  // only a peer we punched or found
      if (didMatches(s, d)) endConnected(s, from, 0);
      break;
    }
    case MSG_LIST_REQ_ACK: {
      if (!server) return;
      sockaddr_in list[16];
      const int n = parseListReqAck(p, len, list, 16);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_LIST_REQ_ACK ListNumber= %d, RLYReqResult=%d \n", n, int(s.RLYReqResult));
      // The first list wins: it moves the state from 251 to 252, and lists from other servers then
      // fail this test. Its sender is kept in P2PAddr, because the relay request goes there later.
      if (n < 0 || s.RLYReqResult != 251) return;
      s.RLYReqResult = 252;
      s.P2PAddr.set(from);
      int kept = 0;
      for (int i = 0; i < n; ++i) {
        if (list[i].sin_addr.s_addr == 0 || list[i].sin_port == 0) continue;
        PPLA_Log(PPLA_LOG_RECV_PROTO, "RLYAddr= %s:%d \n", addrText(list[i]).c_str(), ntohs(list[i].sin_port));
        s.relays[kept++].set(list[i]);
      }
      s.relayCount = kept;
      greetRelays(s, kept);
      break;
    }
    case MSG_RLY_HELLO_ACK: {
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_RLY_HELLO_ACK \n");
      if (!inList(s.relays, s.relayCount, from)) return;
      // The first relay to answer wins, as the state moves to 253 and later hellos are dropped.
      // 251 is accepted too, since PPLA_Connect may have set the state back while an answer was on
      // its way.
      const uint8_t st = s.RLYReqResult;
      if (st != 251 && st != 252) return;
      s.RLYReqResult = 253;
      s.RLYAddr.set(from);
      sendRlyPort(skt, from);
      break;
    }
    case MSG_RLY_PORT_ACK: {
      if (len < 8 || s.RLYReqResult != 253 || !sameEndpoint(from, s.RLYAddr.get())) return;
      const RlyPortAck a = unpackRlyPortAck(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_RLY_PORT_ACK MagicWord=0x%08X, Port = %d \n", a.magic, a.port);
      sockaddr_in relay = s.RLYAddr.get();
      relay.sin_port = htons(a.port);
      s.RLYAddr.set(relay);
      // Address and magic word are stored before the state becomes 254, because the connecting
      // thread repeats the relay request with both once it finds 254.
      s.relayMagic = a.magic;
      s.RLYReqResult = 254;
      sendRlyReq(skt, s.P2PAddr.get(), s.did, relay, a.magic);
      break;
    }
    case MSG_RLY_REQ_ACK:
      if (!server || len < 4) return;
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_RLY_REQ_ACK Result=%d \n", resultCode(p));
      // The result code is only logged; any acknowledgement leads to 255. Setting relayRetry to 1
      // starts the count that PPLA_Connect carries on in its relay loop.
      s.RLYReqResult = 255;
      if (s.relayRetry == 0) s.relayRetry = 1;
      break;
    case MSG_RLY_TO: {
      if (!server || len < 20) return;
      const RlyTo t = unpackRlyTo(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_RLY_TO ToAddr= %s:%d , MagicWord=0x%08X\n", addrText(t.relay).c_str(),
               ntohs(t.relay.sin_port), t.magic);
      if (t.relay.sin_addr.s_addr == 0 || t.relay.sin_port == 0) return;
      // Stored before sending, so that the MSG_RLY_RDY coming back from this relay is accepted.
      s.rlyToAddr.set(t.relay);
      for (int i = 0; i < 4; ++i) {
        if (i) clock().sleepMs(10);
        sendRlyPkt(skt, t.relay, t.magic, s.did, s.role);
      }
      break;
    }
    case MSG_RLY_RDY: {
      if (len < PPLA_DID_SIZE) return;
      const DidParts d = unpackDid(p);
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_RLY_RDY, %s-%u-%s\n", d.prefix, unsigned(d.serial), d.check);
      // Only the relay chosen for this session, or the one a server named.
      if (!sameEndpoint(from, s.RLYAddr.get()) && !sameEndpoint(from, s.rlyToAddr.get())) return;
      if (!didMatches(s, d)) return;
      s.RLYReqResult = 1;
      endConnected(s, from, 1);
      break;
    }
    case MSG_SDEV_RUN:
      if (!server || len != 0) return;
      PPLA_Log(PPLA_LOG_RECV_PROTO, "MSG_SDEV_RUN\n");
      superDeviceStart(s.did);
      break;
    default:
      break;
  }
}

namespace {

// Turns a server's answer into a return code. Values not listed give 0, so a caller must treat 1,
// no answer yet, by itself.
int resultOf(int8_t p2p) {
  switch (p2p) {
    case -3:
      return PPLA_ERR_INVALID_PREFIX;
    case -2:
      return PPLA_ERR_DEVICE_NOT_ONLINE;
    case -1:
      return PPLA_ERR_INVALID_ID;
    default:
      return 0;
  }
}

void sendToServers(Session& s, int (*send)(int, const sockaddr_in&, const DidParts&)) {
  for (const sockaddr_in& a : s.connServers) {
    if (a.sin_addr.s_addr != 0) send(s.Skt, a, s.did);
  }
}

}  // namespace

void setLanSearchTargets(const std::vector<sockaddr_in>& targets) {
  std::lock_guard<std::mutex> lock(gLanMutex);
  gLanTargets = targets;
}

void setLanSearchPort(uint16_t port) {
  std::lock_guard<std::mutex> lock(gLanMutex);
  gLanPort = port;
}

uint16_t lanSearchPort() {
  std::lock_guard<std::mutex> lock(gLanMutex);
  return gLanPort;
}

// The settings are copied under the lock and sent without it, so sending does not hold up a change
// of settings. When targets are set, each gets a bare header at its own port and gLanPort plays no
// part. PPLA_Connect calls this with the state mutex held, so that mutex must not be taken while
// holding gLanMutex.
void sendLanSearchToTargets(int skt) {
  std::vector<sockaddr_in> targets;
  uint16_t port;
  {
    std::lock_guard<std::mutex> lock(gLanMutex);
    targets = gLanTargets;
    port = gLanPort;
  }
  if (targets.empty()) {
    sendLanSearch(skt, port);
    return;
  }
  uint8_t buf[PPLA_HEADER_SIZE];
  packHeader(buf, MSG_LAN_SEARCH, 0);
  for (const sockaddr_in& t : targets) udpSend(buf, sizeof buf, skt, t);
}

// The wait for a datagram is bounded, so the exit flag is looked at again even when nothing
// arrives. It is read after the handling, so the datagram that makes the session also ends the
// loop.
void PPLA_thread_recv_Proto(int32_t handle) {
  Session& s = state().sessions[handle];
  if (s.bExit_recv_proto) return;
  uint8_t payload[PPLA_MAX_PACKET_SIZE];
  for (;;) {
    sockaddr_in from{};
    uint8_t type = 0;
    uint16_t len = 0;
    const int r = PPLA_Proto_Recv_ALL(s.Skt, &from, 200, &type, &len, payload, sizeof payload);
    if (r == 0) {
      PPLA_Log(PPLA_LOG_MSG_TRACE, "MsgType = %02X, Size=%d from %s:%d\n", type, len, addrText(from).c_str(),
               ntohs(from.sin_port));
      protoHandleDatagram(s, from, type, payload, len);
    }
    if (s.bExit_recv_proto) break;
  }
  PPLA_Log(PPLA_LOG_RECV_PROTO, "PPLA_thread_recv_Proto Exit.\n");
}

}  // namespace ppla

using namespace ppla;

// Returns a handle of 0 or more, or a negative error. bEnableLanSearch is a bit field: bit 0 turns
// the LAN search on, bits 1 to 4 set the length of the direct phase, and bit 5 turns the relay
// off. The whole value 0x7F only asks whether the device is online; 0 then means yes and is not a
// handle. Failures after the slot is taken reset it, and close the socket if there is one.
int32_t PPLA_Connect(const char* prefix, uint32_t serialNumber, const char* checkCode, int8_t bEnableLanSearch,
                     uint16_t udpPort, const char* serverString) {
  State& st = state();
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Connect() Enter.\n");
  if (!st.initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!prefix || !checkCode || strnlen(prefix, 8) > 7 || strnlen(checkCode, 8) > 7 || serialNumber > 0x7FFFFFFFu) {
    return PPLA_ERR_INVALID_ID;
  }
  PPLA_Log(PPLA_LOG_STEPS, "0. Select Session Handle \n");
  int handle;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    handle = takeSlot();
    if (handle < 0) return handle;
    resetSlotLocked(st.sessions[handle]);
    st.sessions[handle].Skt = -2;
  }
  // The break flag is shared by the whole library, so one left over from an earlier call is
  // cleared here.
  st.userBreakConnect = false;
  Session& s = st.sessions[handle];
  PPLA_Log(PPLA_LOG_STEPS, "SessionHandle =%d\n", handle);
  PPLA_Log(PPLA_LOG_STEPS, "1. Read ID\n");
  snprintf(s.did.prefix, sizeof s.did.prefix, "%s", prefix);
  snprintf(s.did.check, sizeof s.did.check, "%s", checkCode);
  s.did.serial = serialNumber;
  formatDid(s.did, s.DID, sizeof s.DID);
  PPLA_Log(PPLA_LOG_STEPS, "ID = %s\n", s.DID);

  PPLA_Log(PPLA_LOG_STEPS, "2. Check if need to resolve P2P Server Hostname\n");
  Clock& clk = ppla::clock();
  if (clk.wallSeconds() - st.LastResolveTime.load() >= 86401u) {
    PPLA_Log(PPLA_LOG_STEPS, "Do NetWork Detect\n");
    sockaddr_in servers[3];
    NetInfo rec;
    if (const int r = networkDetect(st.serverString, udpPort, &rec, servers); r != 0) {
      resetSlot(handle);
      return r;
    }
  }
  // The encoded texts are compared, with null counting as empty. On a match the addresses already
  // resolved are copied, which saves a name lookup.
  const bool same = strncmp(serverString ? serverString : "", st.serverString, 256) == 0;
  if (!same) {
    PPLA_Log(PPLA_LOG_STEPS, "Server string is NOT the same as Initialization \n");
    PPLA_Log(PPLA_LOG_STEPS, "Resolve new P2PServer Host Name ...\n");
    int configured = 0;
    if (resolveServers(serverString, s.connServers, &configured) < 0 || configured == 0) {
      resetSlot(handle);
      return PPLA_ERR_FAIL_TO_RESOLVE_NAME;
    }
  } else {
    PPLA_Log(PPLA_LOG_STEPS, "Server string is the same as Initialization \n");
    std::lock_guard<std::mutex> lock(st.mutex);
    for (int i = 0; i < 3; ++i) s.connServers[i] = st.serverAddrs[i];
  }

  PPLA_Log(PPLA_LOG_STEPS, "3. Setup Session structure \n");
  const int skt = bindSessionSocket(udpPort, 10000, 29999, 1000);
  if (skt < 0) {
    resetSlot(handle);
    return PPLA_ERR_UDP_PORT_BIND_FAILED;
  }
  sockaddr_in me{};
  socklen_t slen = sizeof me;
  getsockname(skt, reinterpret_cast<sockaddr*>(&me), &slen);
  PPLA_Log(PPLA_LOG_STEPS, "UDP Port = %d\n", ntohs(me.sin_port));
  {
    // These are first values from the last network detection; MSG_HELLO_ACK replaces the public
    // address later.
    std::lock_guard<std::mutex> lock(st.mutex);
    sockaddr_in local{}, wan{};
    local.sin_family = wan.sin_family = AF_INET;
    local.sin_port = wan.sin_port = me.sin_port;
    inet_pton(AF_INET, st.netInfo.MyLanIP, &local.sin_addr);
    inet_pton(AF_INET, st.netInfo.MyWanIP, &wan.sin_addr);
    s.MyLocalAddr.set(local);
    s.MyWanAddr.set(wan);
  }
  s.role = 0;
  // Set before the thread starts, because it leaves at once when the exit flag is set and takes
  // its socket from Skt.
  s.bExit_recv_proto = 0;
  s.bSessionReady = 0;
  s.Skt = skt;

  PPLA_Log(PPLA_LOG_STEPS, "4. Create UDP recv Thread\n");
  try {
    s.hthread_recv_proto = std::thread(PPLA_thread_recv_Proto, handle);
  } catch (const std::system_error&) {
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  PPLA_Log(PPLA_LOG_STEPS, "5. Send Hello\n");
  for (const sockaddr_in& a : s.connServers) {
    if (a.sin_addr.s_addr != 0) sendHello(skt, a);
  }
  // 1 stands for no answer yet. It is set before the first request goes out, so it cannot wipe out
  // a server's answer.
  s.P2PReqResult = 1;
  auto sendP2PReqs = [&] {
    for (const sockaddr_in& a : s.connServers) {
      if (a.sin_addr.s_addr != 0) sendP2PReq(skt, a, s.did, s.MyLocalAddr.get());
    }
  };
  int result;
  if (uint8_t(bEnableLanSearch) == 0x7F) {
    // With this flag the handler ignores punches and MSG_P2P_RDY, so the check does not turn into
    // a direct session.
    s.FlagOnLineDetectOnly = 1;
    sendP2PReqs();
    int budget = 50;
    while (budget > 0) {
      const int8_t r = s.P2PReqResult;
      if (r == 0 || r == -1 || r == -3) break;
      // Silence is given 50 rounds of 100 ms, about 5 s. At -2 a round costs 8, so a full budget
      // is used up after 7 rounds, which still leaves another server about 0.7 s to answer
      // otherwise.
      budget -= r == -2 ? 8 : 1;
      clk.sleepMs(100);
    }
    s.bExit_recv_proto = 1;
    ppla::clock().joinThread(s.hthread_recv_proto);
    close(skt);
    const int8_t r = s.P2PReqResult;
    resetSlot(handle);
    result = r == 1 ? PPLA_ERR_TIMEOUT : resultOf(r);
    PPLA_Log(PPLA_LOG_CALLS, "PPLA_Connect() Exit,  Result = %d --- (bEnableLanSearch == 0x7F) \n", result);
    return result;
  }

  PPLA_Log(PPLA_LOG_STEPS, "6. Send LanSearching & P2P Req\n");
  const uint8_t mode = uint8_t(bEnableLanSearch);
  const int v = (mode >> 1) & 0x0F;
  // The limit counts rounds of the direct phase: mode 0x05 gives v = 2 and a limit of 20, v = 0
  // gives 45, and v = 15 leaves the phase out.
  const int limit = v == 0 ? 45 : (v == 15 ? 0 : 10 * v);
  // Counts below 0 are the LAN phase: from -14 a search goes out at each even count, seven in
  // about 1.4 s. From 0 on, the servers are asked at multiples of 5.
  for (int counter = (mode & 1) ? -14 : 0; counter < limit && !st.userBreakConnect;) {
    if ((mode & 1) && counter < 0 && counter % 2 == 0) {
      PPLA_Log(PPLA_LOG_STEPS, "LanSearch Broadcastng, Counter = %d\n", 60 - counter);
      std::lock_guard<std::mutex> lock(st.mutex);
      sendLanSearchToTargets(skt);
    }
    if (counter >= 0 && counter % 5 == 0) {
      PPLA_Log(PPLA_LOG_STEPS, "P2P Req, Counter = %d\n", counter);
      sendP2PReqs();
    }
    if (s.bSessionReady) break;
    const int8_t r = s.P2PReqResult;
    if (r == -3 || r == -1) break;
    // Once a server has answered 0 or -2 the count moves by 2, so a limit of 20 takes 10 rounds
    // instead of 20.
    counter += (r == -2 || r == 0) ? 2 : 1;
    clk.sleepMs(100);
  }

  PPLA_Log(PPLA_LOG_STEPS, "7. Ask for Relay...\n");
  // The handler moves this state on: 251 no list yet, 252 relays greeted, 253 a relay answered,
  // 254 its port is known and the relay request sent, 255 request acknowledged. The loop below
  // repeats messages when a step stalls, for 60 counts of 100 ms, about 6 s.
  s.RLYReqResult = 251;
  if (mode & 0x20) {
    PPLA_Log(PPLA_LOG_STEPS, "bit 5 of bEnableLanSearch is '1', so Relay mode is off\n");
  } else {
    int count = 60;
    uint8_t remembered = 251;
    while (count > 0) {
      if (st.userBreakConnect || s.bSessionReady || s.P2PReqResult < 0) break;
      if (s.relayRetry > 0) {
        s.relayRetry = int8_t(s.relayRetry + 1);
        // relayRetry starts at 1, so it reaches 5 on the fourth pass and matches again every tenth
        // pass. Each match starts the exchange over from the list.
        if (s.relayRetry % 10 == 5) {
          PPLA_Log(PPLA_LOG_STEPS, " 1st try failed, go Relay Server only...\n");
          s.RLYReqResult = 251;
        }
      }
      // The state is acted on at every third count, about every 300 ms, while the exit tests above
      // still run every 100 ms.
      if (count % 3 != 0) {
        --count;
        clk.sleepMs(100);
        continue;
      }
      const uint8_t state = s.RLYReqResult;
      // The handler has already sent the port or relay request when it sets 253 or 254, so the
      // loop repeats it only when it finds the same state a second time.
      const bool first = state != remembered;
      if (state == 251 || state == 252 || state == 253 || state == 254 || state == 255) {
        if (state == 255 && !first) {
          // Still 255 at the second look, so the state steps back to 254. As remembered is 255,
          // the next look counts as the first one at 254, and the request is repeated at the look
          // after that.
          s.RLYReqResult = 254;
          remembered = 255;
          continue;
        }
        if (state == 251) sendToServers(s, sendListReq1);
        if (state == 253 && !first) sendRlyPort(skt, s.RLYAddr.get());
        if (state == 254 && !first) sendRlyReq(skt, s.P2PAddr.get(), s.did, s.RLYAddr.get(), s.relayMagic);
        --count;
        clk.sleepMs(100);
        remembered = state;
        continue;
      }
      if (s.bSessionReady) break;  // state 1: the relay made the session
      // The handler stores 1 shortly before it sets bSessionReady, and the loop may arrive in
      // between. It then looks again after 1 ms without using up a count.
      clk.sleepMs(1);
    }
  }
  PPLA_Log(PPLA_LOG_STEPS, "RLYReqResult = %d \n", int(s.RLYReqResult));

  const int8_t p2p = s.P2PReqResult;
  if (p2p < 0 && resultOf(p2p) != 0) {
    result = resultOf(p2p);
  } else if (s.bSessionReady) {
    result = handle;
    PPLA_Log(PPLA_LOG_STEPS, "8. Connect result: Session is Ready\n");
  } else if (st.userBreakConnect) {
    result = PPLA_ERR_USER_CONNECT_BREAK;
  } else {
    result = PPLA_ERR_TIMEOUT;
    PPLA_Log(PPLA_LOG_STEPS, "8. Connect result: Time Out\n");
  }
  // Needed for the endings without a session, where the handler has not set the flag. Joining
  // before close keeps the thread from receiving on a closed descriptor.
  s.bExit_recv_proto = 1;
  ppla::clock().joinThread(s.hthread_recv_proto);
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Connect() Exit, ret =%d \n", result);
  if (result < 0) {
    close(skt);
    resetSlot(handle);
    return result;
  }
  PPLA_Session_Dump(handle);
  clk.sleepMs(110);
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    s.bExitData = 0;
    for (Channel& c : s.ch) c.reset();
  }
  if (!startDataThreads(handle)) {
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  return result;
}

int32_t PPLA_ConnectByServer(const char* didText, int8_t bEnableLanSearch, uint16_t udpPort,
                             const char* serverString) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  // normaliseDid reads 64 characters and writes at most a dash and the character for each, so the
  // longest result is 128 characters plus the end mark, 129 bytes.
  char text[130];
  normaliseDid(didText, text, sizeof text);
  DidParts d{};
  if (checkDid(text) != 0 || splitDid(text, &d) != 0) return PPLA_ERR_INVALID_ID;
  return PPLA_Connect(d.prefix, d.serial, d.check, bEnableLanSearch, udpPort, serverString);
}

int32_t PPLA_ConnectByDID(const char* didText, int8_t bEnableLanSearch, uint16_t udpPort) {
  return PPLA_ConnectByServer(didText, bEnableLanSearch, udpPort, state().serverString);
}

// Only sets a flag, which the direct and relay loops read on each pass; the 0x7F check does not
// read it. The connect reports the break unless a session is ready or a server has given a
// negative answer.
int32_t PPLA_Connect_Break() {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  state().userBreakConnect = true;
  return 0;
}

// The cast keeps the bits, and PPLA_Connect casts back before reading them.
extern "C" int32_t QXP2P_ConnectByServer(const char* uid, uint8_t lanSearch, uint16_t udpPort,
                                         const char* serverList) {
  return PPLA_ConnectByServer(uid, int8_t(lanSearch), udpPort, serverList);
}
