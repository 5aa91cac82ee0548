/*
 * Drives the file commands of a session in both protocol generations: uploads for upgrade and
 * configuration import, fetch requests for configuration export and the log, and the push, I-frame
 * and alarm report commands. An upload slot starts at step 2, where its header message goes out,
 * and stays at step 1 while chunks are sent. The reply case uploadAck compares the sent count in
 * the slot's record with the announced size and sets the step to 0 at the end. Fetches and the
 * alarm report go from step 1 to 0 in one call. The remaining commands are served by the encoder
 * and reply tables.
 */
#include "Session/FileTransferCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Body/EventBodies.h"
#include "Body/ExtensionBody.h"
#include "Body/StreamBodies.h"
#include "Body/XmlChild.h"
#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "QXFileRecords.h"
#include "Session/FileMessageSupport.h"
#include "Session/QXSessionQueue.h"
#include "Session/ReplyCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

using namespace qx::filemsg;

// An upload uses one id for its header and for its chunks, and the replies are matched on the same
// ids in kReplyCases. A changed value therefore has to hold for both directions.
constexpr uint32_t kMsgUpgradeV10 = 76, kMsgImportV10 = 75, kMsgExportV10 = 74, kMsgLogV10 = 121;
constexpr uint32_t kMsgUpgradeV20 = 67, kMsgImportV20 = 66, kMsgExportV20 = 65, kMsgLogV20 = 108;
constexpr uint32_t kMsgAlarmReportV20 = 192, kMsgAlarmReportNextV20 = 31;
constexpr uint32_t kMsgPushAddV10 = 138, kMsgPushAddV20 = 124;

// Where the path, the announced size and the count of bytes sent lie in the
// request record of each upload.
struct Upload {
  // Selects the message id, whether updateParameter is sent, and the longer timeout of the second
  // generation.
  bool upgrade;
  size_t recordSize;
  // Byte offsets into the record, so the same code can serve both record types through getLE32 and
  // putLE32.
  size_t sizeAt;
  size_t sentAt;
};
constexpr Upload kUpgrade{true, qx::kUpgradeRecordSize, offsetof(UPGRADE_PARAM, fileSize),
                          offsetof(UPGRADE_PARAM, sentSize)};
constexpr Upload kImport{false, qx::kTransferRecordSize, offsetof(FILE_TRANSFER_PARAM, fileSize),
                         offsetof(FILE_TRANSFER_PARAM, curSize)};

// Takes the line from the caller so that the log points at the place that gave up. It is also used
// for failures before the send, such as a record of the wrong size, and returns -1 so callers can
// return its result directly.
int refusedSend(const char* func, int line, NetMsgClient* client) {
  qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.\n", func, line,
          (void*)client);
  return -1;
}

// Counterpart of sendMessage for callers that need their own timeout. The descriptor points into
// message, which must stay unchanged during the call.
int sendWithTimeout(NetMsgClient* client, std::vector<uint8_t>& message, int64_t timeoutSec, const char* func) {
  NET_MSG_DESC d{0, int64_t(time(nullptr)), timeoutSec, QX_NET_MSG_REQUEST_LIMIT, uint64_t(message.size()),
                 message.data()};
  if (client->netMsgSnd(&d) < 0) return refusedSend(func, __LINE__, client);
  return 0;
}

// The request record of an upload slot, writable; null when its size is wrong.
uint8_t* uploadRecord(SESSION_BUF* slot, const Upload& u) {
  SlotParts p;
  // The size must match exactly, because the offsets in Upload are only valid for that one record
  // type.
  if (!slotParts(slot, &p) || p.inSize != u.recordSize) return nullptr;
  // The slot owns these bytes and its buffer is writable; SlotParts merely exposes them as const.
  // uploadChunk needs write access to advance the sent count.
  return const_cast<uint8_t*>(p.record);
}

// Reads at most 255 bytes, so a path that fills its field without a terminator is cut there.
std::string pathOf(const uint8_t* record) { return fieldText(record, 255); }

