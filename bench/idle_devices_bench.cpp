// Devices connected to a simulator and idle: CPU time of the client process
// over a measured interval (30 s unless QX_IDLE_SECONDS says otherwise), as a
// percentage of one core. The simulator runs in a child process so that only
// the client's threads are counted. The device count is the benchmark's
// argument: 32 and 128 unless --devices=N names another; goal: 128 devices
// at most 3 % of a core.
//   idle_devices_bench [--devices=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Device/QalvexDevice.h"
#include "Net/NetMsgClient.h"
#include "Protocol/QxCommand.h"
#include "ProcessStats.h"
#include "SimulatorProcess.h"

namespace {

using benchstats::cpuSeconds;

constexpr int kDevices = 32;  // the send-thread comparison
constexpr double kGoalPercentAt128 = 3.0;

void BM_IdleConnectedDevices(benchmark::State& state) {
  const char* env = std::getenv("QX_IDLE_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  const qxsim::SimLoginDevice login;
  benchsim::SimulatorProcess simulator(benchsim::idleDevice(login));
  if (!simulator.started()) {
    state.SkipWithError("simulator did not start");
    return;
  }
  std::vector<std::unique_ptr<QalvexDevice>> devices;
  DEVICE_OPEN_PARAM param{};
  std::strcpy(param.host, "127.0.0.1");
  std::snprintf(param.port, sizeof param.port, "%u", unsigned(simulator.port()));
  std::strcpy(param.user, login.user.c_str());
  std::strcpy(param.password, login.password.c_str());
  const int count = int(state.range(0));
  for (int i = 0; i < count; ++i) {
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
  // The goal scales with the count: 3 % of a core at 128 devices.
  state.counters["goal_percent"] = kGoalPercentAt128 * double(count) / 128.0;

  for (auto& d : devices) d->deviceClose();
  devices.clear();
}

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

int main(int argc, char** argv) {
  // --devices=N runs that count only; the rest goes to the benchmark library.
  std::vector<int> counts;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--devices=", 10) == 0) {
      const int n = std::atoi(argv[i] + 10);
      if (n < 1 || n > 4096) {
        std::fprintf(stderr, "idle_devices_bench: --devices takes 1 to 4096\n");
        return 2;
      }
      counts.push_back(n);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (counts.empty()) counts = {32, 128};
  auto* b = benchmark::RegisterBenchmark("BM_IdleConnectedDevices", BM_IdleConnectedDevices);
  for (int n : counts) b->Arg(n);
  b->ArgName("devices")->Iterations(1)->Unit(benchmark::kSecond);
  int restCount = int(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
