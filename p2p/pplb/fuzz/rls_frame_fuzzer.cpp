// Stream frames from the peer, in each stream state: during the handshake,
// on a ready stream, and while a destroy waits for its close. Input: a mode
// byte, then records of [status byte][u16 length][frame bytes].
#include <cstdint>
#include <future>
#include <vector>

#include "FuzzPeer.h"
#include "Rls.h"

namespace {

void feed(pplb::Rls& rls, int sid, const uint8_t* data, size_t size) {
  static const int32_t kStatus[] = {0, 0, 0, 0, -22, -23, -14, -5};
  size_t pos = 0;
  while (pos + 3 <= size) {
    int32_t status = kStatus[data[pos] % 8];
    size_t len = size_t(data[pos + 1] | data[pos + 2] << 8);
    pos += 3;
    if (len > size - pos) len = size - pos;
    std::vector<uint8_t> frame(data + pos, data + pos + len);
    pos += len;
    rls.onFrame(sid, 0, frame.data(), frame.size(), status);
  }
}

std::vector<uint8_t> control(uint8_t type, uint8_t tag) {
  std::vector<uint8_t> f(pplb::kRlsHeaderSize);
  pplb::writeRlsHeader(f.data(), pplb::RlsHeader{pplb::kRlsMagic, type, 4, 0, 0, 0, 0, tag, 0});
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pplb::fuzz::FuzzPeer* f = new pplb::fuzz::FuzzPeer();
  if (size < 1) return 0;
  int sid = f->session();
  if (sid < 0) return 0;
  pplb::Rls rls(*f->engine);
  rls.initialize(false);
  uint8_t mode = data[0] % 3;
  auto created = std::async(std::launch::async, [&] { return rls.create(sid, 200, 0); });
  // Tick and periodic threads, the waiting create and its stream thread.
  f->clock->waitForSleepers(4);
  auto settle = [&] {
    while (created.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) f->clock->advanceMs(5);
  };
  if (mode == 0) {
    feed(rls, sid, data + 1, size - 1);
    settle();
    created.get();
  } else {
    auto syn = control(pplb::kRlsSyn, 7), ack = control(pplb::kRlsSynAck, 1);
    rls.onFrame(sid, 0, syn.data(), syn.size(), 0);
    rls.onFrame(sid, 0, ack.data(), ack.size(), 0);
    settle();
    int id = created.get();
    if (id >= 0) {
      uint8_t bytes[3000] = {};
      rls.write(id, bytes, int(sizeof bytes));
      if (mode == 1) {
        feed(rls, sid, data + 1, size - 1);
        uint8_t buf[4096];
        rls.read(id, buf, sizeof buf, 0);
        rls.abort(id);
      } else {
        auto destroyed = std::async(std::launch::async, [&] { return rls.destroy(id); });
        feed(rls, sid, data + 1, size - 1);
        // The session ending closes the stream, so the destroy always returns.
        rls.onFrame(sid, 0, nullptr, 0, -22);
        while (destroyed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) f->clock->advanceMs(20);
        destroyed.get();
      }
    }
  }
  rls.deinitialize();
  return 0;
}