// First stage of an upload, run at step 2: announces the file's name and size before any content
// goes out. The file itself is not opened here; readChunk later compares its real size with the
// announced one.
int uploadHeader(NetMsgClient* client, SESSION_BUF* slot, const Upload& u, int generation, const char* func) {
  uint8_t* rec = uploadRecord(slot, u);
  if (rec == nullptr) return refusedSend(func, __LINE__, client);
  const std::string path = pathOf(rec);
  // Only the part after the last slash is sent, so "/tmp/cfg.bin" is announced as "cfg.bin". A
  // bare name without a slash is refused.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    if (generation == 2)
      qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) sourceFileName is wrong. (%s)\n", func, __LINE__,
              (void*)client, path.c_str());
    else
      qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) get file name failed.\n", func, __LINE__,
              (void*)client);
    return -1;
  }
  const std::string name = path.substr(slash + 1);
  const uint32_t size = qx::getLE32(rec + u.sizeAt);
  const uint32_t update = u.upgrade ? qx::getLE32(rec + offsetof(UPGRADE_PARAM, updateParameter)) : 0;
  std::vector<uint8_t> m;
  if (generation != 2) {
    uint8_t body[qx::kLegacyConfigFileInfoSize] = {};
    // Copies at most 255 bytes into the zeroed body, so byte 255 stays zero and ends the name. The
    // size follows at 256 and the update parameter at 264; the word at 260 stays zero.
    std::memcpy(body, name.data(), std::min<size_t>(name.size(), 255));
    qx::putLE32(body + 256, size);
    qx::putLE32(body + 264, update);
    m.assign(QX_NET_MSG_HEADER_SIZE_V10 + sizeof body, 0);
    if (qx::writeMessageV10(m.data(), m.size(), u.upgrade ? kMsgUpgradeV10 : kMsgImportV10, slot->handle, body,
                            sizeof body) < 0)
      return refusedSend(func, __LINE__, client);
  } else {
    TiXmlElement root("body");
    TiXmlElement* info = qx_xml_add_versioned(&root, "ConfigFileInfo");
    addText(info, "fileName", name);
    add_uint_to_xmlnode(info, "fileSize", size, 0, 0);
    // An import leaves the element out altogether, whereas the first generation sends a zero in
    // its place.
    if (u.upgrade) add_uint_to_xmlnode(info, "updateParameter", update, 0, 0);
    const std::string text = qx::printXml(root);
    m.assign(QX_NET_MSG_HEADER_SIZE_V20 + text.size(), 0);
    if (qx::writeMessageV20(m.data(), m.size(), u.upgrade ? kMsgUpgradeV20 : kMsgImportV20, slot->handle, {},
                            text.data(), text.size()) < 0)
      return refusedSend(func, __LINE__, client);
  }
  // A second-generation upgrade gets 8 seconds and everything else 4. uploadChunk uses the same
  // rule, so the two should be changed together.
  const int64_t timeout = (generation == 2 && u.upgrade) ? 8 : 4;
  if (sendWithTimeout(client, m, timeout, func) != 0) return -1;
  // Moves from step 2 to 1, so that the next call sends a chunk. A failed send returns earlier and
  // leaves the slot at the header stage.
  slot->step--;
  return 0;
}

// Reads the next chunk: never past the announced size, and only while the
// file still has exactly that size, so a file that changed under the upload
// ends it instead of sending bytes the header did not announce.
int readChunk(const std::string& path, uint32_t announced, uint32_t sent, size_t room, std::vector<uint8_t>* out,
              int generation, const char* func, NetMsgClient* client) {
  // The file is opened anew for each chunk and closed by the pointer's deleter on every return
  // path. Nothing stays open between calls; the position lives only in the record's sent count.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    qx::log(kModule, func,
            generation == 2 ? "Func(%s) Line(%d) pNetMsgClient(%p) open file failed! (%s).\n"
                            : "Func(%s) Line(%d) pNetMsgClient(%p) open file failed (%s).\n",
            func, __LINE__, (void*)client, path.c_str());
    return -1;
  }
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0 || uint64_t(st.st_size) != announced) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) file size changed (%lld, announced %u).\n", func,
            __LINE__, (void*)client, (long long)st.st_size, announced);
    return -1;
  }
  // The comparison guards the unsigned subtraction, which would wrap if sent exceeded announced.
  // With 5000 announced, 4000 sent and room for 2000, want is 1000; once everything is sent it is
  // 0.
  const size_t want = std::min<size_t>(room, announced > sent ? announced - sent : 0);
  out->assign(want, 0);
  size_t got = 0;
  // With want at 0, or after a failed seek, got stays 0 and the call fails below. A chunk request
  // after the last byte is therefore an error, not an empty message.
  if (want > 0 && std::fseek(f.get(), long(sent), SEEK_SET) == 0) got = std::fread(out->data(), 1, want, f.get());
  if (got < 1) {
    if (generation == 2)
      qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) read data from file error!\n", func, __LINE__,
              (void*)client);
    return -1;
  }
  // A short read is accepted: the buffer shrinks to what was read, and the caller advances by that
  // amount, so the next chunk continues right behind it.
  out->resize(got);
  return 0;
}

