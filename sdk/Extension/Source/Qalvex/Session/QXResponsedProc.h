// Reply processing: a received reply checked against the request awaiting it,
// its status mapped to a session result, and the case of its message id
// turning it into the record the command's caller expects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/QXSessionQueue.h"
#include "Session/SessionBuf.h"

// Both return 0 when the reply was handled (*state is the request's next
// state, its result is set) and -1 when it was not (the request is unchanged
// and keeps waiting for its time-out). Generation 1 hands generation-2
// connections on to QXResponsedProcV20.
int QXResponsedProc(QXSessionQueue* queue, SESSION_BUF* request, const SESSION_BUF* reply, uint32_t* state);
int QXResponsedProcV20(QXSessionQueue* queue, SESSION_BUF* request, const SESSION_BUF* reply, uint32_t* state);

namespace qx {

enum class ReplyEnd { Success, Failure };

// What a case gets: the reply's header and body. Generation 1: the binary
// body after the 20-byte header. Generation 2: the body's parameters.
struct ReplyContext {
  QXSessionQueue* queue = nullptr;
  SESSION_BUF* request = nullptr;
  const SESSION_BUF* reply = nullptr;
  int netVersion = 1;
  NET_MSG_HEADER header{};
  const uint8_t* body = nullptr;
  size_t bodyLen = 0;
  size_t messageLen = 0;  // header and body as received
  const PARAM_DESC* params = nullptr;
  int paramCount = 0;

  // The parameter of that type with exactly that size, or null.
  const PARAM_DESC* param(uint32_t typeId, uint64_t size) const;
  // Whether the received body holds a record of n bytes (generation 1).
  bool holds(size_t n) const { return body != nullptr && bodyLen >= n; }
};

using ReplyCaseFn = ReplyEnd (*)(ReplyContext& ctx);

// The case of a message id in a generation (1 or 2); null: the reply goes to
// the success end without result data.
ReplyCaseFn replyCase(int generation, uint32_t msgId);
// Sets the case of a message id; returns the previous one.
ReplyCaseFn bindReplyCase(int generation, uint32_t msgId, ReplyCaseFn fn);

// The queue's reply hook: QXResponsedProc, a reply it did not handle leaving
// the request waiting.
uint32_t processReply(QXSessionQueue& queue, SESSION_BUF* request, const SESSION_BUF* reply);

// Result data of a case. Replace: the record right after the data header,
// request data dropped. Append: after the request data and any earlier
// result. Both return the zeroed room, or null (and log) when the slot
// cannot take size more bytes.
uint8_t* replaceResult(SESSION_BUF* request, uint64_t size);
uint8_t* appendResult(SESSION_BUF* request, uint64_t size);

// Request data bytes of a slot (its inSize), 0 when the header is unreadable.
uint64_t requestDataSize(const SESSION_BUF* slot);

}  // namespace qx
