// The device check a server makes before it hands the device a client, and
// the device information a program on the same host asks for.
#include <algorithm>
#include <cstring>

#include "Engine.h"

namespace pplb {
namespace {

constexpr size_t kCheckAnswerSize = 24;
constexpr size_t kInfoQuerySize = 28;
constexpr size_t kInfoSize = 48;
constexpr size_t kInfoKept = 39;  // UID, two words, result, NAT record

bool isLoopback(const PeerAddr& a) { return (a.ip >> 24) == 127; }

}  // namespace

void Engine::onDeviceCheck(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  if (ownUid_.empty() || n < kUidLength) return;
  // Only the device's own servers ask; anyone else could set the client's
  // security mode or bounce answers between devices.
  // In TCP mode the question comes on the master link, and so must the answer.
  TcpLinkPtr link;
  {
    std::lock_guard l(linkMutex_);
    if (tcpMode_ && masterLink_ && masterLink_->peer == from) link = masterLink_;
  }
  if (!link && !fromServerOfOwnGroup(from)) return;
  peerSecurityMode_ = h.word6;
  bool own = std::memcmp(ownUid_.data(), p, kUidLength) == 0;
  bool freeSlot = false;
  for (int i = 0; i < sessionCount() && i < int(table_.size()) && !freeSlot; ++i)
    freeSlot = table_[size_t(i)].state == 0;
  uint8_t msg[kHeaderSize + kCheckAnswerSize] = {};
  PplbHeader a = makeHeader(kDeviceCheck, 0x14, kCheckAnswerSize);
  a.word6 = uint16_t(securityMode_.load());
  writeHeader(msg, a);
  std::memcpy(msg + kHeaderSize, p, kUidLength);
  putU32(msg + kHeaderSize + kUidLength, uint32_t(own && freeSlot ? 0 : -1));
  if (link)
    sendOnLink(link, msg, sizeof msg);
  else
    sendMessage(msg, sizeof msg, from);
}

void Engine::onDeviceInfoQuery(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  // The query is made on this host only, so only this host is answered.
  if (ownUid_.empty() || n < kUidLength || h.version <= 5 || !isLoopback(from)) return;
  bool own = std::memcmp(ownUid_.data(), p, kUidLength) == 0;
  uint8_t msg[kHeaderSize + kInfoSize] = {};
  writeHeader(msg, makeHeader(kDeviceInfo, 0x12, kInfoSize));
  uint8_t* a = msg + kHeaderSize;
  std::memcpy(a, ownUid_.data(), kUidLength);
  std::memcpy(a + kUidLength, loginWords_.data(), loginWords_.size());
  {
    std::lock_guard g(groupMutex_);
    putU32(a + 28, uint32_t(own ? 1 + (serverAnswered_ ? 1 : 0) : -1));
    std::memcpy(a + 32, deviceNatRecord_.data(), deviceNatRecord_.size());
  }
  sendMessage(msg, sizeof msg, from);
}

void Engine::onDeviceInfo(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from) {
  if (!queryOpen_ || !isLoopback(from)) return;
  if (h.version < 6) {
    queryResult_ = -2;
    return;
  }
  if (n < kInfoKept) return;
  int32_t result = int32_t(getU32(p + 28));
  if (result > 0) {
    if (std::memcmp(p, queryName_.data(), kUidLength) != 0) return;  // about another device
    std::memcpy(queryRecord_.data(), p, queryRecord_.size());
    std::memcpy(queryNat_.data(), p + 32, queryNat_.size());
  }
  queryResult_ = result;
}

int Engine::queryLocalDevice(const char* name, st_PPLB_DeviceInfo* info) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (!name || !info) return PPLB_RESULT_ERROR;
  std::lock_guard serial(queryMutex_);
  if (int r = openP2PSocket()) return r;
  uint8_t msg[kHeaderSize + kInfoQuerySize] = {};
  writeHeader(msg, makeHeader(kDeviceInfoQuery, 0x21, kInfoQuerySize));
  {
    std::lock_guard lock(mainMutex_);
    queryName_ = {};
    std::memcpy(queryName_.data(), name, strnlen(name, queryName_.size()));
    std::memcpy(msg + kHeaderSize, queryName_.data(), queryName_.size());
    // An answer to an earlier query says nothing about this one.
    queryResult_ = 0;
    queryOpen_ = true;
  }
  sendMessage(msg, sizeof msg, makeAddr("127.0.0.1", localQueryPort_.load()));
  {
    Participant part(*clock_);
    clock_->sleepForMs(1000, &stop_);
  }
  std::lock_guard lock(mainMutex_);
  queryOpen_ = false;
  if (queryResult_ > 0) {
    std::memcpy(info->loginRecord, queryRecord_.data(), sizeof info->loginRecord);
    std::memcpy(info->natRecord, queryNat_.data(), sizeof info->natRecord);
    info->zero1 = 0;
  }
  if (queryResult_ != 0) info->result = queryResult_;
  return 0;
}

}  // namespace pplb