// Second stage of an upload, sending one chunk per call. It leaves the step at 1, so further calls
// send further chunks until uploadAck finds the count complete and sets the step to 0.
int uploadChunk(NetMsgClient* client, SESSION_BUF* slot, const Upload& u, int generation, const char* func) {
  uint8_t* rec = uploadRecord(slot, u);
  if (rec == nullptr) return refusedSend(func, __LINE__, client);
  const uint32_t announced = qx::getLE32(rec + u.sizeAt), sent = qx::getLE32(rec + u.sentAt);
  std::vector<uint8_t> m, data;
  if (generation != 2) {
    // In the first generation the file bytes are the whole body, so a chunk may use all of
    // kLegacyChunk.
    if (readChunk(pathOf(rec), announced, sent, qx::kLegacyChunk, &data, 1, func, client) != 0) return -1;
    m.assign(QX_NET_MSG_HEADER_SIZE_V10 + data.size(), 0);
    if (qx::writeMessageV10(m.data(), m.size(), u.upgrade ? kMsgUpgradeV10 : kMsgImportV10, slot->handle,
                            data.data(), data.size()) < 0)
      return refusedSend(func, __LINE__, client);
  } else {
    EXTENSION_PARAM e = qx_extension_empty();
    // Marks the payload as raw file bytes in the extension XML, which is placed before the data in
    // the message.
    e.binaryData = 1;
    std::string ext;
    // Extension and data share kXmlChunkRoom. Refusing an extension that fills it keeps the
    // subtraction below from wrapping and leaves room for at least one byte.
    if (cgi_extension_s2x(e, &ext) != 0 || ext.size() >= qx::kXmlChunkRoom) return refusedSend(func, __LINE__, client);
    if (readChunk(pathOf(rec), announced, sent, qx::kXmlChunkRoom - ext.size(), &data, 2, func, client) != 0)
      return -1;
    m.assign(QX_NET_MSG_HEADER_SIZE_V20 + ext.size() + data.size(), 0);
    if (qx::writeMessageV20(m.data(), m.size(), u.upgrade ? kMsgUpgradeV20 : kMsgImportV20, slot->handle, ext,
                            data.data(), data.size()) < 0)
      return refusedSend(func, __LINE__, client);
  }
  const int64_t timeout = (generation == 2 && u.upgrade) ? 8 : 4;
  // Returning before the count is updated keeps the record at the old position, so a failed chunk
  // is not counted as sent.
  if (sendWithTimeout(client, m, timeout, func) != 0) return -1;
  // Counted when sent; the acknowledgement decides when all is through.
  qx::putLE32(rec + u.sentAt, sent + uint32_t(data.size()));
  // Zero means only that this chunk was handed over; whether the upload is finished is decided in
  // uploadAck.
  return 0;
}

// Dispatches on the slot's step: 2 sends the header, 1 sends a chunk. Any other value, including
// the 0 of a finished upload, returns -1 without sending.
int uploadContinue(NetMsgClient* client, SESSION_BUF* slot, const Upload& u, int generation, const char* func) {
  if (client == nullptr || slot == nullptr) return -1;
  if (slot->step == 2) return uploadHeader(client, slot, u, generation, func);
  if (slot->step == 1) return uploadChunk(client, slot, u, generation, func);
  return -1;
}

// Asks for a file with a bare header message, since export and log requests carry no body. The
// slot must be at step 1 and drops to 0 once the message is sent; the answer arrives in
// fileDescriptionV10 or fileDescriptionV20.
int fetchRequest(NetMsgClient* client, SESSION_BUF* slot, uint32_t msgId, int generation, const char* func) {
  if (client == nullptr || slot == nullptr || slot->step != 1) return -1;
  std::vector<uint8_t> m;
  if (generation != 2) {
    m.assign(QX_NET_MSG_HEADER_SIZE_V10, 0);
    if (qx::writeMessageV10(m.data(), m.size(), msgId, slot->handle, nullptr, 0) < 0)
      return refusedSend(func, __LINE__, client);
  } else {
    m.assign(QX_NET_MSG_HEADER_SIZE_V20, 0);
    if (qx::writeMessageV20(m.data(), m.size(), msgId, slot->handle, {}, nullptr, 0) < 0)
      return refusedSend(func, __LINE__, client);
  }
  if (sendWithTimeout(client, m, 4, func) != 0) return -1;
  slot->step--;
  return 0;
}

