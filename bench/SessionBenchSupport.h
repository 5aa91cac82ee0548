// Shared by the session benchmarks: a stand-in for the command builders (the
// row's message id, the request data as body), so that the benchmarks measure
// the queue and the transport rather than any one command's body.
#pragma once

#include <ctime>

#include "Net/NetMsgClient.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgFrame.h"
#include "Session/SessionBuf.h"
#include "util/ByteOrder.h"

inline int benchStandInBuilder(NetMsgClient* client, SESSION_BUF* slot, int netVersion) {
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(slot->qxCmd, netVersion);
  if (row == nullptr || client == nullptr) return -1;
  const uint32_t msgId = (slot->step == row->steps || row->msgId2 == 0) ? row->msgId : row->msgId2;
  const uint64_t in = qx::getLE64(slot->data + 8);
  static thread_local uint8_t buf[40000];
  const int n = qx::writeMessageV10(buf, sizeof buf, msgId, slot->handle, slot->data + 24, size_t(in));
  if (n < 0) return -1;
  NET_MSG_DESC d{0, time(nullptr), 4, 40000, uint64_t(n), buf};
  if (client->netMsgSnd(&d) < 0) return -1;
  if (slot->step) slot->step--;
  return 0;
}
