// Reliable-stream throughput on loopback: direct, through the lossy relay at
// several loss rates, and plain TCP in the same run for comparison.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "Engine.h"
#include "Rls.h"
#include "tests/LossyRelay.h"

using namespace pplb;

namespace {

constexpr const char* kUid = "BENCHUID000000000001";
constexpr size_t kBytes = 20u << 20;

// Runs both engines in this process and returns the stream's rate in MB/s, or 0 when connecting,
// creating the stream or receiving every byte fails.
double rlsTransfer(std::optional<testing::LossyRelay::Options> lossy) {
  EngineConfig c;
  c.noTimeoutFile = "/nonexistent/notimeout";
  Engine client(c), device(c);
  client.start();
  device.start();
  client.openP2PSocket();
  device.openP2PSocket();
  PeerAddr target = makeAddr("127.0.0.1", device.localPort());
  PeerAddr allowed = makeAddr("127.0.0.1", client.localPort());
  std::unique_ptr<testing::LossyRelay> relay;
  if (lossy) {
    relay = std::make_unique<testing::LossyRelay>(target, *lossy);
    // With the relay in between, neither engine is given the other's address: the client connects
    // to one relay address and the device listens for the other.
    target = relay->clientSide();
    allowed = relay->deviceSide();
  }
  device.listenAsDevice(kUid, allowed);
  int sid = client.connectToPeer(kUid, target, 5000);
  int dsid = -1;
  for (int i = 0; i < 5000 && (dsid = device.takeUnreported()) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (sid < 0 || dsid < 0) return 0;
  double mbps = 0;
  {
    // The inner scope destroys both Rls objects before the engines they were built on are stopped.
    Rls rc(client), rd(device);
    rc.initialize(false);
    rd.initialize(false);
    // The two creates must overlap, since each end waits for the other's handshake; hence one runs
    // on its own thread.
    auto dev = std::async(std::launch::async, [&] { return rd.create(dsid, 10000, 0); });
    int id = rc.create(sid, 10000, 0);
    int did = dev.get();
    if (id >= 0 && did >= 0) {
      std::vector<uint8_t> chunk(65536, 0x3C), buf(65536);
      auto start = std::chrono::steady_clock::now();
      auto writer = std::async(std::launch::async, [&] {
        for (size_t done = 0; done < kBytes; done += chunk.size()) rc.write(id, chunk.data(), int(chunk.size()));
      });
      size_t got = 0;
      while (got < kBytes) {
        int n = rd.read(did, buf.data(), int(buf.size()), 5000);
        if (n <= 0) break;
        got += size_t(n);
      }
      writer.get();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // MB means 1e6 bytes here, so a full transfer in 2 s gives 20.97 / 2, about 10.5; a partial
      // one counts as 0.
      mbps = got == kBytes ? double(kBytes) / 1e6 / s : 0;
      rc.abort(id);
      rd.abort(did);
    }
  }
  client.stop();
  device.stop();
  return mbps;
}

double tcpTransfer() {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname below writes it back into a for the
  // connect.
  bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(l, 1);
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int s = accept(l, nullptr, nullptr);
  std::vector<uint8_t> chunk(65536, 0x3C), buf(65536);
  auto start = std::chrono::steady_clock::now();
  auto writer = std::async(std::launch::async, [&] {
    for (size_t done = 0; done < kBytes;) {
      // MSG_NOSIGNAL makes a broken connection an error return rather than a SIGPIPE that would
      // end the process.
      ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
  });
  size_t got = 0;
  while (got < kBytes) {
    ssize_t n = recv(s, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  writer.get();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(c);
  close(s);
  close(l);
  return double(got) / 1e6 / secs;
}

void report(benchmark::State& state, double mbps) {
  state.counters["MB/s"] = mbps;
  // Kept across calls so that later modes can be compared with TCP, which is why -2 has to run
  // first, as it is registered. TCP at 200 and RLS at 50 give 0.25; without a TCP result no ratio
  // is reported.
  static double tcp = 0;
  if (state.range(0) == -2) tcp = mbps;
  if (tcp > 0) state.counters["ratio_to_tcp"] = mbps / tcp;
}

void BM_Transfer(benchmark::State& state) {
  for (auto _ : state) {
    long mode = state.range(0);
    // Mode 5 becomes a loss of 0.05; mode 0 still passes through the relay, so its cost shows
    // apart from that of loss.
    double mbps = mode == -2   ? tcpTransfer()
                  : mode == -1 ? rlsTransfer(std::nullopt)
                               : rlsTransfer(testing::LossyRelay::Options{double(mode) / 100.0, 0, 0, 7});
    report(state, mbps);
  }
}

}  // namespace

// -2 plain TCP, -1 RLS direct, n >= 0 RLS through the relay at n % loss.
BENCHMARK(BM_Transfer)->Arg(-2)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
