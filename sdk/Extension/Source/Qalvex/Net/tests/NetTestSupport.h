// Shared pieces of the transport tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/QXSessionQueueDelegate.h"
#include "util/ByteOrder.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

// Records logouts only; the other callbacks do nothing, and those with a result return 0.
class RecordingDelegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int) override { return 0; }
  void sessionDidLogout() override {
    // The thread id is stored before the atomic counter goes up, so a test that has seen logouts
    // above 0 can read logoutThread without a race.
    logoutThread = std::this_thread::get_id();
    ++logouts;
  }
  void sessionDidCompleteUpgrade(int) override {}
  void sessionDidCompleteLongTimeCmd() override {}
  void sessionDidCompleteExportConfig(int) override {}
  int sessionDidCompletePreview(uint32_t, int) override { return 0; }
  void sessionDidCompleteGetLog(int) override {}
  int sessionDidReceiveDownloadInfo(const uint8_t*, int) override { return 0; }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }

  std::atomic<int> logouts{0};
  std::thread::id logoutThread;
};

// Collects the send failures a client reports.
struct FailureLog {
  void attach(NetMsgClient& client) {
    // The handler captures this log by pointer, so the log must stay alive for as long as the
    // client can still report. It locks because tests read the reports from another thread.
    client.setSendFailureHandler([this](const NetSendFailureReport& r) {
      std::lock_guard<std::mutex> lock(mutex);
      reports.push_back(r);
    });
  }
  // Returns a copy made under the lock, so the caller can inspect it while further reports arrive.
  std::vector<NetSendFailureReport> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // snapshot takes the mutex itself, so waitFor must be called without holding it: std::mutex
      // is not recursive.
      if (snapshot().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::mutex mutex;
  std::vector<NetSendFailureReport> reports;
};

// A generation-1 request of the given total length (at least 20 bytes).
inline Bytes request(uint32_t msgId, size_t total, uint32_t handle = 0) {
  Bytes m(total, 0x5A);
  qx::putLE32(m.data(), QX_NET_MSG_MAGIC);
  qx::putLE32(m.data() + 4, msgId);
  // The length field counts the body only: a total of 600 is stored as 580. A total below 20 would
  // wrap here and write the header past the end of the vector.
  qx::putLE32(m.data() + 8, uint32_t(total - 20));
  qx::putLE32(m.data() + 12, handle);
  qx::putLE32(m.data() + 16, QX_CLASS_V10);
  return m;
}

inline NET_MSG_DESC descFor(Bytes& m, int64_t queueTime, int64_t timeout = 4) {
  // The descriptor points into m instead of owning a copy, so m must outlive it and must not be
  // resized meanwhile.
  return NET_MSG_DESC{0, queueTime, timeout, 40000, m.size(), m.data()};
}

}  // namespace nettest
