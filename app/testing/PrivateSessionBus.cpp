/*
 * Brings up a D-Bus session bus in a temporary folder, optionally with an unlocked keyring daemon
 * on it, and points this process's DBUS_SESSION_BUS_ADDRESS at it. The constructor works in steps
 * and stops at the first failure with error_ set; whatever was started by then is still cleaned up
 * by the destructor. address_ is set last, so a non-empty value means that everything came up and
 * the environment was changed, which is what the destructor and lockKeyring test. Child processes
 * get an explicit environment, so this process's own stays untouched until the bus is ready.
 */
#include "PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

// The environment of this process with some variables replaced.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    // The "=" is part of the match, so replacing PATH leaves PATHEXT alone. Old entries are
    // dropped rather than followed by a second one, since a lookup could find the first.
    for (const auto& [name, value] : set) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [name, value] : set) out.push_back(name + "=" + value);
  return out;
}

// Starts argv with the given environment; stdin and stdout are pipes when
// asked for. -1 when it could not start.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* stdinWrite,
            int* stdoutRead) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (stdinWrite && pipe2(in, O_CLOEXEC) != 0) return -1;
  if (stdoutRead && pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipes are close-on-exec, but the dup2 copies on 0 and 1 are not, so the child keeps just
  // those. If it also inherited the write end of its own stdin, it would never see end of file.
  if (stdinWrite) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (stdoutRead) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // Searches PATH, and returns the error number instead of setting errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (stdinWrite) {
    ::close(in[0]);
    *stdinWrite = in[1];
  }
  // The parent must drop its copy of the write end, or readLine would not see end of file when the
  // child dies and would wait out its deadline.
  if (stdoutRead) {
    ::close(out[1]);
    *stdoutRead = out[0];
  }
  return rc == 0 ? pid : -1;
}

// The exit status of a command, or -1.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const pid_t pid = spawn(argv, env, nullptr, nullptr);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A command killed by a signal gives -1, so it cannot be mistaken for exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One line from fd, waiting at most until the deadline.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  // Reads byte by byte, so nothing after the newline is consumed. End of file or the deadline
  // gives an empty string, even if part of a line had arrived.
  std::string line;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At least 1 ms: a remainder rounded to 0 would spin, and a negative timeout makes poll wait
    // forever. A timeout or an interrupted call goes back to the deadline check.
    if (::poll(&p, 1, int(std::max<long>(1, left.count()))) <= 0) continue;
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

void stop(pid_t& pid) {
  // kill with -1 or 0 would signal whole groups of processes, so a child that never started must
  // not get that far.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus(Keyring keyring) {
  const char* tmp = std::getenv("TMPDIR");
  // Must be a writable string: mkdtemp replaces the X's in place, and the result is the folder's
  // name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessarin-bus-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "no temporary folder";
    return;
  }
  dir_ = pattern;
  // No <servicedir>: nothing is started on demand, so a missing keyring
  // stays missing and a locked one cannot ask for its password.
  {
    // The inner scope closes the stream, so the whole configuration is on disk before the daemon
    // reads it.
    std::ofstream conf(dir_ + "/bus.conf");
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir="
         << dir_
         << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  }
  int out = -1;
  // The address goes to descriptor 1, which spawn turns into the pipe read below. --nofork keeps
  // the daemon under the pid that stop later signals.
  bus_ = spawn({"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + dir_ + "/bus.conf"},
               environmentWith({}), nullptr, &out);
  if (bus_ < 0) {
    error_ = "dbus-daemon did not start";
    return;
  }
  const std::string address = readLine(out, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ::close(out);
  if (address.empty()) {
    error_ = "dbus-daemon gave no address";
    return;
  }
  if (keyring == Keyring::Unlocked) {
    std::filesystem::create_directories(dir_ + "/data");
    // Data and runtime folders inside dir_ keep the daemon away from the user's own keyrings.
    const auto env = environmentWith(
        {{"DBUS_SESSION_BUS_ADDRESS", address}, {"XDG_DATA_HOME", dir_ + "/data"}, {"XDG_RUNTIME_DIR", dir_}});
    int in = -1;
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                      "--control-directory=" + dir_ + "/keyring"},
                     env, &in, nullptr);
    if (keyring_ < 0) {
      error_ = "gnome-keyring-daemon did not start";
      return;
    }
    const char kPassword[] = "tessarin-test";
    // The daemon reads the password from stdin; sizeof - 1 leaves out the terminating zero, so 13
    // bytes are sent, and closing the pipe marks the end.
    const bool written = ::write(in, kPassword, sizeof kPassword - 1) == ssize_t(sizeof kPassword - 1);
    ::close(in);
    // The spawn only shows that the daemon started, so this waits up to 10 seconds for its name to
    // appear on the bus.
    if (!written || run({"gdbus", "wait", "--address", address, "--timeout", "10", "org.freedesktop.secrets"}, env) != 0) {
      error_ = "the keyring did not come up";
      return;
    }
  }
  // The flag tells an unset variable from an empty one, so the destructor can restore either
  // exactly.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    hadOldAddress_ = true;
    oldAddress_ = old;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  address_ = address;
}

PrivateSessionBus::~PrivateSessionBus() {
  if (!address_.empty()) {
    if (hadOldAddress_)
      setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The keyring is a client of the bus, so it goes first; the folder is removed only after both
  // have ended, since their files live in it.
  stop(keyring_);
  stop(bus_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool PrivateSessionBus::lockKeyring() {
  // Refuses when construction failed or no keyring was asked for. The address is passed
  // explicitly, and true means that the Lock call itself succeeded.
  if (address_.empty() || keyring_ < 0) return false;
  return run({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.secrets", "--object-path",
              "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
              "['/org/freedesktop/secrets/collection/login']"},
             environmentWith({})) == 0;
}
