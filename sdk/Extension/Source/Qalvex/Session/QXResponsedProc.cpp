/*
 * Matches a device reply to the request waiting for it and decides how that request goes on. The
 * header is decoded and its handle and status checked; generation 2 bodies are also split into
 * parameters. The case bound to the message id then converts the body, using replaceResult or
 * appendResult to put records into the request's buffer. The outcome is a slot state: queued again
 * for a further step, finished with a result code, or still awaiting. A reply that cannot be used
 * returns -1 and leaves the state alone.
 */
#include "Session/QXResponsedProc.h"

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "Protocol/CommandTable.h"
#include "Protocol/QxCommand.h"
#include "Session/AlarmCommands.h"
#include "Session/EncodingCommands.h"
#include "Session/FileTransferCommands.h"
#include "Session/ImageCommands.h"
#include "Session/LoginSession.h"
#include "Session/MailFtpWifiCommands.h"
#include "Session/NetworkCommands.h"
#include "Session/PtzCommands.h"
#include "Session/RecordFileCommands.h"
#include "Session/TransferCommands.h"
#include "Session/StorageUserCommands.h"
#include "Session/SystemCommands.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "Net";
constexpr size_t kDataHeader = sizeof(SESSION_DATA_HEADER);
// Message ids index the case tables directly, so each lookup must first check that the id is below
// this.
constexpr uint32_t kMsgIdCases = 256;

using CaseTable = std::array<std::atomic<qx::ReplyCaseFn>, kMsgIdCases>;

// The tables are filled once, on first use, and C++ makes concurrent first callers wait for that.
// The entries are atomic because bindReplyCase may swap one while replies are being processed.
// Stores after the loop win over a row with the same generation and id.
CaseTable& cases(int generation) {
  static CaseTable v10{};
  static CaseTable v20{};
  // Each command's file adds its cases here as it is written.
  static const bool bound = [] {
    v10[1].store(&qx::loginReplyV10);
    v20[1].store(&qx::loginReplyV20);
    for (const auto& rows : {qx::alarmReplyCases(), qx::ptzReplyCases(), qx::systemReplyCases(),
                             qx::storageUserReplyCases(), qx::encodingReplyCases(), qx::imageReplyCases(),
                             qx::fileTransferReplyCases(), qx::networkReplyCases(), qx::mailFtpWifiReplyCases()})
      for (const qx::ReplyCaseRow& r : rows) (r.generation == 2 ? v20 : v10)[r.msgId].store(r.fn);
    v10[13].store(&qx::fileInfoReplyV10);
    v10[14].store(&qx::fileInfoReplyV10);
    v10[15].store(&qx::searchPageReplyV10);
    v10[150].store(&qx::recordDaysReplyV10);
    v20[13].store(&qx::fileInfoReplyV20);
    v20[14].store(&qx::fileInfoReplyV20);
    v20[15].store(&qx::searchPageReplyV20);
    v20[142].store(&qx::recordDaysReplyV20);
    v20[143].store(&qx::downloadTimeInfoReplyV20);
    qx::bindImageChannelRecordCases();
    return true;
  }();
  (void)bound;
  return generation == 2 ? v20 : v10;
}

bool readHeader(const SESSION_BUF* reply, int generation, NET_MSG_HEADER* out) {
  // Checked before the subtraction below, which would otherwise wrap to a huge length for a short
  // reply.
  if (reply->data == nullptr || reply->length < kDataHeader) return false;
  return qx::decodeNetMsgHeader(reply->data + kDataHeader, size_t(reply->length - kDataHeader), generation, out);
}

// With steps left the slot goes back to the queue for its next message; only the last step
// finishes it.
uint32_t successEnd(SESSION_BUF* request) {
  request->result = E_QX_SESSION_OK;
  return request->step > 0 ? SESSION_SLOT_QUEUED : SESSION_SLOT_FINISHED;
}

uint32_t failureEnd(SESSION_BUF* request, uint32_t msgId, uint32_t status, int generation) {
  // The refusal status differs between generations, and it means a refused login only on message
  // 1. The same status on another message is a plain failure.
  const uint32_t refused = generation == 2 ? QX_STATUS_REFUSED_V20 : QX_STATUS_REFUSED_V10;
  request->result = (msgId == 1 && status == refused) ? E_QX_SESSION_LOGIN_REFUSED : E_QX_SESSION_FAILED;
  return SESSION_SLOT_FINISHED;
}