// --- reply cases ---------------------------------------------------------

using qx::ReplyContext;
using qx::ReplyEnd;

// An acknowledged header or chunk: the upload is through once every announced
// byte went out (at least: a count beyond the size cannot keep it going).
ReplyEnd uploadAck(ReplyContext& ctx) {
  SESSION_BUF* r = ctx.request;
  // Upgrade and import replies share this handler, so the command of the request decides which
  // record layout applies. Any other command fails before the record is touched.
  const bool upgrade = r->qxCmd == E_QX_CMD_UPGRADE;
  if (!upgrade && r->qxCmd != E_QX_CMD_IMPORT_CONFIG) return qx::reply::replyFailed(ctx, __LINE__);
  const Upload& u = upgrade ? kUpgrade : kImport;
  uint8_t* rec = uploadRecord(r, u);
  if (rec == nullptr) return qx::reply::replyFailed(ctx, __LINE__);
  // Example: with 3000 bytes announced and 2000 sent, the step stays at 1 and another chunk can
  // follow; at 3000 it becomes 0. For an announced size of 0 the header's acknowledgement already
  // ends the upload, so readChunk is never asked for an empty chunk.
  if (qx::getLE32(rec + u.sentAt) >= qx::getLE32(rec + u.sizeAt) && r->step > 0) r->step = 0;
  if (ctx.queue != nullptr) {
    // Restarts the request's clock at each acknowledgement, so its start time reflects the latest
    // progress and not the beginning of the upload.
    r->startTime = ctx.queue->QXSessionGetCurTime();
    DEVICE_STATUS_DESC ev{};
    ev.cmd = upgrade ? E_QX_CMD_UPGRADE_PROGRESS : E_QX_CMD_IMPORT_PROGRESS;
    ev.result = 0;
    ev.channel = 0;
    // Points straight at the request record in the slot, whose sent count uploadChunk has already
    // advanced. The listener can work out progress from the sent count and the file size.
    ev.data = rec;
    ev.length = uint32_t(u.recordSize);
    ctx.queue->QXSessionReport(ev);
  }
  // Also returned while chunks are still due; the remaining step tells the two situations apart.
  return ReplyEnd::Success;
}

// Common end of both description handlers: checks that the request was an export or a log fetch,
// then delivers a FILE_TRANSFER_PARAM holding just the name and current size.
ReplyEnd fileResult(ReplyContext& ctx, const char* name, size_t nameField, uint32_t curSize) {
  if (ctx.request->qxCmd != E_QX_CMD_EXPORT_CONFIG && ctx.request->qxCmd != E_QX_CMD_GET_LOG)
    return qx::reply::replyFailed(ctx, __LINE__);
  FILE_TRANSFER_PARAM res;
  // The whole structure is delivered, so the fields not set below must read as zero and not as
  // stack contents.
  std::memset(&res, 0, sizeof res);
  qx::copyFixedText(res.fileName, sizeof res.fileName, reinterpret_cast<const uint8_t*>(name),
                    std::min<size_t>(nameField, 255));
  res.curSize = curSize;
  return qx::reply::deliver(ctx, res);
}

ReplyEnd fileDescriptionV10(ReplyContext& ctx) {
  // The length check comes first because the name at 0 and the size at 260 are read directly from
  // the body.
  if (!ctx.holds(qx::kLegacyConfigFileInfoSize)) return qx::reply::replyFailed(ctx, __LINE__);
  return fileResult(ctx, reinterpret_cast<const char*>(ctx.body), 256, qx::getLE32(ctx.body + 260));
}

ReplyEnd fileDescriptionV20(ReplyContext& ctx) {
  CONFIG_FILE_INFO info;
  // Takes the already parsed parameter from the context; a reply without a CONFIG_FILE_INFO is a
  // failure.
  if (!qx::reply::paramOf(ctx, PARAM_TYPE_CONFIG_FILE_INFO, &info)) return qx::reply::replyFailed(ctx, __LINE__);
  return fileResult(ctx, info.fileName, sizeof info.fileName, info.curSize);
}

