/*
 * Builds the messages that search recordings and ask which days have them, in a binary and an XML
 * form, and turns the replies into app records. A search keeps its state in the request slot: step
 * 2 sends the open, whose reply appends a description; step 1 sends that description back to ask
 * for a page, whose entries are appended behind it. QXSessionSearchRecFilesCallBack then reports
 * the page, cuts the slot back to the description, and asks for another page or closes the search.
 * The description must therefore stay first in the reply area until the close is sent.
 */
#include "Session/RecordFileCommands.h"

#include "Session/FileMessageSupport.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "Body/StreamBodies.h"
#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/QXSessionQueue.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

using namespace qx::filemsg;

constexpr size_t kDataHeader = sizeof(SESSION_DATA_HEADER);
constexpr size_t kSearchRequestSize = sizeof(REC_FILE_SEARCH_PARAM);
constexpr size_t kRecordDaysSize = sizeof(tagQX_RECORD_DAYS);
constexpr size_t kDownloadRecordSize = 536;
// Both generations share the open, page and close ids; the record-days request has its own id in
// each.
constexpr uint32_t kMsgOpen = 14, kMsgPage = 15, kMsgClose = 16;
constexpr uint32_t kMsgDaysV10 = 150, kMsgDaysV20 = 142;

bool argsOk(NetMsgClient* client, SESSION_BUF* slot, const char* func) {
  if (client != nullptr && slot != nullptr) return true;
  qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) pSessionBuf(%p)\n", func, __LINE__, (void*)client,
          (void*)slot);
  return false;
}

// Channels a record-days request asks for, in ascending order, at most 16.
std::vector<uint32_t> askedChannels(const uint8_t* record) {
  std::vector<uint32_t> out;
  for (uint32_t ch = 0; ch < QX_RECORD_DAYS_CHANNELS; ++ch) {
    if (qx::getLE32(record + 48 + ch * sizeof(tagQX_RECORD_DAY_CHANNEL)) == 0) continue;
    if (out.size() == qx::kRecordDaysAsked) {
      // A device answers 16 channels a request: the caller asks again for the rest.
      qx::log(kModule, __func__, "channels from %u on are left for another request", ch);
      break;
    }
    out.push_back(ch);
  }
  return out;
}

// On success *record points into the slot's own bytes, so it is good only while they stay
// unchanged. A record of another size is refused, since callers read it at fixed offsets.
bool recordDaysRecord(SESSION_BUF* slot, const uint8_t** record, const char* func) {
  SlotParts p;
  if (!slotParts(slot, &p) || p.inSize != kRecordDaysSize) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.\n", func, __LINE__,
            (void*)slot);
    return false;
  }
  *record = p.record;
  return true;
}

// ---- search messages ----

// The search's follow-up (next page or close) from the description the device gave at the open.
int sendFollowUp(NetMsgClient* client, SESSION_BUF* slot, int generation, uint32_t msgId, const char* func) {
  SlotParts p;
  const size_t desc = generation == 2 ? qx::kXmlFileInfoSize : qx::kLegacyFileInfoSize;
  // Page entries may already lie behind the description, so a larger area is accepted here, unlike
  // in step 1.
  if (!slotParts(slot, &p) || p.outSize < desc) {
    qx::log(kModule, func, "Func(%s) Line(%d) no search description", func, __LINE__);
    return -1;
  }
  // The legacy form returns the whole stored description; the XML form needs only its channel and
  // handle.
  if (generation != 2) return sendV10(client, msgId, slot->handle, p.appended, desc, func);
  FileInfoDocument doc;
  addInt(doc.info, "channelId", qx::getLE32s(p.appended));
  addInt(doc.info, "handle", qx::getLE32s(p.appended + 4));
  return sendV20(client, msgId, slot->handle, *doc.root, func);
}

