// TCP sockets over BSD sockets: a client with a connect time-out and
// exact-length receive, and a listening socket. Readiness waits use poll, so
// descriptors of any number are safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace oscl {

class Socket {
 public:
  Socket() = default;
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  virtual int32_t receive(uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t recvSome(uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t send(const uint8_t* buffer, uint32_t length) = 0;
  virtual int32_t sendSome(const uint8_t* buffer, uint32_t length) = 0;

  // Closes the descriptor when open; nothing otherwise. Safe while another
  // thread is inside a call on this socket: that call is woken (the
  // descriptor is shut down) and the number is released only when it ends,
  // so it can never be reused under the call.
  void close();
  int descriptor() const { return fd_.load(); }
  // Calls inside this socket now, holding its descriptor.
  int callsInProgress();
  const char* host() const { return host_; }
  const char* service() const { return service_; }

  // Non-blocking on or off: 0 / -1.
  int setNonBlocking(bool on);
  static int setNonBlocking(int fd, bool on);

 protected:
  // Holds the descriptor for one call; fd() is -1 once the socket is closed.
  class Use {
   public:
    explicit Use(Socket& socket);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int fd() const { return fd_; }

   private:
    Socket& socket_;
    int fd_;
  };

  std::atomic<int> fd_{-1};
  char host_[1025] = {};
  char service_[32] = {};
  std::atomic<bool> keepConnecting_{true};

 private:
  std::mutex useMutex_;
  int users_ = 0;                // guarded by useMutex_
  std::vector<int> closeLater_;  // guarded by useMutex_: closed by the last user
};

class StreamSocket : public Socket {
 public:
  StreamSocket();
  // Takes an accepted descriptor with its numeric host and service.
  StreamSocket(int fd, const char* host, const char* service);

  // 0 connected (descriptor blocking again), -1 failed. A refused or
  // unreachable address fails at once and the next address is tried; the
  // time-out bounds the whole call.
  int connect(const char* host, const char* service, int32_t timeoutSeconds);

  // Reads until length bytes arrived; returns the count read, short when the
  // peer closed or stayed silent for 0.4 s, -1 when the wait itself failed.
  int32_t receive(uint8_t* buffer, uint32_t length) override;
  int32_t recvSome(uint8_t* buffer, uint32_t length) override;
  // Waits up to timeoutMs (< 0: without limit) until input, an end or an
  // error can be read, or until wakeFd (-1: none) is readable: kReadable,
  // kWoken, 0 on time-out, -1 when there is no descriptor or the wait failed.
  static constexpr int kReadable = 1;
  static constexpr int kWoken = 2;
  int waitReadable(int timeoutMs, int wakeFd);
  // Sends every byte; returns the count sent, short on failure.
  int32_t send(const uint8_t* buffer, uint32_t length) override;
  int32_t sendSome(const uint8_t* buffer, uint32_t length) override;

  // Drops pending input after a lost message start; blocks about 1 s at most.
  void discardInput();
  int setReceiveTimeout(int32_t seconds);
  int setSendTimeout(int32_t seconds);
  // A cleared flag ends a pending connect.
  void setConnecting(bool on) { keepConnecting_ = on; }

  // Tests shorten the receive silence limit; the default is 400 ms.
  void setReceiveWaitMs(int ms) { receiveWaitMs_ = ms; }

  // The peer ended the connection (or it broke) since the last connect:
  // nothing more will arrive on it.
  bool peerClosed() const { return peerClosed_.load(); }

 private:
  int receiveWaitMs_ = 400;
  std::atomic<bool> peerClosed_{false};
};

class ServerStreamSocket : public StreamSocket {
 public:
  // Binds the service on every local address (host null) or on host, then
  // listens: 0 / -1.
  int listen(const char* service);
  int listen(const char* host, const char* service, int backlog = 128);
  // The bound port, or 0.
  uint16_t localPort() const;
  // Waits for a connection (timeoutMs < 0: without limit); null on failure or time-out.
  std::unique_ptr<StreamSocket> accept(int timeoutMs = -1);
};

}  // namespace oscl
