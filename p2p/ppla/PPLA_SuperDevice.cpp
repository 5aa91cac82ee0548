/*
 * Runs one relay on its own thread: it logs in at the servers, waits for a client and a device
 * that present the magic word, then forwards datagrams between them. superDeviceStart sets state 1
 * and launches run, which moves to 2 once a port is handed out, to 3 while ending and to 0 on
 * exit. A stop is a request made through state and enabled, which run checks between short
 * receives. run never takes the control mutex, so a stop can hold it while joining.
 */
#include "PPLA_SuperDevice.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "PPLA_Clock.h"
#include "PPLA_Log.h"
#include "PPLA_NetDetect.h"
#include "PPLA_Session.h"
#include "PPLA_Socket.h"

namespace ppla {
namespace {

// state, enabled and port are atomic because run and outside callers use them at the same time.
// did is plain: it is written only while no run is active.
struct Service {
  std::mutex control;  // start and stop
  std::atomic<int> state{0};
  std::atomic<bool> enabled{false};
  std::atomic<uint16_t> port{0};
  std::thread thread;
  DidParts did{};
};

Service& service() {
  static Service s;
  return s;
}

bool same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Both address and port must match. Empty entries are skipped, so a zero address cannot pass as a
// server.
bool fromServer(const sockaddr_in servers[3], const sockaddr_in& from) {
  for (int i = 0; i < 3; ++i) {
    if (servers[i].sin_addr.s_addr != 0 && same(servers[i], from)) return true;
  }
  return false;
}

void run() {
  Service& sv = service();
  PPLA_Log(PPLA_LOG_RELAY, "PPLA_thread_SuperDevice Running.\n");
  const int skt = bindSessionSocket(0, 2000, 8999, 1000);
  if (skt < 0) {
    sv.state = 0;
    return;
  }
  sockaddr_in me{};
  socklen_t slen = sizeof me;
  getsockname(skt, reinterpret_cast<sockaddr*>(&me), &slen);
  sv.port = ntohs(me.sin_port);
  PPLA_Log(PPLA_LOG_RELAY, "UDP Port = %d\n", int(sv.port));
  // The magic word is the only pairing credential: it must not be guessable.
  uint32_t magic = 0;
  if (getrandom(&magic, sizeof magic, 0) != sizeof magic) {
    close(skt);
    sv.state = 0;
    return;
  }
  sockaddr_in servers[3];
  {
    // Copied once, so the loops below need no library mutex; a later change to the server list
    // reaches only the next run.
    std::lock_guard<std::mutex> lock(state().mutex);
    for (int i = 0; i < 3; ++i) servers[i] = state().serverAddrs[i];
  }
  // Until a login answer brings the public address, wan holds the local one, so the port offered
  // is the locally bound port.
  sockaddr_in wan = me, client{}, device{};
  bool haveClient = false, haveDevice = false;
  DidParts pairDid = sv.did;
  uint8_t buf[PPLA_RECV_SIZE];
  uint8_t payload[PPLA_MAX_PACKET_SIZE];
  // The payload holds two 16-byte addresses. Each non-zero one is greeted four times, 10 ms apart,
  // since single datagrams can get lost.
  const auto helloTo = [&](const uint8_t* p, uint16_t len, const sockaddr_in& from) {
    if (len != 32 || !fromServer(servers, from)) return;
    const sockaddr_in a = unpackAddr(p), b = unpackAddr(p + 16);
    for (int i = 0; i < 4; ++i) {
      if (i) clock().sleepMs(10);
      if (a.sin_addr.s_addr) sendHelloToAck(skt, a);
      if (b.sin_addr.s_addr) sendHelloToAck(skt, b);
    }
  };
  // Login and pairing.
  int idle = 0;
  for (int pass = 0; sv.enabled && (sv.state == 1 || sv.state == 2) && !(haveClient && haveDevice); ++pass) {
    // Logs in on pass 0 and on each 400th pass after it. A pass ends early when a packet arrives,
    // so traffic shortens the interval.
    if (sv.state == 1 && pass % 400 == 0) {
      for (const sockaddr_in& a : servers) {
        if (a.sin_addr.s_addr) sendSdevLgn(skt, a, sv.did);
      }
    }
    sockaddr_in from{};
    uint8_t type = 0;
    uint16_t len = 0;
    const int r = PPLA_Proto_Recv_ALL(skt, &from, 100, &type, &len, payload, sizeof payload);
    if (r != 0) {
      // Once the port is handed out, 51 passes in a row without a packet end the run; state 1 has
      // no such limit.
      if (sv.state == 2 && ++idle > 50) sv.state = 3;
      continue;
    }
    idle = 0;
    if (type == MSG_HELLO_TO) {
      helloTo(payload, len, from);
    } else if (sv.state == 1 && type == MSG_SDEV_LGN_ACK && len == PPLA_ADDR_SIZE && fromServer(servers, from)) {
      wan = unpackAddr(payload);
      PPLA_Log(PPLA_LOG_RELAY, "MSG_SDEV_LGN_ACK, WanAddr= %s:%d \n", addrText(wan).c_str(), ntohs(wan.sin_port));
    } else if (sv.state == 1 && (type == MSG_RLY_HELLO || type == MSG_RLY_PORT)) {
      if (len != 0) {
        PPLA_Log(PPLA_LOG_RELAY, "<<<DataSize != 0>>>\n");
        continue;
      }
      if (type == MSG_RLY_HELLO) {
        sendRlyHelloAck(skt, from);
      } else {
        for (int i = 0; i < 4; ++i) {
          if (i) clock().sleepMs(10);
          sendRlyPortAck(skt, from, magic, ntohs(wan.sin_port));
        }
        // Further port requests are ignored from here on, so one run serves a single pairing.
        sv.state = 2;
      }
    } else if (sv.state == 2 && type == MSG_RLY_PKT && len == 28) {
      const RlyPkt p = unpackRlyPkt(payload);
      if (p.magic != magic) continue;
      // Role 1 is the device and any other value the client. Until both are known, a repeated
      // packet replaces the stored address for its role.
      if (p.role == 1) {
        device = from;
        haveDevice = true;
        PPLA_Log(PPLA_LOG_RELAY, "skt=%d, DeviceAddr=%s:%d\n", skt, addrText(from).c_str(), ntohs(from.sin_port));
      } else {
        client = from;
        haveClient = true;
        pairDid = p.did;
        PPLA_Log(PPLA_LOG_RELAY, "skt=%d, ClientAddr=%s:%d\n", skt, addrText(from).c_str(), ntohs(from.sin_port));
      }
    }
  }
  // Checked again because a stop or the idle limit also ends the loop above.
  if (haveClient && haveDevice && sv.enabled && sv.state == 2) {
    sendRlyRdy(skt, client, pairDid);
    sendRlyRdy(skt, device, pairDid);
    bool heardClient = false;
    idle = 0;
    while (sv.enabled && sv.state == 2) {
      sockaddr_in from{};
      const int n = udpRecv(skt, buf, PPLA_MAX_PACKET_SIZE, &from, 100);
      if (n < 0) break;
      if (n == 0) {
        // Gives up after 51 silent waits of 100 ms, about five seconds. Datagrams from strangers
        // neither raise nor reset the count.
        if (++idle > 50) break;
        // Every half second of silence the ready message is repeated, in case it was lost: to the
        // device each time, to the client only until it has sent something.
        if (idle % 5 == 0) {
          sendRlyRdy(skt, device, pairDid);
          if (!heardClient) sendRlyRdy(skt, client, pairDid);
        }
        continue;
      }
      // Only the paired two: anyone else could inject into the session.
      if (same(from, client)) {
        heardClient = true;
        idle = 0;
        PPLA_Log(PPLA_LOG_RELAY, "C-->D, size=%d\n", n);
        udpSend(buf, size_t(n), skt, device);
      } else if (same(from, device)) {
        idle = 0;
        PPLA_Log(PPLA_LOG_RELAY, "D-->C, size=%d\n", n);
        udpSend(buf, size_t(n), skt, client);
      }
    }
  }
  sv.state = 3;
  if (haveDevice) sendClose(skt, device);
  if (haveClient) sendClose(skt, client);
  PPLA_Log(PPLA_LOG_RELAY, "PPLA_thread_SuperDevice Exit.\n");
  close(skt);
  sv.port = 0;
  // Set last, because state 0 is what lets superDeviceStart begin a new run.
  sv.state = 0;
}

}  // namespace

bool superDeviceStart(const DidParts& did) {
  Service& sv = service();
  std::lock_guard<std::mutex> lock(sv.control);
  if (!sv.enabled || sv.state != 0) return false;
  // A finished thread stays joinable, and assigning a new one over it would terminate the program.
  if (sv.thread.joinable()) clock().joinThread(sv.thread);  // the last run has ended
  sv.did = did;
  // Must precede the thread's start: run leaves its login loop at once when it finds state 0.
  sv.state = 1;
  try {
    sv.thread = std::thread(run);
  } catch (const std::system_error&) {
    sv.state = 0;
    return false;
  }
  return true;
}

void superDeviceStop() {
  Service& sv = service();
  std::lock_guard<std::mutex> lock(sv.control);
  if (sv.state >= 1) sv.state = 3;
  if (sv.thread.joinable()) clock().joinThread(sv.thread);
}

int superDeviceState() { return service().state; }
uint16_t superDevicePort() { return service().port; }

}  // namespace ppla

int32_t PPLA_SuperDevice_Enable(uint8_t enable) {
  if (!ppla::state().initialised) return PPLA_ERR_NOT_INITIALIZED;
  // Enabling only permits a later start. When disabling, the flag is cleared before the stop, so
  // no new run can begin once the thread is joined.
  ppla::service().enabled = enable != 0;
  if (!enable) ppla::superDeviceStop();
  return 0;
}
