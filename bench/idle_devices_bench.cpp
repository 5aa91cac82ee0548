// 32 devices connected to a simulator and idle: CPU time of the client process
// over a measured interval (30 s unless QX_IDLE_SECONDS says otherwise), as a
// percentage of one core. The simulator runs in a child process so that only
// the client's threads are counted.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Net/NetMsgClient.h"
#include "Protocol/QxCommand.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "ProcessStats.h"

namespace {

using benchstats::cpuSeconds;

constexpr int kDevices = 32;

// Runs the simulator until the parent closes the pipe; returns its port.
pid_t startSimulatorProcess(uint16_t* port, int* keepAlive) {
  int toParent[2], fromParent[2];
  if (pipe(toParent) != 0 || pipe(fromParent) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(toParent[0]);
    close(fromParent[1]);
    qxsim::DeviceSimulator sim;
    qxsim::serveLogin(sim, qxsim::SimLoginDevice{});
    qxsim::answerHeartbeats(sim);
    sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
    uint16_t p = sim.start() == 0 ? sim.port() : 0;
    if (write(toParent[1], &p, sizeof p) != sizeof p) _exit(1);
    char c;
    while (read(fromParent[0], &c, 1) > 0) {
    }
    sim.stop();
    _exit(0);
  }
  close(toParent[1]);
  close(fromParent[0]);
  if (read(toParent[0], port, sizeof *port) != sizeof *port) *port = 0;
  close(toParent[0]);
  *keepAlive = fromParent[1];
  return pid;
}

void BM_IdleConnectedDevices(benchmark::State& state) {
  const char* env = std::getenv("QX_IDLE_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  uint16_t port = 0;
  int keepAlive = -1;
  const pid_t child = startSimulatorProcess(&port, &keepAlive);
  if (child <= 0 || port == 0) {
    state.SkipWithError("simulator did not start");
    return;
  }
  std::vector<std::unique_ptr<QalvexDevice>> devices;
  DEVICE_OPEN_PARAM param{};
  std::strcpy(param.host, "127.0.0.1");
  std::snprintf(param.port, sizeof param.port, "%u", unsigned(port));
  const qxsim::SimLoginDevice login;
  std::strcpy(param.user, login.user.c_str());
  std::strcpy(param.password, login.password.c_str());
  for (int i = 0; i < kDevices; ++i) {
    devices.push_back(std::make_unique<QalvexDevice>());
    if (devices.back()->deviceOpen(&param) != 0) {
      state.SkipWithError("open failed");
      break;
    }
  }
  // Let the logins finish and the first heartbeats pass.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  int loggedIn = 0;
  for (auto& d : devices) loggedIn += d->loggedIn();

  double percent = 0;
  for (auto _ : state) {
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    percent = (cpuSeconds() - c0) / wall.count() * 100.0;
  }
  state.counters["devices"] = double(devices.size());
  state.counters["logged_in"] = double(loggedIn);
  state.counters["cpu_percent_of_one_core"] = percent;

  for (auto& d : devices) d->deviceClose();
  devices.clear();
  close(keepAlive);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_IdleConnectedDevices)->Iterations(1)->Unit(benchmark::kSecond);

// For comparison: the 32 transports' send threads alone, not connected.
void BM_IdleSendThreadsOnly(benchmark::State& state) {
  const char* env = std::getenv("QX_IDLE_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  std::vector<std::unique_ptr<NetMsgClient>> clients;
  for (int i = 0; i < kDevices; ++i) {
    clients.push_back(std::make_unique<NetMsgClient>());
    clients.back()->start();
  }
  double percent = 0;
  for (auto _ : state) {
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    percent = (cpuSeconds() - c0) / wall.count() * 100.0;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
  for (auto& c : clients) c->stop();
}
BENCHMARK(BM_IdleSendThreadsOnly)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
