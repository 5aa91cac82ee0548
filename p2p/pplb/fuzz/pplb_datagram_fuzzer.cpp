// Datagrams from any source through descrambling, the pre-dispatch checks
// and the dispatcher, with a connected session and a listening device side
// (its login answers, group answers and relay readies included, and the
// relayed sessions those make). Input: records of
// [source byte][u16 length][bytes]; an empty record with source bit 0x40
// starts a connect to kConnectUid first, so that connect-time server
// answers (group, address, relay) of any count and length meet a reserved
// slot; an empty record with source bit 0x20 starts a local device query,
// which device information answers meet, and a one-byte one puts the
// certification in its waiting state, which challenges and responses on the
// session (tag kSessionTag) meet.
// An empty record with source bit 0x10 switches TCP mode on or off
// (server answers then count by address only); other records with that bit
// come from the master's TCP link. An empty record with source bit 0x08
// gives the relayed sessions (device side, made by relay readies from the
// master) the key kKey, which encapsulated relay messages from the master
// then meet.
#include <cstdint>
#include <vector>

#include "FuzzPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pplb::fuzz::FuzzPeer* f = new pplb::fuzz::FuzzPeer();
  f->session();
  size_t pos = 0;
  while (pos + 3 <= size) {
    uint8_t src = data[pos];
    size_t len = size_t(data[pos + 1] | data[pos + 2] << 8);
    pos += 3;
    if (len > size - pos) len = size - pos;
    std::vector<uint8_t> d(data + pos, data + pos + len);
    pos += len;
    if ((src & 0x40) && len == 0) {
      f->startConnect();
      continue;
    }
    if ((src & 0x20) && len <= 1) {
      if (len == 0)
        f->startQuery();
      else
        f->engine->setCertification(3, pplb::fuzz::kKey);
      continue;
    }
    if ((src & 0x10) && len == 0) {
      f->engine->setTcpModeForTest(!f->engine->tcpMode());
      continue;
    }
    if ((src & 0x08) && len == 0) {
      f->keyRelayedSessions();
      continue;
    }
    const pplb::PeerAddr& from = (src & 0x10) ? f->masterTcp
                                 : src % 3 == 0 ? f->peer
                                 : src % 3 == 1 ? f->master
                                                : f->stranger;
    if (src & 0x80)
      f->engine->injectMessage(d.data(), d.size(), from);  // already descrambled
    else
      f->engine->receiveDatagram(d.data(), d.size(), from);
  }
  f->endConnect();
  f->endQuery();
  f->engine->setCertification(0, nullptr);
  f->engine->setTcpModeForTest(false);
  return 0;
}