// A configuration read is answered with its record: one that would end
// without any (no case converts its reply yet) fails instead.
bool readWithoutRecord(const SESSION_BUF* request, int generation) {
  // Earlier steps of a longer command may rightly end without a record, and a heartbeat has none
  // to give.
  if (request->step > 0 || request->qxCmd == E_QX_CMD_HEARTBEAT) return false;
  const SESSION_CMD_ENTRY* row = qx::findSessionCmd(request->qxCmd, generation);
  if (row == nullptr ||
      (row->builder != QxBuilder::GetConfigContinueV10 && row->builder != QxBuilder::GetConfigContinueV20))
    return false;
  // The word at offset 16 of the data header is the result size that replaceResult and
  // appendResult maintain; 0 means that no record was stored.
  return request->data == nullptr || request->length < kDataHeader || qx::getLE64(request->data + 16) == 0;
}

uint32_t runCase(qx::ReplyContext& ctx, int generation) {
  const uint32_t msgId = ctx.header.msgId;
  // An id without a case is not an error by itself: a write that the device confirmed still ends
  // as success, while a read is caught by the record check below.
  qx::ReplyCaseFn fn = msgId < kMsgIdCases ? cases(generation)[msgId].load() : nullptr;
  if (fn != nullptr && fn(ctx) != qx::ReplyEnd::Success)
    return failureEnd(ctx.request, msgId, ctx.header.rspCode, generation);
  // Must follow the case, since the case is what stores the record this looks for.
  if (readWithoutRecord(ctx.request, generation)) {
    qx::log(kModule, "QXResponsedProc", "Func(%s) Line(%d) qxCmd(%d) cmd(%d) no record converted.", "QXResponsedProc",
            __LINE__, int(ctx.request->qxCmd), int(msgId));
    ctx.request->result = E_QX_SESSION_FAILED;
    return SESSION_SLOT_FINISHED;
  }
  return successEnd(ctx.request);
}

}  // namespace

int QXResponsedProc(QXSessionQueue* queue, SESSION_BUF* request, const SESSION_BUF* reply, uint32_t* state) {
  if (queue == nullptr || request == nullptr || reply == nullptr || state == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. pSession(%p) pSessionRsp(%p)", __func__, __LINE__,
            (void*)request, (const void*)reply);
    return -1;
  }
  const int version = queue->QXSessionGetNetVersion();
  // Every version other than 2 is read with the legacy header layout.
  if (version == 2) return QXResponsedProcV20(queue, request, reply, state);

  NET_MSG_HEADER h{};
  // The handle must agree in the message, the request and the reply slot, so an answer to one
  // request cannot complete another.
  if (!readHeader(reply, 1, &h) || h.msgHandle != request->handle || h.msgHandle != reply->handle) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
    return -1;
  }
  // A progress message of that command: the final answer is still to come.
  if (h.msgId == 137 && request->qxCmd == 2094) {
    *state = SESSION_SLOT_AWAITING;
    return 0;
  }
  // Messages 1 and 15 go on to their case even with a status that is not done, so the login and
  // search cases see it themselves. Any other such status fails the request, yet returns 0 because
  // the reply itself was handled.
  if (!qx::isDoneStatus(h.rspCode) && h.msgId != 1 && h.msgId != 15) {
    *state = failureEnd(request, h.msgId, h.rspCode, 1);
    return 0;
  }
  qx::ReplyContext ctx;
  ctx.queue = queue;
  ctx.request = request;
  ctx.reply = reply;
  ctx.netVersion = version;
  ctx.header = h;
  ctx.messageLen = size_t(reply->length - kDataHeader);
  ctx.body = reply->data + kDataHeader + QX_NET_MSG_HEADER_SIZE_V10;
  ctx.bodyLen = ctx.messageLen - QX_NET_MSG_HEADER_SIZE_V10;
  *state = runCase(ctx, 1);
  return 0;
}

