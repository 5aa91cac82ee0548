#pragma once
// A simulated device in a child process of the bench, so that its threads,
// CPU time and memory count for nobody the bench measures. The child runs a
// callback that starts its simulators, reports their ports and then answers
// the parent's requests until the parent lets go of it:
//
//   benchsim::SimulatorProcess sim([](benchsim::SimulatorProcess::Child& child) {
//     qxsim::DeviceSimulator device;
//     benchsim::serveIdleDevice(device, qxsim::SimLoginDevice{});
//     child.reportPorts({device.start() == 0 ? device.port() : 0});
//     child.serveRequests();
//     device.stop();
//   });
//   if (!sim.started()) ...;   // then connect to sim.port()
//
// The parent and the child talk over one socket pair: the ports once, then
// one byte a request, answered with the same byte once done. The object's
// owner (the bench's thread that made it) stops the child by closing its end
// of the socket, in stop() or the destructor, and always reaps it: a child
// that does not end within a deadline is killed. Requests and stop come
// from that owner's thread only.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "ProcessStats.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace benchsim {

// The device side every bench's simulator needs: logins as `login` says,
// heartbeats answered, and anything else let pass without an answer.
inline void serveIdleDevice(qxsim::DeviceSimulator& sim, const qxsim::SimLoginDevice& login) {
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
}

class SimulatorProcess {
 public:
  using Clock = std::chrono::steady_clock;
  // More would be a child gone wrong, not a bench.
  static constexpr uint16_t kMaxPorts = 1024;

  // The child's end, handed to the callback.
  class Child {
   public:
    Child(int fd, std::atomic<uint64_t>* cpuMicros) : fd_(fd), cpuMicros_(cpuMicros) {}
    // Tells the parent the simulators' ports, once; an empty list or a 0
    // port tells it they did not start.
    bool reportPorts(const std::vector<uint16_t>& ports) {
      std::vector<uint16_t> words;
      words.push_back(uint16_t(std::min<size_t>(ports.size(), kMaxPorts)));
      words.insert(words.end(), ports.begin(), ports.begin() + words[0]);
      return sendAll(fd_, words.data(), words.size() * sizeof(uint16_t));
    }
    // Runs onRequest for each byte the parent sends and answers with the
    // same byte once it is done, its CPU time so far told first; returns
    // when the parent lets go.
    void serveRequests(const std::function<void(char)>& onRequest = {}) {
      char c;
      while (::recv(fd_, &c, 1, 0) == 1) {
        if (onRequest) onRequest(c);
        if (cpuMicros_) cpuMicros_->store(uint64_t(benchstats::cpuSeconds() * 1e6));
        if (!sendAll(fd_, &c, 1)) return;
      }
    }

   private:
    int fd_;
    std::atomic<uint64_t>* cpuMicros_;
  };

  using Serve = std::function<void(Child&)>;

  // Forks the child, which runs serve and exits when it returns; waits up
  // to startTimeout for its ports.
  explicit SimulatorProcess(const Serve& serve,
                            std::chrono::milliseconds startTimeout = std::chrono::seconds(60)) {
    // One page both processes see: the child's CPU time as of its last answer.
    void* page = ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (page != MAP_FAILED) cpuMicros_ = new (page) std::atomic<uint64_t>(0);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      runChild(fds[1], serve, cpuMicros_);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return;
    }
    fd_ = fds[0];
    const auto deadline = Clock::now() + startTimeout;
    uint16_t count = 0;
    if (!recvAll(fd_, &count, sizeof count, deadline) || count == 0 || count > kMaxPorts) return;
    std::vector<uint16_t> ports(count);
    if (!recvAll(fd_, ports.data(), count * sizeof(uint16_t), deadline)) return;
    if (std::find(ports.begin(), ports.end(), uint16_t(0)) == ports.end()) ports_ = std::move(ports);
  }
  ~SimulatorProcess() {
    stop();
    if (cpuMicros_) ::munmap(cpuMicros_, sizeof(std::atomic<uint64_t>));
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // The parent's end of the socket, for a process the bench starts that
  // sends the requests itself; the owner then sends none meanwhile.
  int socket() const { return fd_; }

  // True once every simulator the child reported is listening.
  bool started() const { return !ports_.empty(); }
  uint16_t port(size_t i = 0) const { return i < ports_.size() ? ports_[i] : 0; }
  const std::vector<uint16_t>& ports() const { return ports_; }

  // The child's CPU seconds (all its threads, user and system) as of its
  // answer to the last request; 0 when it could not tell.
  double childCpuSeconds() const { return cpuMicros_ ? double(cpuMicros_->load()) / 1e6 : 0; }

  // Sends request to the child and waits until it has been carried out;
  // false when the child did not answer in time.
  bool request(char request, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (fd_ < 0 || !sendAll(fd_, &request, 1)) return false;
    char answer = 0;
    return recvAll(fd_, &answer, 1, Clock::now() + timeout) && answer == request;
  }

  // Lets the child go and reaps it, killing it when it has not ended
  // within timeout. True when it ended by itself with status 0.
  bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (pid_ <= 0) return false;
    bool ended = false;
    if (fd_ >= 0) {
      ::shutdown(fd_, SHUT_WR);
      // The child's end closes when it exits; what it still says is dropped.
      const auto deadline = Clock::now() + timeout;
      char sink[64];
      while (waitReadable(fd_, deadline)) {
        const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
        if (n == 0) {
          ended = true;
          break;
        }
        if (n < 0 && errno != EINTR) break;
      }
      ::close(fd_);
      fd_ = -1;
    }
    if (!ended) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ports_.clear();
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  [[noreturn]] static void runChild(int fd, const Serve& serve, std::atomic<uint64_t>* cpuMicros) {
    // The parent's other descriptors stay out of the child: a copy of a
    // socket kept here would keep the parent's connection from closing.
    if (fd > 3) ::close_range(3, unsigned(fd) - 1, 0);
    ::close_range(unsigned(fd) + 1, ~0U, 0);
    int status = 0;
    try {
      Child child(fd, cpuMicros);
      serve(child);
    } catch (...) {
      status = 1;
    }
    // Straight out: the parent's exit handlers and buffered output are not
    // the child's to run.
    _exit(status);
  }

  static bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, int(std::min<long long>(left, 60000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }
  static bool recvAll(int fd, void* buf, size_t size, Clock::time_point deadline) {
    auto* at = static_cast<char*>(buf);
    while (size > 0) {
      if (!waitReadable(fd, deadline)) return false;
      const ssize_t n = ::recv(fd, at, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
      size -= size_t(n);
    }
    return true;
  }
  // MSG_NOSIGNAL: a child (or parent) gone is a false, not a SIGPIPE.
  static bool sendAll(int fd, const void* buf, size_t size) {
    const auto* at = static_cast<const char*>(buf);
    while (size > 0) {
      const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      at += n;
      size -= size_t(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::atomic<uint64_t>* cpuMicros_ = nullptr;
  std::vector<uint16_t> ports_;
};

// One idle device (see serveIdleDevice) in a child process, serving until
// it is stopped.
inline std::function<void(SimulatorProcess::Child&)> idleDevice(const qxsim::SimLoginDevice& login) {
  return [login](SimulatorProcess::Child& child) {
    qxsim::DeviceSimulator sim;
    serveIdleDevice(sim, login);
    child.reportPorts({sim.start() == 0 ? sim.port() : uint16_t(0)});
    child.serveRequests();
    sim.stop();
  };
}

}  // namespace benchsim
