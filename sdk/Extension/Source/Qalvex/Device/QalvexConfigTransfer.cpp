/*
 * Tracks one export and one log transfer, writing received bytes to a local file and composing the
 * message that ends the transfer. begin claims the record for its kind, append adds data to the
 * file and the count, and finish builds an end message from path and count and passes it to
 * reply_. finish leaves the record busy; only ended or cancel frees it for the next begin. Both
 * kinds share one mutex but not their state.
 */
#include "Device/QalvexConfigTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Protocol/NetMsgHeader.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "QalvexDevice";
constexpr uint32_t kStatusEnd = 300;
constexpr uint32_t kStatusFailed = 500;  // what the queue is told of a file that could not be written
constexpr size_t kLegacyInfo = 272;
constexpr size_t kXmlInfo = 276;
constexpr uint32_t kConfigFileInfoType = 2501;

uint32_t endMsgId(QalvexTransferSink::Kind k, int generation) {
  if (generation == 2) return k == QalvexTransferSink::kExport ? 65 : 108;
  return k == QalvexTransferSink::kExport ? 74 : 121;
}

}  // namespace

QalvexConfigTransfer::QalvexConfigTransfer(std::function<int()> generation,
                                           std::function<void(const uint8_t*, uint32_t)> reply)
    : generation_(std::move(generation)), reply_(std::move(reply)) {}

bool QalvexConfigTransfer::busy(Kind kind) {
  std::lock_guard<std::mutex> l(mutex_);
  return rec(kind).busy;
}

uint64_t QalvexConfigTransfer::received(Kind kind) {
  std::lock_guard<std::mutex> l(mutex_);
  return rec(kind).count;
}

int QalvexConfigTransfer::begin(Kind kind, const uint8_t* request) {
  if (request == nullptr) return -1;
  std::string path;
  {
    std::lock_guard<std::mutex> l(mutex_);
    Record& r = rec(kind);
    if (r.busy) return -1;
    r = Record{};
    r.busy = true;
    std::memcpy(r.request, request, kRecordSize);
    char p[256];
    // Takes at most 255 bytes of path, leaving room for the NUL in p.
    qx::copyFixedText(p, sizeof p, request + 256, 255);
    r.path = p;
    path = r.path;
  }
  // An earlier file of that name would otherwise lead the new data.
  if (!path.empty()) std::remove(path.c_str());
  return 0;
}

void QalvexConfigTransfer::cancel(Kind kind) {
  // Resetting clears busy, so blocks or an end that arrive later are dropped by append and finish.
  std::lock_guard<std::mutex> l(mutex_);
  rec(kind) = Record{};
}

void QalvexConfigTransfer::ended(Kind kind) { cancel(kind); }

void QalvexConfigTransfer::append(Kind kind, const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> l(mutex_);
  Record& r = rec(kind);
  if (!r.busy) return;
  if (!r.path.empty() && length > 0) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(r.path.c_str(), "ab"), &std::fclose);
    bool ok = f && std::fwrite(data, 1, length, f.get()) == length;
    // release keeps the deleter from closing the file twice. The result of fclose counts because
    // buffered data may fail only when flushed.
    if (f) ok = std::fclose(f.release()) == 0 && ok;
    if (!ok) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) failed. append %zu bytes", __func__, __LINE__, length);
      r.failed = true;
    }
  }
  // Counts bytes received, even when there is no path or the write failed.
  r.count += length;
}

const uint8_t* QalvexConfigTransfer::exportRecord(size_t* length) {
  std::lock_guard<std::mutex> l(mutex_);
  // The caller gets a pointer into progress_, which the next call overwrites.
  std::memcpy(progress_, export_.request, kRecordSize);
  // The bytes received so far travel in curSize, so progress can be shown.
  qx::putLE32(progress_ + 516, uint32_t(export_.count));
  if (length) *length = kRecordSize;
  return progress_;
}

void QalvexConfigTransfer::finish(Kind kind, uint32_t msgHandle) {
  // Asked before locking, so the callback does not run under mutex_; with no callback, 1 is
  // assumed.
  const int generation = generation_ ? generation_() : 1;
  std::vector<uint8_t> m;
  {
    std::lock_guard<std::mutex> l(mutex_);
    Record& r = rec(kind);
    if (!r.busy) return;
    NET_MSG_HEADER h{};
    h.magic = QX_NET_MSG_MAGIC;
    h.msgId = endMsgId(kind, generation);
    h.msgHandle = msgHandle;
    const size_t headerSize = generation == 2 ? QX_NET_MSG_HEADER_SIZE_V20 : QX_NET_MSG_HEADER_SIZE_V10;
    if (r.failed) {
      // A file that lost data is a failed transfer, whatever the device says.
      h.rspCode = kStatusFailed;
      // The failure message is a bare header; bodyLen stays 0.
      m.assign(headerSize, 0);
    } else if (generation == 2) {
      h.rspCode = kStatusEnd;
      h.bodyLen = uint32_t(8 + kXmlInfo);
      m.assign(headerSize + 8 + kXmlInfo, 0);
      uint8_t* tlv = m.data() + headerSize;
      qx::putLE32(tlv, kConfigFileInfoType);
      qx::putLE32(tlv + 4, uint32_t(kXmlInfo));
      // The path starts 8 bytes into the info record and ends before byte 263, clear of the count
      // at 268. The zero fill supplies its NUL.
      std::memcpy(tlv + 8 + 8, r.path.data(), std::min<size_t>(r.path.size(), 255));
      qx::putLE32(tlv + 8 + 268, uint32_t(r.count));
    } else {
      h.rspCode = kStatusEnd;
      h.bodyLen = uint32_t(kLegacyInfo);
      m.assign(headerSize + kLegacyInfo, 0);
      uint8_t* body = m.data() + headerSize;
      std::memcpy(body, r.path.data(), std::min<size_t>(r.path.size(), 255));
      qx::putLE32(body + 260, uint32_t(r.count));
    }
    qx::encodeNetMsgHeader(h, generation == 2 ? 2 : 1, m.data());
  }
  if (reply_) reply_(m.data(), uint32_t(m.size()));
}