// Repeats the null checks because it can also be called directly. The body length in the header
// must equal what really follows it, so neither a cut message nor one with extra bytes is split
// into parameters.
int QXResponsedProcV20(QXSessionQueue* queue, SESSION_BUF* request, const SESSION_BUF* reply, uint32_t* state) {
  constexpr uint64_t kMinimum = kDataHeader + QX_NET_MSG_HEADER_SIZE_V20;
  if (queue == nullptr || request == nullptr || reply == nullptr || state == nullptr || reply->data == nullptr ||
      reply->length < kMinimum) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) pSession(%p) pSessionRsp(%p)", __func__, __LINE__,
            (void*)request, (const void*)reply);
    return -1;
  }
  NET_MSG_HEADER h{};
  if (!readHeader(reply, 2, &h) || h.msgHandle != request->handle || h.msgHandle != reply->handle ||
      uint64_t(h.bodyLen) != reply->length - kMinimum) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
    return -1;
  }
  // Message 199 joins 1 and 15 here in reaching its case whatever its status.
  if (!qx::isDoneStatus(h.rspCode) && h.msgId != 1 && h.msgId != 15 && h.msgId != 199) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cmd(%d) rspCode(%d)", __func__, __LINE__, int(h.msgId),
            int(h.rspCode));
    *state = failureEnd(request, h.msgId, h.rspCode, 2);
    return 0;
  }
  // The context points at this local array, so a case must not keep a parameter pointer after it
  // returns.
  PARAM_DESC params[PARAM_DESC_MAX] = {};
  const uint8_t* records = reply->data + kMinimum;
  const int n = cgi_param_list_split(records, h.bodyLen, params, PARAM_DESC_MAX);
  if (n < 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cmd(%d) param_num(%d)", __func__, __LINE__, int(h.msgId),
            n);
    return -1;
  }
  qx::ReplyContext ctx;
  ctx.queue = queue;
  ctx.request = request;
  ctx.reply = reply;
  ctx.netVersion = 2;
  ctx.header = h;
  ctx.messageLen = size_t(reply->length - kDataHeader);
  ctx.body = records;
  ctx.bodyLen = h.bodyLen;
  ctx.params = params;
  ctx.paramCount = n;
  *state = runCase(ctx, 2);
  return 0;
}

namespace qx {

// The length must match exactly, so a case can copy the data into its struct without a check of
// its own. Absent, missized and empty parameters all come back as null.
const PARAM_DESC* ReplyContext::param(uint32_t typeId, uint64_t size) const {
  if (params == nullptr || paramCount <= 0) return nullptr;
  const int i = cgi_param_list_find(params, paramCount, typeId);
  if (i < 0 || params[i].length != size || params[i].data == nullptr) return nullptr;
  return &params[i];
}

ReplyCaseFn replyCase(int generation, uint32_t msgId) {
  return msgId < kMsgIdCases ? cases(generation)[msgId].load() : nullptr;
}

// The exchange returns the previous case, so a caller can put it back later; a null fn unbinds the
// id. An id of 256 or more changes nothing and gives null.
ReplyCaseFn bindReplyCase(int generation, uint32_t msgId, ReplyCaseFn fn) {
  return msgId < kMsgIdCases ? cases(generation)[msgId].exchange(fn) : nullptr;
}

uint32_t processReply(QXSessionQueue& queue, SESSION_BUF* request, const SESSION_BUF* reply) {
  uint32_t state = SESSION_SLOT_AWAITING;
  // A reply that was malformed or meant for another request leaves this one waiting, so the right
  // answer can still arrive.
  if (QXResponsedProc(&queue, request, reply, &state) != 0) return SESSION_SLOT_AWAITING;
  return state;
}

uint64_t requestDataSize(const SESSION_BUF* slot) {
  if (slot == nullptr || slot->data == nullptr || slot->capacity < kDataHeader) return 0;
  return getLE64(slot->data + 8);
}

// The result is laid over the request's own record, whose size is set to 0, so a case must read
// what it needs from the request before calling this. On failure the buffer is not changed.
uint8_t* replaceResult(SESSION_BUF* request, uint64_t size) {
  // The capacity is compared with the header first, so the subtraction cannot wrap.
  if (request == nullptr || request->data == nullptr || request->capacity < kDataHeader ||
      size > request->capacity - kDataHeader) {
    log(kModule, __func__, "Func(%s) Line(%d) cursize(%ld) failed.", __func__, __LINE__,
        long(request ? request->length : 0));
    return nullptr;
  }
  putLE64(request->data + 8, 0);
  putLE64(request->data + 16, size);
  request->length = kDataHeader + size;
  uint8_t* room = request->data + kDataHeader;
  std::memset(room, 0, size_t(size));
  return room;
}

// Adds room behind what the buffer already holds and keeps the request's record. Two calls with 40
// bytes each take the result size from 0 to 40 to 80, and the second block starts where the first
// ended.
uint8_t* appendResult(SESSION_BUF* request, uint64_t size) {
  if (request == nullptr || request->data == nullptr || request->length < kDataHeader ||
      request->length > request->capacity || size > request->capacity - request->length) {
    log(kModule, __func__, "Func(%s) Line(%d) cursize(%ld) failed.", __func__, __LINE__,
        long(request ? request->length : 0));
    return nullptr;
  }
  uint8_t* room = request->data + request->length;
  std::memset(room, 0, size_t(size));
  putLE64(request->data + 16, getLE64(request->data + 16) + size);
  request->length += size;
  return room;
}

}  // namespace qx
