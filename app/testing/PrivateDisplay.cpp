#include "PrivateDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The number -displayfd writes once the server takes connections, or -1.
int readDisplayNumber(int fd, std::chrono::milliseconds limit, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  while (out.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "Xvfb named no display within " + std::to_string(limit.count()) + " ms";
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "Xvfb ended before it named a display";
      return -1;
    }
    out.append(buf, size_t(n));
    if (out.size() > 16) break;
  }
  char* end = nullptr;
  const long number = std::strtol(out.c_str(), &end, 10);
  if (end == out.c_str() || *end != '\n' || number < 0 || number > 65535) {
    *error = "Xvfb named no display: \"" + out + "\"";
    return -1;
  }
  return int(number);
}

// Waits up to `limit` for the server to end; false when it is still running.
bool reapWithin(pid_t pid, std::chrono::milliseconds limit) {
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, int(limit.count())) < 0 && errno == EINTR) {
    }
    close(pidfd);
  }
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, pidfd >= 0 ? WNOHANG : 0)) < 0 && errno == EINTR) {
  }
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  // Kept above the standard descriptors, so that the child's dup2 onto 3
  // never meets its own source.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("no pipe for Xvfb: ") + std::strerror(errno);
    return;
  }
  const int readFd = fcntl(pipeFds[0], F_DUPFD_CLOEXEC, 10);
  const int writeFd = fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 10);
  close(pipeFds[0]);
  close(pipeFds[1]);
  if (readFd < 0 || writeFd < 0) {
    error_ = std::string("no pipe for Xvfb: ") + std::strerror(errno);
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
    return;
  }
  // -noreset: a test process and the program it starts come and go as
  // clients; a reset when the last one leaves would drop the next.
  std::vector<std::string> args = {"Xvfb",        "-displayfd", "3",     "-screen", "0", "1920x1200x24",
                                   "-nolisten",   "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The server must not outlive a test process that dies without running
    // the destructor.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (dup2(writeFd, 3) != 3) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(writeFd);
  if (pid < 0) {
    error_ = std::string("Xvfb did not start: ") + std::strerror(errno);
    close(readFd);
    return;
  }
  server_ = pid;
  const int number = readDisplayNumber(readFd, std::chrono::seconds(20), &error_);
  close(readFd);
  if (number < 0) return;
  name_ = ":" + std::to_string(number);
  setenv("DISPLAY", name_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  if (!name_.empty()) {
    if (hadDisplay_) {
      setenv("DISPLAY", oldDisplay_.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  if (!reapWithin(server_, std::chrono::seconds(10))) {
    kill(server_, SIGKILL);
    reapWithin(server_, std::chrono::seconds(5));
  }
}