ReplyEnd pushAddV10(ReplyContext& ctx) {
  // A reply with this message id to some other command counts as success without its body being
  // read, since only a push add has a result to deliver.
  if (ctx.request->qxCmd != E_QX_CMD_PUSH_ADD) return ReplyEnd::Success;
  // Requires the full 392 bytes although the fields read here end at byte 259: the handle at 0,
  // then two texts of up to 127 bytes at 4 and 132.
  if (!ctx.holds(392)) return qx::reply::replyFailed(ctx, __LINE__);
  PUSH_REGISTER_RESULT res;
  std::memset(&res, 0, sizeof res);
  res.registerHandle = qx::getLE32s(ctx.body);
  qx::copyFixedText(res.uid, sizeof res.uid, ctx.body + 4, 127);
  qx::copyFixedText(res.uidKey, sizeof res.uidKey, ctx.body + 132, 127);
  return qx::reply::deliver(ctx, res);
}

// Second-generation twin of pushAddV10: the same result record, filled from the parsed
// PUSH_RSP_INFO and not from fixed offsets.
ReplyEnd pushAddV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_PUSH_ADD) return ReplyEnd::Success;
  PUSH_RSP_INFO info;
  if (!qx::reply::paramOf(ctx, PARAM_TYPE_PUSH_RSP_INFO, &info)) return qx::reply::replyFailed(ctx, __LINE__);
  PUSH_REGISTER_RESULT res;
  std::memset(&res, 0, sizeof res);
  res.registerHandle = info.registerHandle;
  qx::copyFixedText(res.uid, sizeof res.uid, reinterpret_cast<const uint8_t*>(info.uid), sizeof info.uid);
  qx::copyFixedText(res.uidKey, sizeof res.uidKey, reinterpret_cast<const uint8_t*>(info.uidKey),
                    sizeof info.uidKey);
  return qx::reply::deliver(ctx, res);
}

// Each row gives the generation, the message id and the handler. Ids are only meaningful together
// with their generation, so a new message needs a row for each generation it exists in.
const qx::ReplyCaseRow kReplyCases[] = {
    {1, kMsgUpgradeV10, uploadAck},     {1, kMsgImportV10, uploadAck},      {2, kMsgUpgradeV20, uploadAck},
    {2, kMsgImportV20, uploadAck},      {1, kMsgExportV10, fileDescriptionV10}, {1, kMsgLogV10, fileDescriptionV10},
    {2, kMsgExportV20, fileDescriptionV20}, {2, kMsgLogV20, fileDescriptionV20}, {1, kMsgPushAddV10, pushAddV10},
    {2, kMsgPushAddV20, pushAddV20},
};

// --- write cases ---------------------------------------------------------

int encodePushV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  // Checked before the memset, which writes kPushRecordSize bytes. The three texts then keep the
  // offsets 0, 512 and 640 they have in the record.
  if (record == nullptr || device == nullptr || deviceSize < qx::kPushRecordSize) return -1;
  std::memset(device, 0, qx::kPushRecordSize);
  qx::copyFixedText(reinterpret_cast<char*>(device), 512, record, 512);
  qx::copyFixedText(reinterpret_cast<char*>(device + 512), 128, record + 512, 128);
  qx::copyFixedText(reinterpret_cast<char*>(device + 640), 128, record + 640, 128);
  return 0;
}

// Sends only the first two texts of the record, at 0 and 512. The third one, at 640, has no
// element in this form.
int encodePushV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement root("body");
  TiXmlElement* info = qx_xml_add_versioned(&root, "PushInfo");
  // Reads one byte less than the 512-byte field, as the last byte is left for the terminator; the
  // same holds for the 127 below.
  addText(info, "token", fieldText(record, 511));
  addText(info, "phoneType", fieldText(record + 512, 127));
  *payload = qx::printXml(root);
  return payload->empty() ? -1 : 0;
}

