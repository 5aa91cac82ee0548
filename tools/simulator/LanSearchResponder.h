// Device side of the LAN search: a UDP socket on 127.0.0.1 that answers each
// probe with the 388-byte replies of the devices it stands for.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qxsim {

struct SimLanDevice {
  std::string ip = "127.0.0.1";  // the address the reply names
  int32_t port = 6000;
  std::string name = "sim";
  std::string uid = "SIM-UID";
  uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  int8_t deviceType = 1;
  int8_t channelCount = 4;
  uint32_t marker = 0xAAAA;
};

// The reply bytes of one device.
std::vector<uint8_t> lanSearchReply(const SimLanDevice& device);

class LanSearchResponder {
 public:
  LanSearchResponder();
  ~LanSearchResponder();
  LanSearchResponder(const LanSearchResponder&) = delete;
  LanSearchResponder& operator=(const LanSearchResponder&) = delete;

  // Binds 127.0.0.1 on a free port and starts answering: 0 / -1.
  // Replies go to 127.0.0.1:replyPort, where the search listens.
  int start(uint16_t replyPort);
  void stop();
  uint16_t port() const { return port_; }

  void setDevices(std::vector<SimLanDevice> devices);
  // Probes seen so far (4-byte AA AA 00 00 datagrams).
  int probes() const { return probes_.load(); }

 private:
  void loop();

  int fd_ = -1;
  int wakeFd_ = -1;  // an eventfd: stop() ends the loop's wait with it
  uint16_t port_ = 0;
  uint16_t replyPort_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<int> probes_{0};
  mutable std::mutex mutex_;
  std::vector<SimLanDevice> devices_;
  std::thread thread_;
};

}  // namespace qxsim
