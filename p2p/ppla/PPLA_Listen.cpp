/*
 * Waits as a device for one client and turns the result into a running session. PPLA_Listen claims
 * a slot, binds a UDP socket and starts two helper threads, then logs in to the servers from the
 * calling thread until the session is ready, refused, broken off or timed out. The helpers are
 * joined before the data threads take over the same socket. Break flag and timeout live in the
 * shared State, so PPLA_Listen_Break can end the wait from another thread. The remaining calls
 * check login status, detect the network, query a device ID and dump a session.
 */
#include "PPLA_Listen.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "PPLA_Clock.h"
#include "PPLA_Connect.h"
#include "PPLA_Drw.h"
#include "PPLA_Log.h"
#include "PPLA_NetDetect.h"
#include "PPLA_Socket.h"
#include "PPLA_Wire.h"

namespace ppla {

// Listens on a port of its own and runs until bExit_recv_proto is set, answering every search it
// receives.
void PPLA_thread_recv_LanSearch(int32_t handle) {
  Session& s = state().sessions[handle];
  PPLA_Log(PPLA_LOG_LAN, "PPLA_thread_recv_LanSearch Running.\n");
  const int lan = setupListenPort(lanSearchPort());
  PPLA_Log(PPLA_LOG_LAN, "setup_listen_port ret : %d\n", lan);
  // Without this port only LAN discovery is lost; PPLA_Listen goes on with the servers.
  if (lan < 0) return;
  uint8_t payload[PPLA_MAX_PACKET_SIZE];
  while (!s.bExit_recv_proto) {
    sockaddr_in from{};
    uint8_t type = 0;
    uint16_t len = 0;
    // Timeouts and bad datagrams alike lead back to the exit flag, so the thread can be joined
    // soon after it is set.
    if (PPLA_Proto_Recv_ALL(lan, &from, 200, &type, &len, payload, sizeof payload) != 0) continue;
    PPLA_Log(PPLA_LOG_MSG_TRACE, "MsgType = %02X, Size=%d from %s:%d\n", type, len, addrText(from).c_str(),
             ntohs(from.sin_port));
    if (type == MSG_LAN_SEARCH && len == 0) {
      PPLA_Log(PPLA_LOG_LAN, "MSG_LAN_SEARCH\n");
      // Sent from the session socket, not the search socket, so the client sees the port the
      // session will use.
      sendPunchPkt(s.Skt, from, s.did);
    }
  }
  PPLA_Log(PPLA_LOG_LAN, "PPLA_thread_recv_LanSearch Exit.\n");
  close(lan);
}

}  // namespace ppla

using namespace ppla;

