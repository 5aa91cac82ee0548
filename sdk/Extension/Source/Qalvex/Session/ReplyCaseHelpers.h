// Small helpers the reply cases of the command sets share: a failed case
// logged with its caller's line, the result record delivered, and a
// parameter of a generation-2 reply copied out, and the common read cases.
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

// The command's result record, zeroed, in place of the request data.
template <typename T>
T* resultRecord(ReplyContext& ctx) {
  return reinterpret_cast<T*>(replaceResult(ctx.request, sizeof(T)));
}

// A legacy get: the body must hold `minimum` bytes; the record is filled by `from`.
template <typename T>
ReplyEnd legacyGet(ReplyContext& ctx, uint32_t qxCmd, size_t minimum, void (*from)(const uint8_t*, T*)) {
  if (ctx.request->qxCmd != qxCmd) return ReplyEnd::Success;
  // The record is zeroed before the check: a refused answer carries it zero.
  T* out = resultRecord<T>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  if (!ctx.holds(minimum)) return replyFailed(ctx, __LINE__);
  T r;
  from(ctx.body, &r);
  std::memcpy(static_cast<void*>(out), &r, sizeof r);
  return ReplyEnd::Success;
}

// An XML get of one parameter; the zeroed record stays the event's data when it is missing.
template <typename T, typename P>
ReplyEnd xmlGet(ReplyContext& ctx, uint32_t qxCmd, uint32_t typeId, void (*from)(const P&, T*)) {
  if (ctx.request->qxCmd != qxCmd) return ReplyEnd::Success;
  T* out = resultRecord<T>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  P p;
  if (!paramOf(ctx, typeId, &p)) return replyFailed(ctx, __LINE__);
  T r;
  from(p, &r);
  std::memcpy(static_cast<void*>(out), &r, sizeof r);
  return ReplyEnd::Success;
}

// The first step of a two-step legacy write: the device's record (after the
// reply's message id word) goes behind the caller's record.
inline ReplyEnd appendDeviceRecord(ReplyContext& ctx, size_t size) {
  if (!ctx.holds(4 + size)) return replyFailed(ctx, __LINE__);
  uint8_t* out = appendResult(ctx.request, size);
  if (out == nullptr) return ReplyEnd::Failure;
  std::memcpy(out, ctx.body + 4, size);
  return ReplyEnd::Success;
}

}  // namespace qx::reply
