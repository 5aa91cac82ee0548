// The production link of a command queue: the protocol command tables, the
// bound builders and one NetMsgClient connection.
#pragma once

#include <memory>

#include "Net/NetMsgClient.h"
#include "Session/SessionCommandSet.h"

// Owns its connection by value, so the connection ends with the link. Builders get a pointer to it
// for each call.
class QXSessionLink final : public SessionCommandSet {
 public:
  QXSessionLink() = default;

  // Fills *info only when it returns true; otherwise the caller's values stay as they were.
  bool find(uint32_t qxCmd, int netVersion, SessionCmdInfo* info) const override;
  int build(SESSION_BUF* slot, int netVersion) override;
  bool connected() const override { return net_.isConnected(); }
  int startTransport() override { return net_.start(); }
  void stopTransport() override { net_.stop(); }

  int connect(const char* host, const char* port, uint32_t timeoutSec) override;
  int ptpConnect(const char* uid) override;
  int disconnect() override { return net_.netDisconnect(); }
  bool usesP2P() const override { return useP2P_; }
  int receive(uint8_t* buf, uint32_t* count, uint32_t capacity, int netVersion) override;
  bool waitForInput(int timeoutMs) override { return net_.netWaitForInput(timeoutMs); }
  void wakeReceiver() override { net_.netWakeReceiver(); }
  time_t lastRecvTime() override { return net_.getLastRecvTime(); }
  void setLastRecvTime(time_t t) override { net_.setLastRecvTime(t); }
  void setDelegate(QXSessionQueueDelegate* delegate) override { net_.setDelegate(delegate); }
  void setFramingVersion(int version) override { net_.setVersion(version); }
  void setSendFailedHandler(std::function<void(uint32_t msgHandle)> handler) override;

  // The reference is valid only as long as this link lives.
  NetMsgClient& netClient() { return net_; }

 private:
  NetMsgClient net_;
  // Set by the latest connect or ptpConnect call, before its outcome is known, and kept after a
  // disconnect or a failed attempt.
  bool useP2P_ = false;
};

namespace qx {
// The caller owns the returned link; a queue holds only a reference to it, so the link must
// outlive the queue.
std::unique_ptr<SessionCommandSet> makeNetSessionLink();
}