// Blocks the caller until there is an outcome and returns a handle or a negative code. Once the
// slot is claimed, each failure path resets it, and closes the socket if one was bound.
int32_t PPLA_Listen(const char* prefix, uint32_t serialNumber, const char* checkCode, uint32_t timeoutSec,
                    uint16_t udpPort, uint8_t bEnableInternet) {
  State& st = state();
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Listen() Enter.\n");
  if (!st.initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (timeoutSec < 60 || timeoutSec > 86400) return PPLA_ERR_INVALID_PARAMETER;
  // The limit of 8 lets strnlen reject long text without reading to its end; 7 characters are the
  // most allowed.
  if (!prefix || !checkCode || strnlen(prefix, 8) > 7 || strnlen(checkCode, 8) > 7 || serialNumber > 0x7FFFFFFFu) {
    return PPLA_ERR_INVALID_ID;
  }
  int handle;
  {
    // Claim, reset and mark share one lock, so no other holder of the mutex meets a half-prepared
    // slot. The -2 stands until the bound socket replaces it.
    std::lock_guard<std::mutex> lock(st.mutex);
    handle = takeSlot();
    if (handle < 0) return handle;
    resetSlotLocked(st.sessions[handle]);
    st.sessions[handle].Skt = -2;
  }
  Session& s = st.sessions[handle];
  st.listenBreak = false;
  snprintf(s.did.prefix, sizeof s.did.prefix, "%s", prefix);
  snprintf(s.did.check, sizeof s.did.check, "%s", checkCode);
  s.did.serial = serialNumber;
  formatDid(s.did, s.DID, sizeof s.DID);
  st.listenTimeout = int32_t(timeoutSec);
  PPLA_Log(PPLA_LOG_STEPS, "ID = %s, TimeOut = %d sec\n", s.DID, int(timeoutSec));

  Clock& clk = ppla::clock();
  // Detection is repeated only when the last resolve is more than a day old. Its direct outputs
  // are not used here; the server addresses are copied from the shared state below.
  if (clk.wallSeconds() - st.LastResolveTime.load() >= 86401u) {
    sockaddr_in servers[3];
    NetInfo rec;
    if (const int r = networkDetect(st.serverString, udpPort, &rec, servers); r != 0) {
      resetSlot(handle);
      return r;
    }
  }
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (int i = 0; i < 3; ++i) s.connServers[i] = st.serverAddrs[i];
  }
  const int skt = bindSessionSocket(udpPort, 10000, 29999, 1000);
  if (skt < 0) {
    resetSlot(handle);
    return PPLA_ERR_UDP_PORT_BIND_FAILED;
  }
  // The port is read back from the socket, since the one bound need not be udpPort.
  sockaddr_in me{};
  socklen_t slen = sizeof me;
  getsockname(skt, reinterpret_cast<sockaddr*>(&me), &slen);
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    sockaddr_in local{}, wan{};
    local.sin_family = wan.sin_family = AF_INET;
    // The WAN address takes the local port as well, which assumes the router keeps it.
    local.sin_port = wan.sin_port = me.sin_port;
    inet_pton(AF_INET, st.netInfo.MyLanIP, &local.sin_addr);
    inet_pton(AF_INET, st.netInfo.MyWanIP, &wan.sin_addr);
    s.MyLocalAddr.set(local);
    s.MyWanAddr.set(wan);
  }
  s.role = 1;
  // Set before the threads start, because the LAN responder answers through it.
  s.Skt = skt;
  PPLA_Log(PPLA_LOG_STEPS, "4. Create UDP recv Thread\n");
  try {
    s.hthread_recv_proto = std::thread(PPLA_thread_recv_Proto, handle);
  } catch (const std::system_error&) {
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  PPLA_Log(PPLA_LOG_STEPS, "5. Create Local LAN Listen Thread\n");
  try {
    s.hthread_recv_LanSearch = std::thread(PPLA_thread_recv_LanSearch, handle);
  } catch (const std::system_error&) {
    // The first helper already runs on this socket and slot, so it has to end before either is
    // released.
    s.bExit_recv_proto = 1;
    ppla::clock().joinThread(s.hthread_recv_proto);
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  PPLA_Log(PPLA_LOG_STEPS, "6. Send Login every 40 second, if bEnableInternet is set\n");
  // Not negative, so the loop keeps waiting until a server's refusal changes it; set before the
  // first login goes out.
  s.LoginResult = 1;
  // Each step is 100 ms, so 60 seconds make 600 steps. The limit is read again every time, which
  // is how PPLA_Listen_Break ends the loop by setting it to 0.
  for (int64_t step = 0; step < int64_t(st.listenTimeout.load()) * 10; ++step) {
    if (bEnableInternet) {
      for (const sockaddr_in& a : s.connServers) {
        // A zero address is a server entry that was not filled in.
        if (a.sin_addr.s_addr == 0) continue;
        if (step == 0) sendHello(skt, a);
        // Logins go out at 0 s, at 3 s and then every 40 s; a 60 second wait sends them at steps
        // 0, 30 and 400.
        if (step % 400 == 0 || step == 30) {
          DevLogin l{};
          l.did = s.did;
          l.natType = st.netInfo.natType;
          l.lanAddr = s.MyLocalAddr.get();
          sendDevLgn(skt, a, l);
        }
      }
    }
    if (s.bSessionReady || s.LoginResult < 0) break;
    clk.sleepMs(100);
  }
  int result;
  // Read once so that all the tests see the same value. A refusal outranks a ready session, and a
  // ready session outranks a break that came too late.
  const int8_t login = s.LoginResult;
  if (login == -3) result = PPLA_ERR_INVALID_PREFIX;
  else if (login == -2) result = PPLA_ERR_ID_OUT_OF_DATE;
  else if (login == -1) result = PPLA_ERR_INVALID_ID;
  else if (login < 0) result = PPLA_ERR_INVALID_ID;  // a refusal without a code of its own
  else if (s.bSessionReady) result = handle;
  else if (st.listenBreak) result = PPLA_ERR_USER_LISTEN_BREAK;
  else result = PPLA_ERR_TIMEOUT;
  // Both helpers must be gone before the data threads start, or the protocol thread would take
  // datagrams meant for them.
  s.bExit_recv_proto = 1;
  ppla::clock().joinThread(s.hthread_recv_proto);
  ppla::clock().joinThread(s.hthread_recv_LanSearch);
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_Listen() is done!!, ret =%d \n", result);
  if (result < 0) {
    close(skt);
    resetSlot(handle);
    return result;
  }
  PPLA_Session_Dump(handle);
  {
    // A leftover exit flag would stop the data threads at once, and old channel contents would
    // upset the numbering.
    std::lock_guard<std::mutex> lock(st.mutex);
    s.bExitData = 0;
    for (Channel& c : s.ch) c.reset();
  }
  // On failure no data thread is left running, so the socket can be closed straight away.
  if (!startDataThreads(handle)) {
    close(skt);
    resetSlot(handle);
    return PPLA_ERR_FAIL_TO_CREATE_THREAD;
  }
  return result;
}

// The text is normalised first, so the check and the split both work on the same form.
int32_t PPLA_ListenByDID(const char* didText, uint32_t timeoutSec, uint16_t udpPort, uint8_t bEnableInternet) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  char text[130];
  normaliseDid(didText, text, sizeof text);
  DidParts d{};
  if (checkDid(text) != 0 || splitDid(text, &d) != 0) return PPLA_ERR_INVALID_ID;
  return PPLA_Listen(d.prefix, d.serial, d.check, timeoutSec, udpPort, bEnableInternet);
}

