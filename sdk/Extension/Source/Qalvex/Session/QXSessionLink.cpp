/*
 * Adapts one NetMsgClient connection to the interface the session queue works through. Command
 * lookups and builds go through the row found for a command and generation, while connects record
 * which receive path later calls must take.
 */
#include "Session/QXSessionLink.h"

#include "Protocol/CommandTable.h"
#include "Session/SessionBuilders.h"
#include "log/QxLog.h"

bool QXSessionLink::find(uint32_t qxCmd, int netVersion, SessionCmdInfo* info) const {
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(qxCmd, netVersion);
  if (row == nullptr) return false;
  info->steps = row->steps;
  info->slotClass = row->slotClass;
  return true;
}

int QXSessionLink::build(SESSION_BUF* slot, int netVersion) {
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(slot->qxCmd, netVersion);
  if (row == nullptr) return -1;
  // The row only names its builder, so a command can be known to find() and still fail here when
  // nothing is bound to that name.
  SessionBuilderFn fn = qx::sessionBuilder(row->builder);
  if (fn == nullptr) {
    qx::log("Net", __func__, "Func(%s) Line(%d) qxCmd(%d) no builder %s", __func__, __LINE__, int(slot->qxCmd),
            qx::qxBuilderName(row->builder));
    return -1;
  }
  return fn(&net_, slot, netVersion);
}

int QXSessionLink::connect(const char* host, const char* port, uint32_t timeoutSec) {
  useP2P_ = false;
  return net_.netConnect(host, port, timeoutSec);
}

int QXSessionLink::ptpConnect(const char* uid) {
  useP2P_ = true;
  return net_.netPtpConnect(uid);
}

int QXSessionLink::receive(uint8_t* buf, uint32_t* count, uint32_t capacity, int netVersion) {
  // The P2P receives take no count, so *count stays untouched on this path.
  if (useP2P_) return netVersion == 2 ? net_.netPtpRecvCmdV20(buf, capacity) : net_.netPtpRecvCmd(buf, capacity);
  return netVersion == 2 ? net_.netRecvCmdV20(buf, count, capacity) : net_.netRecvCmd(buf, count, capacity);
}

void QXSessionLink::setSendFailedHandler(std::function<void(uint32_t msgHandle)> handler) {
  // An empty handler must clear the hook: wrapped in the lambda below, it would throw
  // std::bad_function_call at the first failed send.
  if (!handler) {
    net_.setSendFailureHandler({});
    return;
  }
  net_.setSendFailureHandler([h = std::move(handler)](const NetSendFailureReport& r) { h(r.msgHandle); });
}

namespace qx {
std::unique_ptr<SessionCommandSet> makeNetSessionLink() { return std::make_unique<QXSessionLink>(); }
}  // namespace qx
