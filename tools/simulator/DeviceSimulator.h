// A stand-in device for tests: a TCP server on 127.0.0.1 that frames and
// parses messages of both protocol generations the way a device does,
// records every message it receives, and answers through scripted replies
// and per-message-id handlers. Device-side command handlers are added with
// on(); each handler runs on its connection's reader thread, so replies leave
// in the order the requests came in. A command's device side looks like:
//
//   sim.on(2, 44, [](qxsim::SimConnection& conn, const qxsim::SimMessage& m) {
//     conn.reply(m, QX_STATUS_DONE, qxsim::toBytes(osdBodyFor(m.extension())));
//   });
//
// and a login answer moves the connection to generation 2 with
// conn.setGeneration(2) (or SimReply::switchToGeneration) after replying.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Protocol/NetMsgHeader.h"

namespace qxsim {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// One message as the device read it.
struct SimMessage {
  uint64_t connection = 0;  // 1, 2, ... in accept order
  int generation = 1;       // framing it was read with
  NET_MSG_HEADER header{};
  Bytes body;

  // Generation 2: the Extension part and the payload, by payloadOffset
  // (empty when the offset lies beyond the body).
  std::string extension() const;
  Bytes payload() const;
  std::string payloadText() const;
};

// Frames a message of either generation, written independently of the SDK's
// own writer so that tests compare two implementations.
Bytes frameV10(uint32_t msgId, uint32_t msgHandle, uint32_t rspCode, const Bytes& body = {});
Bytes frameV20(uint32_t msgId, uint32_t msgHandle, uint32_t rspCode, std::string_view extension = {},
               const Bytes& payload = {});
Bytes toBytes(std::string_view text);

// A scripted answer to the next message with a given id.
struct SimReply {
  uint32_t status = QX_STATUS_DONE;
  Bytes body;                      // whole body (Extension part included)
  uint32_t payloadOffset = 0;      // generation 2 only
  std::optional<uint32_t> msgId;   // default: the request's
  int switchToGeneration = 0;      // 1 or 2: frame later messages of this connection so
  bool silent = false;             // the message is taken and never answered
};

class SimConnection {
 public:
  SimConnection(int fd, uint64_t id, int generation);
  ~SimConnection();
  SimConnection(const SimConnection&) = delete;
  SimConnection& operator=(const SimConnection&) = delete;

  uint64_t id() const { return id_; }
  int generation() const;
  void setGeneration(int generation);

  // Raw bytes to the client; false once the connection is gone.
  bool send(const Bytes& bytes);
  // A message framed with the connection's current generation.
  bool sendMessage(uint32_t msgId, uint32_t msgHandle, uint32_t status, const Bytes& body = {},
                   uint32_t payloadOffset = 0);
  // Answers a request: its msgId and msgHandle, framed with the current generation.
  bool reply(const SimMessage& request, uint32_t status, const Bytes& body = {}, uint32_t payloadOffset = 0);
  void close();
  bool closed() const;

 private:
  friend class DeviceSimulator;
  int fd_;
  uint64_t id_;
  std::mutex sendMutex_;  // one writer at a time; close() does not wait for it
  std::atomic<int> generation_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> readerEnded_{false};  // its reader touches nothing of the simulator any more
  std::thread reader_;
};

using SimHandler = std::function<void(SimConnection&, const SimMessage&)>;

struct SimStats {
  uint64_t connections = 0;
  uint64_t bytesSkipped = 0;    // garbage passed over while looking for the magic
  uint64_t oversized = 0;       // headers announcing a body beyond maxBody
  uint64_t bytesRead = 0;       // taken off the connections' sockets
};

class DeviceSimulator {
 public:
  DeviceSimulator();
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  // Listens on 127.0.0.1 (port 0: a free port). 0 or -1.
  int start(uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }

  // Framing of connections accepted from now on (1 until login switches it).
  void setInitialGeneration(int generation);
  // Largest body a header may announce; beyond it the header is skipped as garbage.
  void setMaxBody(uint32_t maxBody);

  // Device-side handlers keyed by message id; generation 0 serves both.
  void on(uint32_t msgId, SimHandler handler) { on(0, msgId, std::move(handler)); }
  void on(int generation, uint32_t msgId, SimHandler handler);
  // Called for messages that no scripted reply and no handler took.
  void onUnhandled(SimHandler handler);
  // Queues a reply for the next message with this id (before any handler).
  void scriptReply(uint32_t msgId, SimReply reply);

  std::vector<SimMessage> messages() const;
  void clearMessages();
  // Waits until at least count messages were recorded.
  bool waitForMessages(size_t count, std::chrono::milliseconds timeout = 5s) const;
  // Waits for a recorded message that matches.
  std::optional<SimMessage> waitForMessage(const std::function<bool(const SimMessage&)>& match,
                                           std::chrono::milliseconds timeout = 5s) const;
  SimStats stats() const;
  // Waits until at least count bytes were taken off the sockets: a test that
  // writes a stream in parts sends the next once the last was read.
  bool waitForBytesRead(uint64_t count, std::chrono::milliseconds timeout = 5s) const;

  // The newest accepted connection.
  std::shared_ptr<SimConnection> waitForClient(std::chrono::milliseconds timeout = 5s) const;
  bool sendToClient(const Bytes& bytes);
  void closeClient();

 private:
  void acceptLoop();
  void readLoop(std::shared_ptr<SimConnection> conn);
  void dispatch(SimConnection& conn, const SimMessage& msg);
  void record(const SimMessage& msg);

  int listenFd_ = -1;
  int wakeFd_ = -1;  // an eventfd: stop() ends the accept loop's wait with it
  uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int initialGeneration_ = 1;
  uint32_t maxBody_ = 1u << 20;
  std::vector<std::shared_ptr<SimConnection>> connections_;
  std::vector<SimMessage> messages_;
  std::map<std::pair<int, uint32_t>, SimHandler> handlers_;
  std::map<uint32_t, std::deque<SimReply>> scripted_;
  SimHandler unhandled_;
  SimStats stats_;
};

}  // namespace qxsim
