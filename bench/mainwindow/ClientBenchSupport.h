#pragma once
// What the client-level benchmarks share: the program runs in a child
// process of the bench (so that its time, CPU and peak memory are its own),
// with its settings, data and cache folders in a temporary home, a device
// file written there beforehand, a LAN search that probes a closed loopback
// socket, and a secret store that holds nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <functional>

#include "ApplicationMain.h"
#include "QXDevice.h"
#include "QXDeviceFile.h"
#include "SecretStore.h"
#include "SimulatorProcess.h"
#include "log/QxLog.h"

extern char** environ;

namespace clientbench {

class EmptySecretStore : public SecretStore {
 public:
  bool store(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> lookup(const std::string&) override { return std::nullopt; }
  bool remove(const std::string&) override { return true; }
};

// A loopback port that nothing listens on (bound, then closed): a login to
// it is refused at once.
inline uint16_t closedLoopbackPort(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Writes a device file of count devices at 127.0.0.1:port (each with one
// channel) into <home>/XDG_DATA_HOME/Tessarin. False when it could not.
inline bool writeDeviceFile(const QString& home, int count, uint16_t port, const QString& user = "admin",
                            const QString& namePrefix = "Camera") {
  const QString folder = home + "/XDG_DATA_HOME/Tessarin";
  if (!QDir().mkpath(folder)) return false;
  std::vector<QXDevicePtr> devices;
  QStringList order;
  for (int i = 0; i < count; ++i) {
    QXDevicePtr d = QXDevice::create();
    d->setName(QStringLiteral("%1 %2").arg(namePrefix).arg(i + 1, 4, 10, QLatin1Char('0')));
    d->setConnectType(0);
    d->setHost(QStringLiteral("127.0.0.1"));
    d->setPort(QString::number(port));
    d->setUser(user);
    devices.push_back(d);
    order << d->identify();
  }
  QSaveFile file(folder + "/devicesMessage");
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QXDeviceFile::write(devices, {}, order);
  return file.write(bytes) == bytes.size() && file.commit();
}

// The environment of the child: the temporary home's folders and the LAN
// search kept on loopback.
inline void useHome(const QString& home) {
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString path = home + "/" + folder;
    QDir().mkpath(path);
    setenv(folder, QFile::encodeName(path).constData(), 1);
  }
  const std::string probe = "127.0.0.1:" + std::to_string(closedLoopbackPort(SOCK_DGRAM));
  setenv("TESSARIN_LAN_SEARCH_PROBE", probe.c_str(), 1);
  setenv("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0", 1);
}

// Runs this program again with args and returns the "key=value" pairs of
// its standard output's last line; empty when it failed or said nothing.
inline std::map<std::string, double> runChild(const std::vector<std::string>& args, int timeoutSeconds) {
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::map<std::string, double> values;
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line))
    if (line.rfind("result ", 0) == 0) last = line.substr(7);
  std::istringstream words(last);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) values[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
  }
  return values;
}

// A simulated device that logs in any user to its one channel and answers
// heartbeats, for a SimulatorProcess: in a child process of its own, its
// threads count for nobody.
inline std::function<void(benchsim::SimulatorProcess::Child&)> anyUserDevice() {
  qxsim::SimLoginDevice login;
  login.anyCredentials = true;
  login.channels = 1;
  return benchsim::idleDevice(login);
}

// The program in this process as main() runs it, with its logs quiet (4096
// refused logins would fill the output) and no secret store; launched as
// applicationMain takes it.
inline int runQuietProgram(const std::function<void(AppDelegate_Mac&)>& launched) {
  qx::setLogSink([](const std::string&) {});
  setenv("QT_LOGGING_RULES", "tessarin.*=false", 1);
  SecretStore::setShared(std::make_shared<EmptySecretStore>());
  int argc = 1;
  char name[] = "tessarin";
  char* argv[] = {name, nullptr};
  return applicationMain(argc, argv, launched);
}

// main() of a client bench: "<childFlag> <n>" makes this process the
// program's child, child(n); anything else runs the benchmarks (with an
// application object: the device file is written with the model's objects).
inline int benchMain(int argc, char** argv, const char* childFlag, int (*child)(int)) {
  if (argc == 3 && std::string(argv[1]) == childFlag) return child(std::atoi(argv[2]));
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace clientbench