int32_t PPLA_Listen_Break() {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  // Set before the timeout, so when the loop stops on 0 the reason is already there and is not
  // reported as a timeout. The call does not wait for the listener to finish.
  state().listenBreak = true;
  state().listenTimeout = 0;
  return 0;
}

int32_t PPLA_LoginStatus_Check(uint8_t* flagOut) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!flagOut) return PPLA_ERR_INVALID_PARAMETER;
  const uint32_t last = state().gLastSuccessLoginTime;
  // The flag is 1 up to 60 seconds after a login: 1000 and 1060 give 1, 1000 and 1061 give 0.
  // Logins repeat every 40 seconds, so one answered each time keeps it set. A last time of 0 means
  // no login.
  const uint32_t ago = ppla::clock().wallSeconds() - last;
  PPLA_Log(PPLA_LOG_CALLS, " Last Successful Login time is %d sec before\n", int(ago));
  *flagOut = (last != 0 && ago < 61) ? 1 : 0;
  return 0;
}

int32_t PPLA_NetworkDetect(NetInfo* recordOut, uint16_t udpPort) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!recordOut) return PPLA_ERR_INVALID_PARAMETER;
  sockaddr_in servers[3];
  return networkDetect(state().serverString, udpPort, recordOut, servers);
}

int32_t PPLA_NetworkDetectByServer(NetInfo* recordOut, uint16_t udpPort, const char* serverString) {
  if (!state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  if (!recordOut) return PPLA_ERR_INVALID_PARAMETER;
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_NetworkDetect() Enter.\n");
  sockaddr_in servers[3];
  const int r = networkDetect(serverString, udpPort, recordOut, servers);
  PPLA_Log(PPLA_LOG_CALLS, "PPLA_NetworkDetect() Exit.\n");
  return r;
}

// Sends the query to each known server and takes the first valid answer. Each receive has its own
// wait, so unrelated datagrams prolong the call.
int32_t PPLA_Query_DID(const char* didText, char* answerOut, int32_t answerSize) {
  State& st = state();
  if (!didText) return PPLA_ERR_NOT_INITIALIZED;
  PPLA_Log(PPLA_LOG_STEPS, "1. Send Query to P2P Servers ...\n");
  const int skt = bindSessionSocket(0, 10000, 29999, 1000);
  if (skt < 0) return PPLA_ERR_NOT_INITIALIZED;
  sockaddr_in servers[3];
  {
    // Copied under the lock so that sending and waiting do not hold it.
    std::lock_guard<std::mutex> lock(st.mutex);
    for (int i = 0; i < 3; ++i) servers[i] = st.serverAddrs[i];
  }
  for (const sockaddr_in& a : servers) {
    if (a.sin_addr.s_addr != 0) sendQueryDid(skt, a, didText);
  }
  PPLA_Log(PPLA_LOG_STEPS, "2. Waiting Query response from P2P Servers ...\n");
  uint8_t payload[PPLA_MAX_PACKET_SIZE];
  for (;;) {
    sockaddr_in from{};
    uint8_t type = 0;
    uint16_t len = 0;
    const int r = PPLA_Proto_Recv_ALL(skt, &from, 5000, &type, &len, payload, sizeof payload);
    if (r == -1 || r == -2) {
      close(skt);
      return PPLA_ERR_NOT_INITIALIZED;
    }
    // Anything but a 64 byte answer is skipped and the wait goes on.
    if (r != 0 || type != MSG_QUERY_DID_ACK || len != 64) continue;
    // Address and port must both match a queried server, so other hosts cannot supply the answer.
    bool server = false;
    for (const sockaddr_in& a : servers) {
      server = server || (a.sin_addr.s_addr == from.sin_addr.s_addr && a.sin_port == from.sin_port);
    }
    if (!server) continue;
    PPLA_Log(PPLA_LOG_STEPS, "Receive MSG_QUERY_DID_ACK from %s:%d\n", addrText(from).c_str(), ntohs(from.sin_port));
    // The text may fill all 64 bytes without a NUL, so the length is bounded by both sizes. With
    // answerSize 16, at most 15 characters and a NUL are stored; with no buffer the call still
    // succeeds.
    if (answerOut && answerSize > 0) {
      const size_t n = strnlen(reinterpret_cast<const char*>(payload), std::min<size_t>(64, size_t(answerSize) - 1));
      memcpy(answerOut, payload, n);
      answerOut[n] = '\0';
    }
    close(skt);
    return 0;
  }
}

void PPLA_Session_Dump(int32_t handle) {
  // A negative code from a failed call can be passed in without indexing outside the table.
  if (handle < 0 || handle >= PPLA_MAX_SESSIONS) return;
  const Session& s = state().sessions[handle];
  const auto line = [](const char* name, const sockaddr_in& a) {
    PPLA_Log(PPLA_LOG_DUMP, " %s: %s:%d\n", name, addrText(a).c_str(), ntohs(a.sin_port));
  };
  PPLA_Log(PPLA_LOG_DUMP, "-------- Dummp Session Handle: %d --------\n", handle);
  PPLA_Log(PPLA_LOG_DUMP, " Skt = %d\n", int(s.Skt));
  line("RemoteAddr", s.RemoteAddr.get());
  line("MyLocalAddr", s.MyLocalAddr.get());
  line("MyWanAddr", s.MyWanAddr.get());
  PPLA_Log(PPLA_LOG_DUMP, " ConnectTime: %d sec before\n", int(ppla::clock().wallSeconds() - s.ConnectTime));
  PPLA_Log(PPLA_LOG_DUMP, " DID: %s\n", s.DID);
  PPLA_Log(PPLA_LOG_DUMP, " I am Client or Device: %s\n", s.role ? "Device" : "Client");
  PPLA_Log(PPLA_LOG_DUMP, " Connection Mode: %s\n", s.mode ? "Relay" : "P2P");
  PPLA_Log(PPLA_LOG_DUMP, " bExit_recv_proto %d\n", int(s.bExit_recv_proto));
  PPLA_Log(PPLA_LOG_DUMP, " bSessionReady %d\n", int(s.bSessionReady));
  line("P2PAddr", s.P2PAddr.get());
  line("RLYAddr", s.RLYAddr.get());
  PPLA_Log(PPLA_LOG_DUMP, " P2PReqResult :%d, LoginResult :%d, RLYReqResult = %d\n", int(s.P2PReqResult),
           int(s.LoginResult), int(s.RLYReqResult));
  PPLA_Log(PPLA_LOG_DUMP, "-----End of Dummp Session Handle: %d -----\n", handle);
}