int searchContinue(NetMsgClient* client, SESSION_BUF* slot, int generation, const char* func) {
  if (!argsOk(client, slot, func)) return -1;
  // These two step values come from sendSearchFollowUp and are tested before the ordinary steps,
  // so they must never equal 1 or 2.
  if (slot->step == qx::kSearchStepNextPage || slot->step == qx::kSearchStepClose) {
    const uint32_t id = slot->step == qx::kSearchStepNextPage ? kMsgPage : kMsgClose;
    // Cleared before the send, so a failed send does not leave a follow-up step behind in the
    // slot.
    slot->step = 0;
    return sendFollowUp(client, slot, generation, id, func);
  }
  SlotParts p;
  if (!slotParts(slot, &p) || p.inSize != kSearchRequestSize) {
    qx::log(kModule, func, "Func(%s) Line(%d) pDataHeader->inSize(%lu)\n", func, __LINE__,
            (unsigned long)p.inSize);
    return -1;
  }
  const uint32_t channel = qx::getLE32(p.record);
  const uint32_t types = qx::getLE32(p.record + 8);
  const tagQX_TIME start = readTime(p.record + 52), end = readTime(p.record + 76);
  int r = -1;
  // Step 2 opens the search from the app's record: channel at 0, types at 8, start time at 52 and
  // end time at 76.
  if (slot->step == 2) {
    if (generation != 2) {
      uint8_t body[qx::kLegacyFileInfoSize] = {};
      qx::putLE32(body, channel);
      putTime(body + 40, start);
      putTime(body + 64, end);
      qx::putLE32(body + 88, qx::legacySearchTypeCode(types));
      r = sendV10(client, kMsgOpen, slot->handle, body, sizeof body, func);
    } else {
      FileInfoDocument doc;
      addInt(doc.info, "channelId", channel);
      // App types are mapped to device bits first and then to words: an alarm search asks for "io,
      // md".
      addText(doc.info, "recordType", qx::recordTypeText(qx::deviceRecordBits(types)));
      addTime(doc.info, "startTime", start);
      addTime(doc.info, "endTime", end);
      r = sendV20(client, kMsgOpen, slot->handle, *doc.root, func);
    }
  } else if (slot->step == 1) {
    const size_t desc = generation == 2 ? qx::kXmlFileInfoSize : qx::kLegacyFileInfoSize;
    // The reply area must hold exactly one description at this point. This is also the check that
    // stops a legacy search whose open reply was too short, because fileInfoReplyV10 reports
    // success without appending anything.
    if (p.outSize != desc) {
      qx::log(kModule, func, "Func(%s) Line(%d) inSize(%lu)\n", func, __LINE__, (unsigned long)p.inSize);
      return -1;
    }
    if (generation != 2) {
      r = sendV10(client, kMsgPage, slot->handle, p.appended, desc, func);
    } else {
      const uint8_t* d = p.appended;
      FileInfoDocument doc;
      addInt(doc.info, "channelId", qx::getLE32s(d));
      addInt(doc.info, "handle", qx::getLE32s(d + 4));
      addText(doc.info, "name", fieldText(d + 8, 32));
      // The stored type is already in device bits, so it goes straight to text without the mapping
      // the open needs.
      addText(doc.info, "recordType", qx::recordTypeText(qx::getLE32(d + 88)));
      addInt(doc.info, "sizeL", qx::getLE32(d + 92));
      addInt(doc.info, "sizeH", qx::getLE32(d + 96));
      addTime(doc.info, "startTime", readTime(d + 40));
      addTime(doc.info, "endTime", readTime(d + 64));
      r = sendV20(client, kMsgPage, slot->handle, *doc.root, func);
    }
  } else {
    // Any other step sends nothing and only counts down: step 3 becomes 2, so the next call sends
    // the open, while step 0 stays 0.
    if (slot->step > 0) slot->step--;
    return 0;
  }
  // The step moves on only after a successful send: 2 becomes 1 after the open, so the next call
  // asks for the first page. A failed send leaves it as it was.
  if (r == 0 && slot->step > 0) slot->step--;
  return r;
}

// The callback runs inside this call and gets the data pointer as it is, without a copy, so the
// caller's buffer has to live only until report returns.
void report(QXSessionQueue* queue, const SESSION_BUF* request, int result, const void* data, uint64_t length) {
  DEVICE_STATUS_DESC ev{};
  ev.cmd = E_QX_CMD_SEARCH_REC_FILES;
  ev.result = result;
  // The top byte of the handle is dropped: 0x05000003 is reported as channel 3.
  ev.channel = int32_t(request->handle & 0x00FFFFFFu);
  ev.data = const_cast<void*>(data);
  ev.length = length;
  queue->QXSessionReport(ev);
}