// The request holds 32 entries: the lists end at the first channel out of
// range, and at the 32nd entry whatever it holds.
int encodeIframePreviewV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  constexpr size_t kEntries = 64, kEntry = 28;
  if (record == nullptr || device == nullptr || deviceSize < kEntries * kEntry) return -1;
  std::memset(device, 0, kEntries * kEntry);
  // Presets all 64 channel words to 0xFFFFFFFF. Entries not filled below keep that value, which
  // lies outside the channel range; a plain zero would read as channel 0.
  for (size_t i = 0; i < kEntries; ++i) qx::putLE32(device + i * kEntry, 0xFFFFFFFFu);
  for (size_t i = 0; i < QX_IFRAME_ENTRIES; ++i) {
    const uint8_t* e = record + i * kEntry;
    // Any channel above 63 ends the list, including the 0xFFFFFFFF of an unused entry. Entries
    // behind it are dropped even if they are valid.
    if (qx::getLE32(e) > 63) break;
    // Copies the channel and the four words after it, 20 of the 28 bytes; the last 8 stay zero.
    std::memcpy(device + i * kEntry, e, 20);
  }
  return 0;
}

int encodeIframePreviewV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement root("body");
  TiXmlElement* list = qx_xml_add_versioned(&root, "IframePreviewList");
  // The order matches the record: name f labels the 32-bit word at offset 4 * f, so
  // supportSubStream, index 2, comes from offset 8.
  static const char* const kNames[] = {"channelId", "supportMainStream", "supportSubStream", "supportExtenStream",
                                       "supportMobileStream"};
  for (size_t i = 0; i < QX_IFRAME_ENTRIES; ++i) {
    const uint8_t* e = record + i * 28;
    // The limit here is 31, against 63 in the first generation: an entry for channel 40 is sent
    // there but ends the list here.
    if (qx::getLE32(e) > 31) break;
    auto* item = new TiXmlElement("IframePreview");
    for (size_t f = 0; f < 5; ++f) add_uint_to_xmlnode(item, kNames[f], qx::getLE32(e + 4 * f), 0, 0);
    list->LinkEndChild(item);
  }
  *payload = qx::printXml(root);
  // A list without entries is still a valid document with an empty IframePreviewList, so only an
  // empty print result counts as failure.
  return payload->empty() ? -1 : 0;
}

int encodeIframeReplayV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  constexpr size_t kEntries = 64;
  // The form has 64 entries of 8 bytes, so 512 bytes are needed whatever the number of channels
  // set.
  if (record == nullptr || device == nullptr || deviceSize < kEntries * 8) return -1;
  std::memset(device, 0, kEntries * 8);
  for (size_t i = 0; i < kEntries; ++i) qx::putLE32(device + i * 8, 0xFFFFFFFFu);
  for (size_t i = 0; i < QX_IFRAME_ENTRIES; ++i) {
    const uint8_t* e = record + i * 8;
    // Same end rule as in encodeIframePreviewV10. The entry is just a channel and an enable word,
    // so it is copied whole.
    if (qx::getLE32(e) > 63) break;
    std::memcpy(device + i * 8, e, 8);
  }
  return 0;
}

int encodeIframeReplayV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement root("body");
  TiXmlElement* list = qx_xml_add_versioned(&root, "IframeReplayList");
  for (size_t i = 0; i < QX_IFRAME_ENTRIES; ++i) {
    const uint8_t* e = record + i * 8;
    // Stops at the first channel above 31, as the preview list of this generation does.
    if (qx::getLE32(e) > 31) break;
    auto* item = new TiXmlElement("IframeReplay");
    add_uint_to_xmlnode(item, "channelId", qx::getLE32(e), 0, 0);
    add_uint_to_xmlnode(item, "enable", qx::getLE32(e + 4), 0, 0);
    list->LinkEndChild(item);
  }
  *payload = qx::printXml(root);
  return payload->empty() ? -1 : 0;
}

