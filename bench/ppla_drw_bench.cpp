// DRW throughput of library A on channel 0 of a loopback session pair,
// direct and through the lossy relay, beside plain TCP on loopback (the
// peer). A refused write waits until the session takes bytes again. Goal:
// the direct pair moves at least 5 MB/s.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "LossyRelay.h"
#include "PPLA.h"
#include "PPLA_Socket.h"
#include "PPLA_Testing.h"

namespace {

// Times bulk one-way transfers and reports them as bytes per second. The two session benchmarks
// open a pair of handles and pass them to one shared helper, which writes on the calling thread
// while a second thread reads until the full size has arrived. The TCP benchmark repeats that
// writer and reader shape over plain sockets. The goal is only published as a counter beside the
// measured rate; nothing here compares the two.
constexpr double kGoalMBps = 5;

bool transfer(int32_t a, int32_t b, size_t total) {
  std::vector<uint8_t> data(total, 0x33);
  bool ok = true;
  std::thread reader([&] {
    std::vector<uint8_t> buf(65536);
    size_t got = 0;
    int quiet = 0;
    while (got < total && quiet < 30) {
      int32_t n = int32_t(std::min(buf.size(), total - got));
      // n goes in as the room offered and comes back as the bytes delivered. It is added even
      // after a timeout, so a partly filled read still counts.
      const int32_t r = PPLA_Read(b, 0, buf.data(), &n, 1000);
      if (r != 0 && r != PPLA_ERR_TIMEOUT) break;
      got += size_t(n);
      // Only consecutive empty reads count: 30 in a row, each waiting up to 1000 ms, give up after
      // about 30 s.
      quiet = n ? 0 : quiet + 1;
    }
    ok = got == total;
  });
  size_t done = 0;
  while (done < total) {
    const int32_t r = PPLA_Write(a, 0, data.data() + done, int32_t(std::min<size_t>(40000, total - done)));
    if (r < 0) break;
    // A write may take less than offered, so the next one starts at the first byte not yet
    // accepted.
    done += size_t(r);
    if (r == 0 && PPLA_Wait_Writable(a, 0, 1000) != PPLA_OK) break;
  }
  // The reader uses this frame's locals by reference and sets ok last, so it must end before ok is
  // returned.
  reader.join();
  return ok;
}

void BM_DrwDirect(benchmark::State& state) {
  PPLA_Initialize("");
  const size_t total = 16 << 20;
  for (auto _ : state) {
    int32_t a = -1, b = -1;
    if (ppla::testOpenPair(&a, &b) != 0) {
      state.SkipWithError("pair");
      return;
    }
    if (!transfer(a, b, total)) state.SkipWithError("transfer");
    PPLA_ForceClose(a);
    PPLA_ForceClose(b);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
  state.counters["goal_MBps"] = kGoalMBps;
}
// Rates use wall time, since part of the work runs on other threads.
BENCHMARK(BM_DrwDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DrwRelay(benchmark::State& state) {
  PPLA_Initialize("");
  // The argument is a percentage: 5 becomes a drop of 0.05.
  const double loss = double(state.range(0)) / 100.0;
  const size_t total = 4 << 20;
  for (auto _ : state) {
    udprelay::Options o;
    o.drop = loss;
    o.seed = 11;
    udprelay::LossyRelay relay(o);
    if (!relay.start()) {
      state.SkipWithError("relay");
      return;
    }
    const int32_t a = ppla::testOpenSession(ppla::makeAddr(INADDR_LOOPBACK, relay.portA()));
    const int32_t b = ppla::testOpenSession(ppla::makeAddr(INADDR_LOOPBACK, relay.portB()), 0, 1);
    // The sessions need the relay's ports to open, and their own ports are known only afterwards,
    // so the endpoints are set last, before any data is sent.
    relay.setEndpoints(ppla::makeAddr(INADDR_LOOPBACK, ppla::testLocalPort(a)),
                       ppla::makeAddr(INADDR_LOOPBACK, ppla::testLocalPort(b)));
    if (!transfer(a, b, total)) state.SkipWithError("transfer");
    PPLA_ForceClose(a);
    PPLA_ForceClose(b);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}
BENCHMARK(BM_DrwRelay)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TcpLoopback(benchmark::State& state) {
  const size_t total = 64 << 20;
  for (auto _ : state) {
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = ppla::makeAddr(INADDR_LOOPBACK, 0);
    socklen_t len = sizeof a;
    bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(ls, 1);
    // Port 0 let the kernel choose; this reads the chosen port back for connect.
    getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    const int cs = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the handshake from the listen backlog, so one thread can connect before
    // it accepts.
    connect(cs, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int ss = accept(ls, nullptr, nullptr);
    std::thread reader([&] {
      std::vector<uint8_t> buf(65536);
      size_t got = 0;
      while (got < total) {
        const ssize_t n = recv(ss, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += size_t(n);
      }
    });
    std::vector<uint8_t> data(40000, 0x33);
    size_t done = 0;
    while (done < total) {
      const ssize_t n = send(cs, data.data(), std::min(data.size(), total - done), MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
    reader.join();
    close(cs);
    close(ss);
    close(ls);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}
BENCHMARK(BM_TcpLoopback)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