// Asks the search's builder for a follow-up message; 0 when it left.
int sendSearchFollowUp(QXSessionQueue* queue, SESSION_BUF* request, uint32_t step) {
  request->step = step;
  const int r = queue->link().build(request, queue->QXSessionGetNetVersion());
  request->step = 0;
  return r;
}

// Without a description there is no handle to name in the close message, so a search that never
// opened is left alone. A failed close is only logged, because the caller has already reported the
// search's outcome.
void closeSearch(QXSessionQueue* queue, SESSION_BUF* request, bool opened) {
  if (!opened) return;
  if (sendSearchFollowUp(queue, request, qx::kSearchStepClose) != 0)
    qx::log(kModule, "QXSessionSearchRecFilesCallBack", "Func(%s) Line(%d) send to msg queue failed.\n",
            "QXSessionSearchRecFilesCallBack", __LINE__);
}

}  // namespace

namespace qx {

// Only a single exact type has a code of its own. Zero and every combination, such as manual with
// alarm, fall to 15, which is 12, 1 and 2 together.
uint32_t legacySearchTypeCode(uint32_t appTypes) {
  switch (appTypes) {
    case QX_RECORD_ALARM: return 12;
    case QX_RECORD_MANUAL: return 1;
    case QX_RECORD_SCHEDULE: return 2;
    default: return 15;
  }
}

uint32_t deviceRecordBits(uint32_t appTypes) {
  uint32_t d = 0;
  if (appTypes & QX_RECORD_SCHEDULE) d |= FILE_RECORD_SCHED;
  if (appTypes & QX_RECORD_MANUAL) d |= FILE_RECORD_MANUAL;
  // One app type covers two device bits here; appRecordType folds either bit, or both, back into
  // the alarm type.
  if (appTypes & QX_RECORD_ALARM) d |= FILE_RECORD_MD | FILE_RECORD_IO;
  return d;
}

// Words are joined in table order, not bit order, with a comma and a space. Manual with schedule
// gives "manual, sched", and no known bit gives "none".
std::string recordTypeText(uint32_t deviceBits) {
  static const struct {
    uint32_t bit;
    const char* word;
  } kOrder[] = {{FILE_RECORD_MANUAL, "manual"}, {FILE_RECORD_IO, "io"}, {FILE_RECORD_MD, "md"},
                {FILE_RECORD_SCHED, "sched"}};
  std::string text;
  for (const auto& w : kOrder) {
    if ((deviceBits & w.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += w.word;
  }
  return text.empty() ? "none" : text;
}

// Matches whole values, not single bits: 4, 8 and 12 are alarms, but a mix such as 3, or 0,
// becomes QX_RECORD_ALL.
uint32_t appRecordType(uint32_t deviceBits) {
  switch (deviceBits) {
    case 1: return QX_RECORD_MANUAL;
    case 2: return QX_RECORD_SCHEDULE;
    case 4: case 8: case 12: return QX_RECORD_ALARM;
    default: return QX_RECORD_ALL;
  }
}

// The high size word counts only when its upper half is 0xCEF1: 0xCEF10001 gives 1, while a plain
// 0x00000001 gives 0. The result no longer has that upper half, so applying this twice to the same
// word yields 0.
uint32_t normalisedHighWord(uint32_t word100) { return (word100 >> 16) == 0xCEF1u ? (word100 & 0xFFFFu) : 0; }

void recFileInfoFromLegacy(const uint8_t e[kLegacyFileInfoSize], REC_FILE_INFO* out) {
  // Fields this layout does not supply, fileType and containsAudio, stay zero because of this.
  std::memset(out, 0, sizeof *out);
  out->channel = getLE32(e);
  copyFixedText(out->name, sizeof out->name, e + 8, 32);
  out->start = readTime(e + 40);
  out->end = readTime(e + 64);
  out->recordType = appRecordType(getLE32(e + 88));
  out->legacyByte = e[92];
  out->sizeLow = getLE32(e + 96);
  out->sizeHigh = normalisedHighWord(getLE32(e + 100));
}

// The layout differs from the legacy one after the record type: the low size word sits at 92
// instead of 96, and the high word is taken as it stands. Reading an entry with the wrong
// generation's function would therefore mix up the sizes.
void recFileInfoFromXml(const uint8_t e[kXmlFileInfoSize], REC_FILE_INFO* out) {
  std::memset(out, 0, sizeof *out);
  out->channel = getLE32(e + offsetof(FILE_INFO, channelId));
  copyFixedText(out->name, sizeof out->name, e + offsetof(FILE_INFO, name), 32);
  out->start = readTime(e + offsetof(FILE_INFO, startTime));
  out->end = readTime(e + offsetof(FILE_INFO, endTime));
  out->recordType = appRecordType(getLE32(e + offsetof(FILE_INFO, recordType)));
  out->sizeLow = getLE32(e + offsetof(FILE_INFO, sizeL));
  out->sizeHigh = getLE32(e + offsetof(FILE_INFO, sizeH));
  const uint32_t fileType = getLE32(e + offsetof(FILE_INFO, fileType));
  // Values other than 1 and 2 are reported as 0, so the app sees no type outside that set.
  out->fileType = (fileType == 1 || fileType == 2) ? fileType : 0;
  out->containsAudio = getLE32(e + offsetof(FILE_INFO, containsAudio));
}

namespace {

// The description is appended; for a download it also gives the total size.
void afterDescription(ReplyContext& ctx, uint64_t total) {
  if (ctx.request->qxCmd != E_QX_CMD_DOWNLOAD_START || ctx.queue == nullptr) return;
  QXSessionQueueDelegate* delegate = ctx.queue->delegate();
  if (delegate == nullptr) return;
  uint8_t record[kDownloadRecordSize] = {};
  // Only the total at offset 520 is filled in; the rest of the record is zero. The buffer is
  // local, so the delegate may use it only during the call.
  putLE64(record + 520, total);
  delegate->sessionDidReceiveDownloadInfo(record, int(sizeof record));
}

}  // namespace

ReplyEnd fileInfoReplyV10(ReplyContext& ctx) {
  if (!ctx.holds(kLegacyFileInfoSize)) {
    // The next step fails its size check and ends the request.
    log(kModule, __func__, "Func(%s) Line(%d) failed.\n", __func__, __LINE__);
    return ReplyEnd::Success;
  }
  uint8_t* room = appendResult(ctx.request, kLegacyFileInfoSize);
  if (room == nullptr) return ReplyEnd::Success;
  std::memcpy(room, ctx.body, kLegacyFileInfoSize);
  const uint32_t high = normalisedHighWord(getLE32(ctx.body + 100));
  // The stored copy gets the cleaned high word, and this is what later page and close messages
  // send back. The total below uses the same value: high 1 and low 0x10 make 0x100000010 bytes.
  putLE32(room + 100, high);
  afterDescription(ctx, (uint64_t(high) << 32) | getLE32(ctx.body + 96));
  return ReplyEnd::Success;
}

ReplyEnd fileInfoReplyV20(ReplyContext& ctx) {
  const PARAM_DESC* p = ctx.param(PARAM_TYPE_FILE_INFO_LIST, kXmlFileInfoSize);
  if (p == nullptr) {
    log(kModule, __func__, "Func(%s) Line(%d) failed.\n", __func__, __LINE__);
    return ReplyEnd::Failure;
  }
  uint8_t* room = appendResult(ctx.request, kXmlFileInfoSize);
  if (room == nullptr) return ReplyEnd::Failure;
  std::memcpy(room, p->data, kXmlFileInfoSize);
  afterDescription(ctx, (uint64_t(getLE32(p->data + offsetof(FILE_INFO, sizeH))) << 32) |
                            getLE32(p->data + offsetof(FILE_INFO, sizeL)));
  return ReplyEnd::Success;
}

// A page answer: 200 and 300 both mean done (300 may carry the last entries);
// any other status fails the search instead of passing for its end.
ReplyEnd searchPageReplyV10(ReplyContext& ctx) {
  if (!isDoneStatus(ctx.header.rspCode)) return ReplyEnd::Failure;
  // Whole entries only: the division drops a trailing partial one. A body shorter than one entry
  // counts as an empty page, which the callback reports as the normal end of the search.
  const size_t n = ctx.bodyLen / kLegacyFileInfoSize;
  if (n == 0) return ReplyEnd::Success;
  // The app's list has room for one page, so a longer answer is refused whole instead of being
  // cut.
  if (n > QX_REC_FILE_PAGE) {
    log(kModule, __func__, "Func(%s) Line(%d) failed.\n", __func__, __LINE__);
    return ReplyEnd::Failure;
  }
  uint8_t* room = appendResult(ctx.request, n * kLegacyFileInfoSize);
  if (room == nullptr) return ReplyEnd::Failure;
  std::memcpy(room, ctx.body, n * kLegacyFileInfoSize);
  return ReplyEnd::Success;
}

ReplyEnd searchPageReplyV20(ReplyContext& ctx) {
  if (!isDoneStatus(ctx.header.rspCode)) return ReplyEnd::Failure;
  // No parameters, no file list and a list of length 0 all mean an empty page: nothing is
  // appended, and the callback then finds only the description and ends the search normally.
  if (ctx.params == nullptr || ctx.paramCount <= 0) return ReplyEnd::Success;
  const int i = cgi_param_list_find(ctx.params, ctx.paramCount, PARAM_TYPE_FILE_INFO_LIST);
  if (i < 0) return ReplyEnd::Success;
  const PARAM_DESC& p = ctx.params[i];
  if (p.length == 0) return ReplyEnd::Success;
  // The length must be a whole number of entries, since it is appended as it is and the callback
  // steps through the area in units of one entry.
  if (p.data == nullptr || p.length % kXmlFileInfoSize != 0 || p.length / kXmlFileInfoSize > QX_REC_FILE_PAGE) {
    log(kModule, __func__, "Func(%s) Line(%d) failed.\n", __func__, __LINE__);
    return ReplyEnd::Failure;
  }
  uint8_t* room = appendResult(ctx.request, p.length);
  if (room == nullptr) return ReplyEnd::Failure;
  std::memcpy(room, p.data, size_t(p.length));
  return ReplyEnd::Success;
}

namespace {

// Fills the answer record from a walk over up to 16 entries; an entry whose
// channel is above 31 ends the walk.
template <class Entry>
void fillRecordDays(uint8_t* rec, const tagQX_TIME& start, const tagQX_TIME& end, Entry entry) {
  putTime(rec, start);
  putTime(rec + 24, end);
  for (uint32_t i = 0; i < kRecordDaysAsked; ++i) {
    uint32_t channel = 0;
    int32_t days[32] = {};
    entry(i, &channel, days);
    // The channel becomes an index into the record, so this test has to come before the offset is
    // computed. It also stops at the 0xFFFFFFFF that the legacy request puts in unused places, if
    // the device sends it back.
    if (channel > 31) break;
    uint8_t* c = rec + 48 + channel * sizeof(tagQX_RECORD_DAY_CHANNEL);
    // This is the same word askedChannels reads in the request; in the answer it marks a channel
    // the device reported on.
    putLE32(c, 1);
    for (int d = 0; d < 32; ++d) putLE32(c + 4 + 4 * d, uint32_t(days[d]));
  }
}

}  // namespace

ReplyEnd recordDaysReplyV10(ReplyContext& ctx) {
  if (!ctx.holds(kRecordDaysBodyV10)) return ReplyEnd::Failure;
  uint8_t body[kRecordDaysBodyV10];
  std::memcpy(body, ctx.body, sizeof body);  // the result replaces the slot's bytes the body may not alias
  uint8_t* rec = replaceResult(ctx.request, kRecordDaysSize);
  if (rec == nullptr) return ReplyEnd::Failure;
  fillRecordDays(rec, readTime(body + 4), readTime(body + 28), [&](uint32_t i, uint32_t* ch, int32_t* days) {
    // Legacy entries start at 52 and take 36 bytes each: the channel, then 32 signed bytes, one
    // per day. The second entry is at 88.
    const uint8_t* e = body + 52 + i * 36;
    *ch = getLE32(e);
    // Days are widened with their sign: byte 0xFF becomes -1 and is stored as 0xFFFFFFFF.
    for (int d = 0; d < 32; ++d) days[d] = int8_t(e[4 + d]);
  });
  return ReplyEnd::Success;
}

ReplyEnd recordDaysReplyV20(ReplyContext& ctx) {
  const PARAM_DESC* p = ctx.param(PARAM_TYPE_DAY_RECORDS, sizeof(DAY_RECORDS));
  if (p == nullptr) return ReplyEnd::Failure;
  // Copied before replaceResult for the same reason as in the legacy reply: the source must not
  // depend on bytes that the result replaces.
  std::vector<uint8_t> src(p->data, p->data + sizeof(DAY_RECORDS));
  uint8_t* rec = replaceResult(ctx.request, kRecordDaysSize);
  if (rec == nullptr) return ReplyEnd::Failure;
  fillRecordDays(rec, readTime(src.data()), readTime(src.data() + 24), [&](uint32_t i, uint32_t* ch, int32_t* days) {
    const uint8_t* e = src.data() + offsetof(DAY_RECORDS, entries) + i * sizeof(DAY_RECORD_ENTRY);
    *ch = getLE32(e);
    for (int d = 0; d < 32; ++d) days[d] = getLE32s(e + 4 + 4 * d);
  });
  return ReplyEnd::Success;
}

}  // namespace qx

int _QX_GetRecFileDateV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  const char* func = "_QX_GetRecFileDateV10";
  if (!argsOk(client, slot, func)) return -1;
  const uint8_t* record = nullptr;
  if (!recordDaysRecord(slot, &record, func)) return -1;
  uint8_t body[qx::kRecordDaysBodyV10] = {};
  qx::putLE32(body, kMsgDaysV10);
  // Start and end time have the same 24-byte layout in the record and in the message, so both are
  // copied in one piece.
  std::memcpy(body + 4, record, 48);
  const std::vector<uint32_t> asked = askedChannels(record);
  // The message always carries all the channel places; those not asked for hold 0xFFFFFFFF, since
  // 0 is a real channel. The day bytes stay zero.
  for (uint32_t i = 0; i < qx::kRecordDaysAsked; ++i)
    qx::putLE32(body + 52 + i * 36, i < asked.size() ? asked[i] : 0xFFFFFFFFu);
  if (sendV10(client, kMsgDaysV10, slot->handle, body, sizeof body, func) != 0) return -1;
  if (slot->step > 0) slot->step--;
  return 0;
}

int _QX_GetRecFileDateV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  const char* func = "_QX_GetRecFileDateV20";
  if (!argsOk(client, slot, func)) return -1;
  const uint8_t* record = nullptr;
  if (!recordDaysRecord(slot, &record, func)) return -1;
  // LinkEndChild hands each child to its parent, so root ends up owning the whole tree and frees
  // it. Until days and list are linked below nothing owns them, so a return added in between would
  // leak them.
  auto root = std::make_unique<TiXmlElement>("body");
  auto* days = new TiXmlElement("DayRecords");
  days->SetAttribute("version", "1.1");
  addTime(days, "startTime", readTime(record));
  addTime(days, "endTime", readTime(record + 24));
  auto* list = new TiXmlElement("DayRecordList");
  const std::vector<uint32_t> asked = askedChannels(record);
  for (size_t i = 0; i < asked.size(); ++i) {
    auto* r = new TiXmlElement("DayRecord");
    // The index is the place in the list, not the channel: channels 0 and 5 get index 0 and 1.
    // Unlike the legacy message, only channels asked for are listed.
    addInt(r, "index", (long long)i);
    addInt(r, "channelId", asked[i]);
    list->LinkEndChild(r);
  }
  days->LinkEndChild(list);
  root->LinkEndChild(days);
  qx::log(kModule, func, "%s", qx::printXml(*root).c_str());
  if (sendV20(client, kMsgDaysV20, slot->handle, *root, func) != 0) return -1;
  if (slot->step > 0) slot->step--;
  return 0;
}

