// Library B's master, group and relay servers in one stand-in on 127.0.0.1
// (or another address of this machine):
// one UDP socket and, when asked, one TCP listener, on ports the test picks
// (0: any). It answers each query the way the protocol gives it, remembers
// where devices logged in from, and records every message it receives. As
// the relay it pairs a client's relay request with the device that logged
// in, and forwards the relayed kinds between the two, losing or doubling
// them on a seeded pattern when asked.
//
// Threads: the constructor starts one worker thread that owns both sockets
// and the TCP connections; the destructor joins it. The accessors may be
// called from any thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "TcpFramer.h"
#include "Wire.h"

namespace pplbservers {

using pplb::PeerAddr;

class PplbServers {
 public:
  enum class Uid { Known, Unknown, Refused };
  enum class GroupForm { Plain, Extended };
  struct Options {
    Uid uid = Uid::Known;
    GroupForm groupForm = GroupForm::Plain;
    bool punch = true;  // answer punch requests with the device's address
    bool relay = true;  // accept relay requests
    // The device's address for punch answers; unset: where the UID last
    // logged in from.
    PeerAddr device;
    uint16_t udpPort = 0;
    bool tcp = false;  // listen on TCP as well
    uint16_t tcpPort = 0;
    bool ignoreUdp = false;  // record UDP messages but answer none (forces TCP)
    uint16_t groupKey[3] = {1, 2, 3};
    // Option bits (0x0400, 0x0800) set in the route flags of group answers.
    uint16_t groupAnswerFlags = 0;
    // The address both sockets bind to (host byte order): loopback unless a
    // test needs servers on another address of this machine.
    uint32_t bindIp = INADDR_LOOPBACK;
    uint32_t addressWord = 0x51;  // sent in address answers
    // TCP path: answer address queries at all (off: the client's query runs out).
    bool answerAddress = true;
    // The relay's answer to a relay request: 0 available, -5 unavailable,
    // -1 refused, -6 device unreachable.
    int32_t relayResult = 0;
    double relayLossPercent = 0;       // relayed messages lost, seeded
    double relayDuplicatePercent = 0;  // relayed messages sent twice
    uint32_t relaySeed = 1;
    // Encapsulated relay messages go on as their inner message alone
    // instead of whole behind a rewritten outer header.
    bool relayStripsEncapsulation = false;
    // Before answering a relay request, ask the device with a device check
    // that carries the client's security mode, and pass the device's mode
    // from its answer on in the relay answer (as authenticated sessions
    // need); off: answer at once with mode 0.
    bool relayAsksDevice = false;
    // Measures loss intervals; null: real time.
    std::shared_ptr<pplb::Clock> clock;
  };
  struct RelayStats {
    uint64_t seen = 0;        // relayed kinds received, lost ones included
    uint64_t forwarded = 0;   // copies sent on, duplicates included
    uint64_t lost = 0;        // by the loss share or a loss interval
    uint64_t strangers = 0;   // from neither end of a pair with that tag
    // Relayed kinds forwarded that came in the encapsulated form, by sender.
    uint64_t encapsulatedFromClient = 0, encapsulatedFromDevice = 0;
    size_t pairs = 0;         // client and device ends joined by a tag
  };
  struct Received {
    uint16_t command;
    bool overTcp;
    PeerAddr from;
    std::vector<uint8_t> payload;
  };

  explicit PplbServers(Options o);
  ~PplbServers();
  PplbServers(const PplbServers&) = delete;
  PplbServers& operator=(const PplbServers&) = delete;

  // False when a socket could not be made or bound.
  bool ok() const { return fd_ >= 0 && (!options_.tcp || listenFd_ >= 0); }
  PeerAddr address() const { return self_; }
  uint16_t tcpPort() const { return tcpPort_; }
  int received(uint16_t command);
  // Every message of this command received so far (reports, logins).
  std::vector<Received> messages(uint16_t command);
  // Where a device with this UID logged in from; port 0 when it did not.
  PeerAddr loggedIn(const std::string& uid);
  void setIgnoreUdp(bool on) { ignoreUdp_ = on; }
  // Every message that arrives within the next `ms` (on the options' clock)
  // is lost, server queries and relayed kinds alike.
  void startLossInterval(uint64_t ms);
  // Asks the device that logged in with this UID whether it takes a client,
  // on the path it logged in on; its answer is recorded like any message.
  void askDeviceCheck(const std::string& uid);
  RelayStats relayStats();
  // Closes every TCP connection at the worker's next round (a server that
  // went away, for reconnect tests).
  void dropTcpLinks() { dropLinks_ = true; }

 private:
  struct Link {
    int fd;
    PeerAddr peer;
    pplb::TcpFramer framer;
  };
  // Where an answer goes: a UDP address, or a TCP connection (fd >= 0).
  struct Reply {
    PeerAddr to;
    int fd = -1;
  };
  void send(uint16_t command, uint16_t routeFlags, const std::vector<uint8_t>& payload, const Reply& r);
  void handle(const pplb::PplbHeader& h, const uint8_t* p, size_t n, const Reply& r, bool overTcp);
  // The TCP path's options (true when the message is handled), and the
  // relay pairs of a link that closed.
  bool handleTcp(const pplb::PplbHeader& h, const uint8_t* p, size_t n, const Reply& r, bool overTcp);
  void forgetTcpLink(int fd);
  void sendPendingChecks();
  void readUdp();
  void acceptTcp();
  bool readLink(Link& l);
  void run();

  // The relay (worker thread only).
  struct RelayPair {
    uint16_t tag;
    std::string uid;
    Reply client, device;
    bool answered = true;  // false while the device's security mode is asked
  };
  bool inLossInterval(uint16_t command);
  void sendMessage(std::vector<uint8_t> message, const Reply& r);
  Reply replyFor(const PeerAddr& a) const;
  void onRelayRequest(const pplb::PplbHeader& h, const std::vector<uint8_t>& uid, const Reply& r);
  void sendRelayAnswer(const std::vector<uint8_t>& uid, uint16_t deviceMode, const Reply& r);
  void onDeviceCheckAnswer(const pplb::PplbHeader& h, const std::vector<uint8_t>& uid, const Reply& r);
  void onRelayConfirm(const std::vector<uint8_t>& uid, const Reply& r);
  void forwardRelayed(const pplb::PplbHeader& h, const uint8_t* p, size_t n, const Reply& r);
  std::vector<RelayPair> pairs_;
  uint16_t nextRelayTag_ = 0x0100;
  std::mt19937 relayRng_;
  std::shared_ptr<pplb::Clock> clock_;
  std::atomic<uint64_t> lossUntilUs_{0};
  RelayStats relayStats_;  // under mutex_

  Options options_;
  int fd_ = -1, listenFd_ = -1;
  PeerAddr self_;
  uint16_t tcpPort_ = 0;
  std::atomic<bool> ignoreUdp_{false};
  std::vector<Link> links_;  // worker thread only
  std::mutex mutex_;
  std::map<uint16_t, int> counts_;
  std::vector<Received> log_;
  std::map<std::string, PeerAddr> devices_;
  std::map<std::string, Reply> deviceReplies_;  // under mutex_: where each login came from
  std::vector<std::string> pendingChecks_;      // under mutex_; sent by the worker
  std::atomic<bool> dropLinks_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace pplbservers
