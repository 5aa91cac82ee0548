/*
 * Runs a device on a loopback TCP port for clients to talk to. One thread accepts connections, and
 * each connection has a reader thread that cuts the byte stream into messages, records each one
 * and then dispatches it to a scripted reply or a handler. mutex_ guards the connections,
 * handlers, scripts, messages and statistics, and changed_ wakes the wait methods when these grow.
 * Handlers run on the reader thread without the lock. stop() ends the accept thread first and the
 * readers after it.
 */
#include "simulator/DeviceSimulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "util/ByteOrder.h"

namespace qxsim {
namespace {

void putWords(Bytes& out, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    uint8_t b[4];
    qx::putLE32(b, w);
    out.insert(out.end(), b, b + 4);
  }
}

// These have to be the little-endian bytes of QX_NET_MSG_MAGIC: readLoop tests the word but
// searches for these bytes when it has lost its place.
const uint8_t kMagicBytes[4] = {0xF0, 0xDE, 0xBC, 0x0A};

// Offset of the first position from 1 on where the magic (or, at the tail, a
// beginning of it) stands; size when there is none.
size_t nextMagicCandidate(const Bytes& buf) {
  // Starting at 1 guarantees progress, since the caller drops at least one byte. If a 30-byte
  // buffer ends in F0 DE and holds no other match, the result is 28, which keeps those two bytes
  // until the rest of the magic arrives.
  for (size_t j = 1; j < buf.size(); ++j) {
    const size_t n = std::min<size_t>(4, buf.size() - j);
    if (std::memcmp(buf.data() + j, kMagicBytes, n) == 0) return j;
  }
  return buf.size();
}

}  // namespace

// payloadOffset splits a generation 2 body: with 30 bytes and offset 10, the extension is the
// first 10 and the payload the other 20. An offset past the end makes both empty.
std::string SimMessage::extension() const {
  if (generation != 2 || header.payloadOffset > body.size()) return {};
  return std::string(reinterpret_cast<const char*>(body.data()), header.payloadOffset);
}

Bytes SimMessage::payload() const {
  if (generation != 2) return body;
  if (header.payloadOffset > body.size()) return {};
  return Bytes(body.begin() + header.payloadOffset, body.end());
}

std::string SimMessage::payloadText() const {
  const Bytes p = payload();
  return std::string(p.begin(), p.end());
}

Bytes frameV10(uint32_t msgId, uint32_t msgHandle, uint32_t rspCode, const Bytes& body) {
  Bytes out;
  putWords(out, {QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), msgHandle, rspCode});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The length word counts extension and payload together, and the sixth word, the extension's
// length, is where the payload starts.
Bytes frameV20(uint32_t msgId, uint32_t msgHandle, uint32_t rspCode, std::string_view extension,
               const Bytes& payload) {
  Bytes out;
  putWords(out, {QX_NET_MSG_MAGIC, msgId, uint32_t(extension.size() + payload.size()), msgHandle, rspCode,
                 uint32_t(extension.size())});
  out.insert(out.end(), extension.begin(), extension.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

SimConnection::SimConnection(int fd, uint64_t id, int generation) : fd_(fd), id_(id), generation_(generation) {}

// The descriptor is closed after the join, so the reader never polls a number the system has given
// to another socket. A reader must not be the one to destroy its own connection, as a thread
// cannot join itself.
SimConnection::~SimConnection() {
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

int SimConnection::generation() const { return generation_; }

void SimConnection::setGeneration(int generation) { generation_ = generation; }

// The lock spans the whole loop, so frames sent from different threads do not mix even when the
// socket takes them in pieces. MSG_NOSIGNAL turns a vanished peer into an error return instead of
// a SIGPIPE. On false, part of the bytes may already have gone out.
bool SimConnection::send(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  if (closed_) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool SimConnection::sendMessage(uint32_t msgId, uint32_t msgHandle, uint32_t status, const Bytes& body,
                                uint32_t payloadOffset) {
  Bytes framed;
  // The frame follows the connection's current generation, not that of the request being answered.
  // In generation 1 the header has no sixth word and payloadOffset is dropped.
  if (generation() == 2) {
    putWords(framed, {QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), msgHandle, status, payloadOffset});
  } else {
    putWords(framed, {QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), msgHandle, status});
  }
  framed.insert(framed.end(), body.begin(), body.end());
  return send(framed);
}

bool SimConnection::reply(const SimMessage& request, uint32_t status, const Bytes& body, uint32_t payloadOffset) {
  return sendMessage(request.header.msgId, request.header.msgHandle, status, body, payloadOffset);
}

void SimConnection::close() {
  // The exchange lets one caller alone do the shutdown, and from then on send() returns false.
  if (closed_.exchange(true)) return;
  // The descriptor stays open until the reader has ended, so it cannot be reused under it.
  ::shutdown(fd_, SHUT_RDWR);
}

bool SimConnection::closed() const { return closed_; }

DeviceSimulator::DeviceSimulator() = default;

DeviceSimulator::~DeviceSimulator() { stop(); }

// Port 0 lets the system choose a free port, which getsockname then reads back into port_. Returns
// -1 if already running or if a required socket step fails, after closing what was opened.
int DeviceSimulator::start(uint16_t port) {
  if (running_) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return -1;
  }
  listenFd_ = fd;
  wakeFd_ = wake;
  port_ = ntohs(addr.sin_port);
  // Must be set before the thread starts, because acceptLoop would otherwise see false and end at
  // once.
  running_ = true;
  acceptor_ = std::thread([this] { acceptLoop(); });
  return 0;
}

// Must not be called from a handler: that runs on a reader thread, which this method joins. A
// second call, such as the destructor's, returns at once.
void DeviceSimulator::stop() {
  if (!running_.exchange(false)) return;
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // The accept loop also sees the listener close below at its next wake.
  }
  // Once the accept thread has ended no connection can be added, so the swap below catches them
  // all.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  ::close(wakeFd_);
  wakeFd_ = -1;
  std::vector<std::shared_ptr<SimConnection>> conns;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    conns.swap(connections_);
  }
  // Closing wakes the readers before the joins wait for them. Both loops run without mutex_, which
  // a reader may still need to finish its message.
  for (auto& c : conns) c->close();
  for (auto& c : conns) {
    if (c->reader_.joinable()) c->reader_.join();
  }
  changed_.notify_all();
}