int _QX_GetSearchRecFilesContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return searchContinue(client, slot, 1, "_QX_GetSearchRecFilesContinueV10");
}

int _QX_GetSearchRecFilesContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return searchContinue(client, slot, 2, "_QX_GetSearchRecFilesContinueV20");
}

// Returns 0 only when another page request has left, with the slot cut back and ready for its
// reply; -1 means the search is over, whether it ended well or failed.
int QXSessionSearchRecFilesCallBack(QXSessionQueue* queue, SESSION_BUF* request) {
  if (queue == nullptr || request == nullptr) return -1;
  const int generation = queue->QXSessionGetNetVersion();
  const size_t entry = generation == 2 ? qx::kXmlFileInfoSize : qx::kLegacyFileInfoSize;
  SlotParts p;
  const bool readable = slotParts(request, &p) && p.inSize == kSearchRequestSize;
  // The description has arrived, so there is something to close. A search that times out on a
  // later page is reported as failed and still closed; one that never opened is only reported.
  const bool opened = readable && p.outSize >= entry;
  if (request->result != E_QX_SESSION_OK || !opened) {
    // A failed or timed-out search says so: an empty event with result 0 is the normal end.
    const int result = request->result != E_QX_SESSION_OK ? int(request->result) : E_QX_SESSION_FAILED;
    qx::log(kModule, __func__, "Func(%s) Line(%d) search of chn(%d) failed (%d)\n", __func__, __LINE__,
            int(request->handle & 0xFF), result);
    report(queue, request, result, nullptr, 0);
    closeSearch(queue, request, opened);
    return -1;
  }
  // What lies behind the description is the page. With a description and three entries the area is
  // four entries long, and n becomes 3.
  const uint64_t entriesBytes = p.outSize - entry;
  if (entriesBytes % entry != 0) {
    report(queue, request, E_QX_SESSION_FAILED, nullptr, 0);
    closeSearch(queue, request, true);
    return -1;
  }
  const size_t n = size_t(entriesBytes / entry);
  if (n == 0) {
    report(queue, request, E_QX_SESSION_OK, nullptr, 0);
    closeSearch(queue, request, true);
    return -1;
  }
  // The list is freed when this function returns, so the event callback must copy any entries it
  // wants to keep.
  auto list = std::make_unique<REC_FILE_LIST>();
  std::memset(list.get(), 0, sizeof *list);
  const size_t used = std::min<size_t>(n, QX_REC_FILE_PAGE);
  list->count = uint32_t(used);
  for (size_t i = 0; i < used; ++i) {
    // The +1 skips the description, which has the same size as an entry.
    const uint8_t* e = p.appended + entry * (i + 1);
    if (generation == 2)
      qx::recFileInfoFromXml(e, &list->files[i]);
    else
      qx::recFileInfoFromLegacy(e, &list->files[i]);
  }
  report(queue, request, E_QX_SESSION_OK, list.get(), sizeof *list);
  qx::log(kModule, __func__, "Func(%s) Line(%d) chn(%d) size ====== %d.\n", __func__, __LINE__,
          int(request->handle & 0xFF), int(used));

  // Cut the reply area back to the description for the next page.
  qx::putLE64(request->data + 16, entry);
  request->length = kDataHeader + p.inSize + entry;

  // A full page may have more behind it, so another is asked for. A shorter page is the last one,
  // and no empty event follows it from here; the empty event comes when a full page is followed by
  // an empty one.
  if (used >= QX_REC_FILE_PAGE) {
    if (sendSearchFollowUp(queue, request, qx::kSearchStepNextPage) == 0) {
      // Each page request gets the whole time-out again, so a long search is not cut off.
      request->startTime = queue->QXSessionGetCurTime();
      return 0;
    }
    qx::log(kModule, __func__, "Func(%s) Line(%d) send to msg queue failed.\n", __func__, __LINE__);
    // The page above was already reported as good, so the app gets a second event that tells it
    // the rest is missing.
    report(queue, request, E_QX_SESSION_FAILED, nullptr, 0);
  }
  closeSearch(queue, request, true);
  return -1;
}
