// A stand-in for library A's rendezvous servers on 127.0.0.1: up to three
// server sockets on ports the test picks (0: any), answering greetings with
// the address they see (or a scripted mapped port), device logins, and P2P
// requests with a scripted result and, when allowed, punch orders to both
// sides. Written from the datagram layout, apart from the library's code.
// One thread, owned by the simulator: start() makes it, stop() joins it.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace rendezvous {

struct Options {
  bool answerHello = true;
  uint16_t mappedPort[3] = {0, 0, 0};  // reported in greetings; 0 reports the real port
  int8_t loginAnswer = 0;
  bool answerP2P = true;
  int8_t p2pAnswer = 0;  // for a device that logged in; others get -2
  bool punch = true;     // order both sides to punch towards each other
  bool relay = true;     // list the relay and broker relayed sessions
  double relayDrop = 0;  // share of forwarded datagrams the relay loses (seeded, repeatable)
  uint32_t seed = 1;
};

class RendezvousSim {
 public:
  RendezvousSim() = default;
  ~RendezvousSim();
  RendezvousSim(const RendezvousSim&) = delete;
  RendezvousSim& operator=(const RendezvousSim&) = delete;

  bool start(int servers = 3, const uint16_t* ports = nullptr);
  void stop();
  uint16_t port(int i) const { return port_[i]; }
  // "127.0.0.1:<port>," for each server: the plain server list.
  std::string serverList() const;
  void setOptions(const Options& o);
  int hellos();
  int p2pRequests();
  int logins();
  // Waits until a device with that ID has logged in; false on time-out.
  bool waitForDevice(const std::string& did, std::chrono::milliseconds timeout);
  // Waits until every datagram sent to the servers and the relay so far has
  // been handled (and answered, where the options say so); false on time-out.
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  uint16_t relayPort() const { return relayPort_; }
  // Datagrams the relay passed between a paired client and device.
  int relayed();

 private:
  void run();
  void handle(int server, const uint8_t* d, size_t n, const sockaddr_in& from);
  void handleRelay(const uint8_t* d, size_t n, const sockaddr_in& from);
  int n_ = 0;
  int skt_[3] = {-1, -1, -1};
  uint16_t port_[3] = {0, 0, 0};
  int wake_[2] = {-1, -1};
  int relaySkt_ = -1;
  uint16_t relayPort_ = 0;
  uint32_t magic_ = 0x5EED1234;
  sockaddr_in relayClient_{}, relayDevice_{};
  bool haveClient_ = false, haveDevice_ = false;
  uint8_t relayDid_[20] = {};
  int relayed_ = 0;
  uint64_t rng_ = 0;
  std::mutex mutex_;  // options, devices, counts
  Options options_;
  std::map<std::string, sockaddr_in> devices_;
  std::condition_variable devicesChanged_;
  int hellos_ = 0, p2pRequests_ = 0, logins_ = 0;
  std::thread thread_;
  std::mutex idleMutex_;
  std::condition_variable idleChanged_;
  bool handling_ = false;  // under idleMutex_: the thread is past its poll
  bool inputPending();
};

}  // namespace rendezvous
