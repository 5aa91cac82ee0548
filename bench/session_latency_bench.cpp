// From QXSessionSnd to the request's bytes reaching the device simulator over
// loopback: median, 90th and 99th percentile and worst case in milliseconds
// over 3000 requests, beside the same bytes over bare loopback TCP.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LatencySummary.h"
#include "LoopbackReference.h"
#include "Net/NetMsgClient.h"
#include "Protocol/QxCommand.h"
#include "Session/QXSessionLink.h"
#include "Session/QXSessionQueue.h"
#include "Session/SessionBuilders.h"
#include "simulator/DeviceSimulator.h"

namespace {

void BM_SndToSimulator(benchmark::State& state) {
  qxsim::DeviceSimulator sim;
  if (sim.start() != 0) {
    state.SkipWithError("simulator did not start");
    return;
  }
  QXSessionLink link;
  QXSessionQueue queue(link);
  if (queue.QXSessionConnect("127.0.0.1", sim.portText().c_str(), 5) != 0 || queue.start() != 0) {
    state.SkipWithError("no connection");
    return;
  }
  queue.setLoggedIn(true);

  std::vector<double> ms;
  for (auto _ : state) {
    sim.clearMessages();
    SESSION_BUF b{};
    b.handle = 0xFFFFFFFFu;
    b.reserved = 1;
    b.qxCmd = E_QX_CMD_HEARTBEAT;
    b.step = 1;
    b.startTime = queue.QXSessionGetCurTime();
    b.timeout = 6;
    const auto t0 = std::chrono::steady_clock::now();
    queue.QXSessionSnd(&b);
    if (!sim.waitForMessages(1, std::chrono::seconds(2))) {
      state.SkipWithError("request never arrived");
      break;
    }
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(dt.count());
    ms.push_back(dt.count() * 1000.0);
    // Not in phase with the transport's own waits.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 37 * (ms.size() % 97)));
  }
  queue.stop();
  queue.QXSessionDisconnect();
  benchsupport::reportLatency(state, ms);
  // A heartbeat request is a header of 20 bytes.
  benchsupport::reportLatency(state, benchsupport::loopbackTcpLatencies(ms.size(), 20), "tcp_");
}
BENCHMARK(BM_SndToSimulator)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMillisecond);

// The queue's own share: from QXSessionSnd to its builder running on the
// scheduler thread, with a link that only records the moment.
class TimingLink : public SessionCommandSet {
 public:
  bool find(uint32_t, int, SessionCmdInfo* info) const override {
    info->steps = 1;
    info->slotClass = 2;
    return true;
  }
  int build(SESSION_BUF*, int) override {
    std::lock_guard<std::mutex> l(m);
    built = std::chrono::steady_clock::now();
    ++count;
    cv.notify_all();
    return 0;
  }
  bool connected() const override { return true; }
  std::mutex m;
  std::condition_variable cv;
  std::chrono::steady_clock::time_point built;
  int count = 0;
};

void BM_SndToBuilder(benchmark::State& state) {
  TimingLink link;
  QXSessionQueue queue(link);
  queue.setLoggedIn(true);
  queue.start();
  std::vector<double> ms;
  for (auto _ : state) {
    SESSION_BUF b{};
    b.reserved = 1;
    b.qxCmd = E_QX_CMD_HEARTBEAT;
    b.startTime = queue.QXSessionGetCurTime();
    b.timeout = 6;
    int before;
    {
      std::lock_guard<std::mutex> l(link.m);
      before = link.count;
    }
    const auto t0 = std::chrono::steady_clock::now();
    queue.QXSessionSnd(&b);
    std::unique_lock<std::mutex> l(link.m);
    link.cv.wait_for(l, std::chrono::seconds(2), [&] { return link.count > before; });
    const std::chrono::duration<double> dt = link.built - t0;
    state.SetIterationTime(dt.count());
    ms.push_back(dt.count() * 1000.0);
    l.unlock();
    // Not in phase with the scheduler's own waits.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 37 * (ms.size() % 97)));
  }
  queue.stop();
  benchsupport::reportLatency(state, ms);
}
BENCHMARK(BM_SndToBuilder)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