// Builds the table that links a command to its expected record size and its encoders. The size
// matters because the encoders read the record at fixed offsets and are not told its length.
std::vector<qx::ConfigWriteCase> makeWriteCases() {
  std::vector<qx::ConfigWriteCase> v;
  qx::ConfigWriteCase c;
  for (uint32_t cmd : {uint32_t(E_QX_CMD_PUSH_ADD), uint32_t(E_QX_CMD_PUSH_REMOVE)}) {
    // Resetting the case before filling it keeps encoders of the previous command from carrying
    // over. The alarm report row below relies on this, as it sets none.
    c = {};
    c.qxCmd = cmd;
    c.inSize = qx::kPushRecordSize;
    // Push add and push remove send the same record, so they share both encoders and differ only
    // in the command.
    c.encodeV10 = &encodePushV10;
    c.encodeV20 = &encodePushV20;
    v.push_back(c);
  }
  c = {};
  c.qxCmd = E_QX_CMD_SET_IFRAME_PREVIEW;
  c.inSize = sizeof(IFRAME_PREVIEW_PARAM);
  c.encodeV10 = &encodeIframePreviewV10;
  c.encodeV20 = &encodeIframePreviewV20;
  v.push_back(c);
  c = {};
  c.qxCmd = E_QX_CMD_SET_IFRAME_REPLAY;
  c.inSize = sizeof(IFRAME_REPLAY_PARAM);
  c.encodeV10 = &encodeIframeReplayV10;
  c.encodeV20 = &encodeIframeReplayV20;
  v.push_back(c);
  c = {};
  c.qxCmd = E_QX_CMD_START_ALARM_REPORT;  // generation 1: message 35 without a body
  c.inSize = qx::kConfigAnyLength;
  v.push_back(c);
  return v;
}

}  // namespace

namespace qx {

std::span<const ReplyCaseRow> fileTransferReplyCases() { return kReplyCases; }

std::span<const ConfigWriteCase> fileTransferWriteCases() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  // Initialisation of a local static is thread-safe in C++.
  static const std::vector<ConfigWriteCase> cases = makeWriteCases();
  return cases;
}

}  // namespace qx

// The wrappers from here on fix the upload kind or message id, the generation and the name used in
// the log. Their last parameter is unused and is there to keep the common signature.
int _QX_UpgradeContinueV10(NetMsgClient* c, SESSION_BUF* s, int) {
  return uploadContinue(c, s, kUpgrade, 1, "_QX_UpgradeContinueV10");
}
int _QX_UpgradeContinueV20(NetMsgClient* c, SESSION_BUF* s, int) {
  return uploadContinue(c, s, kUpgrade, 2, "_QX_UpgradeContinueV20");
}
int _QX_ImportContinueV10(NetMsgClient* c, SESSION_BUF* s, int) {
  return uploadContinue(c, s, kImport, 1, "_QX_ImportContinueV10");
}
int _QX_ImportContinueV20(NetMsgClient* c, SESSION_BUF* s, int) {
  return uploadContinue(c, s, kImport, 2, "_QX_ImportContinueV20");
}
// Export and log requests differ only in their message id; the shared fetchRequest checks the
// pointers and the step.
int _QX_ExportConfigFileContinueV10(NetMsgClient* c, SESSION_BUF* s, int) {
  return fetchRequest(c, s, kMsgExportV10, 1, "_QX_ExportConfigFileContinueV10");
}
int _QX_ExportConfigFileContinueV20(NetMsgClient* c, SESSION_BUF* s, int) {
  return fetchRequest(c, s, kMsgExportV20, 2, "_QX_ExportConfigFileContinueV20");
}
int _QX_GetLogContinueV10(NetMsgClient* c, SESSION_BUF* s, int) {
  return fetchRequest(c, s, kMsgLogV10, 1, "_QX_GetLogContinueV10");
}
int _QX_GetLogContinueV20(NetMsgClient* c, SESSION_BUF* s, int) {
  return fetchRequest(c, s, kMsgLogV20, 2, "_QX_GetLogContinueV20");
}

int _QX_StartAlarmReportContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  const char* func = "_QX_StartAlarmReportContinueV20";
  if (client == nullptr || slot == nullptr || slot->step != 1) return -1;
  // Sends two bare header messages under the same handle, 192 first and then 31. If the second one
  // fails, the first has already gone out and the call still returns -1.
  for (uint32_t id : {kMsgAlarmReportV20, kMsgAlarmReportNextV20}) {
    std::vector<uint8_t> m(QX_NET_MSG_HEADER_SIZE_V20, 0);
    if (qx::writeMessageV20(m.data(), m.size(), id, slot->handle, {}, nullptr, 0) < 0)
      return refusedSend(func, __LINE__, client);
    if (sendWithTimeout(client, m, 4, func) != 0) return -1;
  }
  // Lowered once for the pair, after both sends succeeded. After a failure the slot is still at
  // step 1, and another call would start again with the first message.
  slot->step--;
  return 0;
}
