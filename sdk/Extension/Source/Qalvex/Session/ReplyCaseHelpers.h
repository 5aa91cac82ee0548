// Small helpers the reply cases of the command sets share: a failed case
// logged with its caller's line, the result record delivered, and a
// parameter of a generation-2 reply copied out.
#pragma once

#include <cstdint>
#include <cstring>

#include "Session/QXResponsedProc.h"
#include "log/QxLog.h"

namespace qx::reply {

// Logs the failed case under the entry point of the reply's generation;
// `line` is the caller's __LINE__.
inline ReplyEnd replyFailed(const ReplyContext& ctx, int line) {
  const char* func = ctx.netVersion == 2 ? "QXResponsedProcV20" : "QXResponsedProc";
  log("Net", func, "Func(%s) Line(%d) failed. cmd(%d) qxCmd(%d) size(%lu)", func, line, int(ctx.header.msgId),
      int(ctx.request->qxCmd), static_cast<unsigned long>(ctx.bodyLen));
  return ReplyEnd::Failure;
}

// The record as the command's result, in place of the request data.
template <typename T>
ReplyEnd deliver(ReplyContext& ctx, const T& record) {
  uint8_t* out = replaceResult(ctx.request, sizeof record);
  if (out == nullptr) return ReplyEnd::Failure;
  std::memcpy(out, &record, sizeof record);
  return ReplyEnd::Success;
}

// A parameter of the reply by type and exact size, copied out; false when missing.
template <typename P>
bool paramOf(const ReplyContext& ctx, uint32_t typeId, P* out) {
  const PARAM_DESC* d = ctx.param(typeId, sizeof(P));
  if (d == nullptr) return false;
  std::memcpy(out, d->data, sizeof(P));
  return true;
}

}  // namespace qx::reply