// Affects connections accepted from now on; existing ones keep theirs until a scripted reply or
// setGeneration changes it.
void DeviceSimulator::setInitialGeneration(int generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  initialGeneration_ = generation;
}

void DeviceSimulator::setMaxBody(uint32_t maxBody) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxBody_ = maxBody;
}

// A later handler for the same pair replaces the earlier one. Generation 0 registers a fallback
// that dispatch uses when the message's own generation has no handler.
void DeviceSimulator::on(int generation, uint32_t msgId, SimHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[{generation, msgId}] = std::move(handler);
}

void DeviceSimulator::onUnhandled(SimHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  unhandled_ = std::move(handler);
}

// Replies to one id are used up in the order they were queued, one per message, whatever the
// message's generation.
void DeviceSimulator::scriptReply(uint32_t msgId, SimReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[msgId].push_back(std::move(reply));
}

std::vector<SimMessage> DeviceSimulator::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void DeviceSimulator::clearMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

bool DeviceSimulator::waitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts the messages held now, so a clearMessages() before or during the wait lowers the total.
  return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

bool DeviceSimulator::waitForBytesRead(uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stats_.bytesRead >= count; });
}

std::optional<SimMessage> DeviceSimulator::waitForMessage(const std::function<bool(const SimMessage&)>& match,
                                                          std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<SimMessage> found;
  // Messages recorded before the call count too, and the oldest match is returned. match runs
  // under mutex_, so it must not call methods of the simulator that lock it.
  changed_.wait_for(lock, timeout, [&] {
    for (const SimMessage& m : messages_) {
      if (match(m)) {
        found = m;
        return true;
      }
    }
    return false;
  });
  return found;
}

SimStats DeviceSimulator::stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

std::shared_ptr<SimConnection> DeviceSimulator::waitForClient(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !connections_.empty(); });
  // The newest connection is returned, possibly one already closed, since ended connections are
  // removed when the next client is accepted.
  return connections_.empty() ? nullptr : connections_.back();
}

bool DeviceSimulator::sendToClient(const Bytes& bytes) {
  auto conn = waitForClient();
  return conn && conn->send(bytes);
}

void DeviceSimulator::closeClient() {
  auto conn = waitForClient(0ms);
  if (conn) conn->close();
}

void DeviceSimulator::acceptLoop() {
  while (running_) {
    // Sleeps until a client connects or stop() writes the wake descriptor.
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // A wake from stop() alone leaves the listener without an event, so the loop goes back to test
    // running_ and ends.
    if (::poll(p, 2, -1) <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::shared_ptr<SimConnection> conn;
    std::vector<std::shared_ptr<SimConnection>> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Connections whose reader has ended go, with their descriptors: a
      // simulator that kept every one would grow the process's descriptor
      // table, and each growth stalls every thread opening a socket.
      auto gone = std::stable_partition(connections_.begin(), connections_.end(),
                                        [](const auto& c) { return !c->readerEnded_.load(); });
      ended.assign(std::make_move_iterator(gone), std::make_move_iterator(connections_.end()));
      connections_.erase(gone, connections_.end());
      conn = std::make_shared<SimConnection>(fd, ++stats_.connections, initialGeneration_);
      connections_.push_back(conn);
    }
    // Joined here, outside the lock, so that the last hold on a connection
    // never falls to its own reader.
    for (auto& c : ended)
      if (c->reader_.joinable()) c->reader_.join();
    ended.clear();
    // The thread holds its own reference to the connection, so the object outlives the loop.
    // stop() touches reader_ after joining this accept thread, so the assignment needs no lock.
    conn->reader_ = std::thread([this, conn] { readLoop(conn); });
    changed_.notify_all();
  }
}

void DeviceSimulator::readLoop(std::shared_ptr<SimConnection> conn) {
  Bytes buf;
  uint8_t chunk[65536];
  for (;;) {
    // Frame every whole message held, with the generation in force for it.
    for (;;) {
      // Read afresh for each message, because dispatching the previous one may have switched the
      // generation and with it the header size of the bytes that follow.
      const int gen = conn->generation();
      const size_t head = qx::netMsgHeaderSize(gen);
      if (buf.size() < head) break;
      NET_MSG_HEADER h{};
      h.magic = qx::getLE32(buf.data());
      h.msgId = qx::getLE32(buf.data() + 4);
      h.bodyLen = qx::getLE32(buf.data() + 8);
      h.msgHandle = qx::getLE32(buf.data() + 12);
      h.rspCode = qx::getLE32(buf.data() + 16);
      h.payloadOffset = gen == 2 ? qx::getLE32(buf.data() + 20) : 0;
      uint32_t maxBody;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        maxBody = maxBody_;
      }
      // Stays 0 for an acceptable header. With two stray bytes before a message the magic test
      // fails and skip becomes 2. An oversized length is treated the same way, so the search goes
      // on past that header's own magic.
      size_t skip = 0;
      if (h.magic != QX_NET_MSG_MAGIC) {
        skip = nextMagicCandidate(buf);
      } else if (h.bodyLen > maxBody) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.oversized;
        skip = nextMagicCandidate(buf);
      }
      if (skip != 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          stats_.bytesSkipped += skip;
        }
        buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(skip));
        continue;
      }
      // The subtraction cannot wrap, as the buffer holds at least a header here. An incomplete
      // message stays in the buffer untouched, and its header is parsed again after the next recv.
      if (buf.size() - head < h.bodyLen) break;
      SimMessage msg;
      msg.connection = conn->id();
      msg.generation = gen;
      msg.header = h;
      msg.body.assign(buf.begin() + std::ptrdiff_t(head), buf.begin() + std::ptrdiff_t(head + h.bodyLen));
      buf.erase(buf.begin(), buf.begin() + std::ptrdiff_t(head + h.bodyLen));
      // Recorded before dispatch, so the wait methods can see a message that is never answered or
      // whose handler is still running.
      record(msg);
      dispatch(*conn, msg);
    }
    if (conn->closed() || !running_) break;
    // Closing the connection (also by stop()) shuts the socket down, which ends this wait.
    pollfd p{conn->fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, -1);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    const ssize_t n = ::recv(conn->fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer has closed its side; any incomplete message left in the buffer is
    // dropped.
    if (n <= 0) break;
    buf.insert(buf.end(), chunk, chunk + n);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stats_.bytesRead += uint64_t(n);
    }
    changed_.notify_all();
  }
  conn->close();
  changed_.notify_all();
  // Set last, because acceptLoop joins the readers that show this flag and should find them with
  // nothing left to do.
  conn->readerEnded_.store(true);
}

void DeviceSimulator::record(const SimMessage& msg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(msg);
  }
  changed_.notify_all();
}

void DeviceSimulator::dispatch(SimConnection& conn, const SimMessage& msg) {
  std::optional<SimReply> scripted;
  SimHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto s = scripted_.find(msg.header.msgId);
    // A used-up queue stays in the map but is empty, so the message goes on to the handlers: its
    // own generation first, then generation 0, then unhandled_.
    if (s != scripted_.end() && !s->second.empty()) {
      scripted = std::move(s->second.front());
      s->second.pop_front();
    } else if (auto h = handlers_.find({msg.generation, msg.header.msgId}); h != handlers_.end()) {
      // Copied so that it can be called after the lock is released, even if on() replaces the
      // stored one meanwhile.
      handler = h->second;
    } else if (auto any = handlers_.find({0, msg.header.msgId}); any != handlers_.end()) {
      handler = any->second;
    } else {
      handler = unhandled_;
    }
  }
  // No lock held here: handlers send, and may add handlers or scripts.
  if (scripted && scripted->silent) {
    return;
  } else if (scripted) {
    conn.sendMessage(scripted->msgId.value_or(msg.header.msgId), msg.header.msgHandle, scripted->status,
                     scripted->body, scripted->payloadOffset);
    // Switched after sending, so this reply still has the old framing and the next message is read
    // with the new.
    if (scripted->switchToGeneration != 0) conn.setGeneration(scripted->switchToGeneration);
  } else if (handler) {
    handler(conn, msg);
  }
}

}  // namespace qxsim
