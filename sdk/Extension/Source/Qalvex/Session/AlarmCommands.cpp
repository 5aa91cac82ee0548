/*
 * Converts alarm settings between the caller's fixed records and the two device forms, binary
 * records in generation 1 and XML documents in generation 2. Replies enter through kReplyCases,
 * where a case checks the command and the size or parameter, converts the data and delivers a
 * record. Writes enter through alarmWriteCases. For the large legacy records a write takes two
 * steps: the reply case stores the device's record, and the encoder then overlays only the alarm
 * fields. The one piece of shared changing state is gChannelCases, which is guarded by its mutex.
 */
#include "Session/AlarmCommands.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

#include <tinyxml.h>

#include "Body/Base64Bits.h"
#include "Body/IntListText.h"
#include "Body/KeywordTables.h"
#include "Body/TimeBlock.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/ReplyCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::deliver;
using reply::paramOf;

constexpr const char* kModule = "Net";

// Bits of the protocol's coding that the record coding has none for.
constexpr uint32_t kKeptProtocolBits =
    QX_ACTION_REC | QX_ACTION_LED | QX_ACTION_PTZ | QX_ACTION_FTP | QX_ACTION_SCREEN | QX_ACTION_RFSPEAKER;

// One action that both codings know, under its bit in each. Both conversion functions loop over
// the same table, so a pair added here works in both directions; its protocol bit must then not be
// in kKeptProtocolBits as well, or it would be carried twice.
struct ActionPair {
  int32_t record;
  uint32_t protocol;
};
constexpr ActionPair kActionPairs[] = {{QX_ALARM_ACTION_BUZZ, QX_ACTION_BUZZ},
                                       {QX_ALARM_ACTION_PUSH, QX_ACTION_PUSH},
                                       {QX_ALARM_ACTION_IO, QX_ACTION_IO},
                                       {QX_ALARM_ACTION_SNAP, QX_ACTION_SNAP}};

// Where the alarm fields of video loss and the hide alarm lie in the legacy channel record.
struct ChannelAlarmLayout {
  // Byte offsets inside the channel record, counted after the four bytes that lead the reply body.
  size_t enable, actions, outputs, invalid, schedule;
};
// The fields lie back to back: 96 output bytes from 64 end at 160, the 4-byte unscheduled value
// ends at 164, and the schedule takes 7 * 24 * 4 = 672 bytes from there. The hide alarm block has
// the same shape further on.
constexpr ChannelAlarmLayout kVideoLossV10{56, 60, 64, 160, 164};
constexpr ChannelAlarmLayout kHideAlarmV10{7864, 7868, 7872, 7968, 7972};

// Motion fields of the legacy channel record.
constexpr size_t kMdColumns = 836, kMdRows = 840, kMdArea = 844, kMdPeriods = 6988, kMdEnable = 7020,
                 kMdActions = 7024, kMdOutputs = 7028, kMdInvalid = 7124, kMdSchedule = 7128, kMdRecord = 7800;

// Legacy alarm input record.
constexpr size_t kInName = 4, kInLevel = 36, kInEnable = 37, kInActions = 40, kInOutputs = 44, kInInvalid = 140,
                 kInSchedule = 144, kInRecord = 816, kInPresetEnable = 880, kInPresetNo = 944, kInCruiseEnable = 1008,
                 kInCruiseNo = 1024, kInTrackEnable = 1040, kInTrackNo = 1056;

// The caller's record as its struct, every bool byte made 0 or 1 first.
template <typename T>
T recordFrom(const uint8_t* bytes, std::initializer_list<std::pair<size_t, size_t>> boolRanges) {
  // A bool that holds anything but 0 or 1 is undefined to read, so the flag bytes are normalised
  // while they are still plain bytes. The copies also mean that the caller's pointer needs no
  // alignment for T.
  uint8_t copy[sizeof(T)];
  std::memcpy(copy, bytes, sizeof copy);
  for (const auto& [at, n] : boolRanges)
    for (size_t i = 0; i < n; ++i) copy[at + i] = copy[at + i] != 0;
  T t;
  std::memcpy(&t, copy, sizeof t);
  return t;
}

// The ranges are offset and length of the bool fields, here the enable flag and the 96 outputs.
// They follow the struct's layout by hand and must change with it.
tagQX_VILOST_CFG videoLossRecord(const uint8_t* b) { return recordFrom<tagQX_VILOST_CFG>(b, {{0, 1}, {8, 96}}); }
// The grid alone takes 64 * 96 = 6144 bytes, so the record is kept on the heap. holder owns it,
// and the returned pointer is valid only as long as holder keeps it.
tagQX_MOTION_CFG* motionRecord(const uint8_t* b, std::unique_ptr<tagQX_MOTION_CFG>& holder) {
  holder = std::make_unique<tagQX_MOTION_CFG>(recordFrom<tagQX_MOTION_CFG>(b, {{0, 2}, {12, 6144}, {6192, 96}}));
  return holder.get();
}
tagQX_EXCEPTION_CFG exceptionRecord(const uint8_t* b) { return recordFrom<tagQX_EXCEPTION_CFG>(b, {{4, 96}}); }
// Only one bool byte is normalised; the preset, cruise and track lists are int8_t, for which any
// byte is a valid value.
tagQX_ALARM_IN alarmInRecord(const uint8_t* b) { return recordFrom<tagQX_ALARM_IN>(b, {{4, 1}}); }

// Days come first, then hours, one little-endian word each: day 1, hour 2 lies at 4 * (24 + 2) =
// 104. writeSchedule uses the same order.
void readSchedule(const uint8_t* p, int32_t (*table)[24]) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) table[d][h] = getLE32s(p + 4 * size_t(d * 24 + h));
}
void writeSchedule(uint8_t* p, const int32_t (*table)[24]) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) putLE32(p + 4 * size_t(d * 24 + h), uint32_t(table[d][h]));
}

// Writes a fixed text field of the device's record: at most 31 characters, NUL padded.
void writeName(uint8_t* dst, const char* name) {
  // Clearing all 32 bytes first leaves byte 31 as the terminator and removes what is left of a
  // longer name in the device's record.
  std::memset(dst, 0, 32);
  size_t n = 0;
  while (n < 31 && name[n] != 0) ++n;
  std::memcpy(dst, name, n);
}

// --- XML writing -------------------------------------------------------

TiXmlElement* addRoot(TiXmlElement& body, const char* name) { return qx_xml_add_versioned(&body, name); }

void addInt(TiXmlNode* parent, const char* name, int value) { add_int_to_xmlnode(parent, name, value, 0, 0); }

// Returns -1 when the numbers cannot be turned into text in the local buffer, and callers give up
// the whole document then.
int addList(TiXmlNode* parent, const char* name, const int* values, int count) {
  char text[1023];
  if (int_list_to_text(text, sizeof text, values, count, 0) != 0) return -1;
  return add_text_to_xmlnode(parent, name, text, 0, 0);
}

// A schedule as "timeBlock" runs. Hours of the record's unscheduled value and
// hours of blocks the device sent with enable 0 both go out as enable 0, so a
// table read from a device is written back as it came.
int addSchedule(TiXmlNode* parent, const char* listName, const int32_t (*table)[24], int32_t invalid) {
  int normal[7][24];
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) normal[d][h] = table[d][h] == QX_ALARM_HOUR_OFF_BLOCK ? invalid : table[d][h];
  // The tree keeps a copy of the temporary element, so the blocks must be added through the
  // pointer that InsertEndChild returns.
  TiXmlElement* list = parent->InsertEndChild(TiXmlElement(listName))->ToElement();
  return cgi_time_block_list_s2x(list, &normal[0][0], 7, invalid);
}

// "handleException" with handleType, chnHandleType (when given) and relAlarmOut.
int addHandling(TiXmlNode* parent, uint32_t protocolBits, const int* channels, const int* outputs) {
  TiXmlElement* h = parent->InsertEndChild(TiXmlElement("handleException"))->ToElement();
  char actions[96];
  // The bits must already be in the protocol's coding; callers pass them through
  // alarmActionsToProtocol first.
  if (alarm_action_to_text(protocolBits, actions, sizeof actions) != 0) return -1;
  add_text_to_xmlnode(h, "handleType", actions, 0, 0);
  // A null list leaves the element out, which is different from sending a list of zeros that names
  // no channel.
  if (channels != nullptr && addList(h, "chnHandleType", channels, QX_HANDLE_CHANNELS) != 0) return -1;
  return addList(h, "relAlarmOut", outputs, QX_HANDLE_ALARM_OUTS);
}

void outputsOf(const bool* alarmOut, int* outputs) {
  // The list writer takes ints, so the flags are widened; outputs needs room for
  // QX_HANDLE_ALARM_OUTS entries.
  for (int i = 0; i < QX_HANDLE_ALARM_OUTS; ++i) outputs[i] = alarmOut[i] ? 1 : 0;
}

int finishDocument(const TiXmlElement& body, std::string* payload) {
  *payload = printXml(body);
  // The encoders reach this point only after each part has succeeded, so one that fails earlier
  // leaves the caller's payload as it was.
  return payload->empty() ? -1 : 0;
}

// --- reply cases ---------------------------------------------------------

ReplyEnd replyFailed(const ReplyContext& ctx, int line) {
  // line is the caller's __LINE__, so the log entry tells which check refused the reply.
  log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. cmd(%d) qxCmd(%d) size(%lu)", "QXResponsedProc", line,
      int(ctx.header.msgId), int(ctx.request->qxCmd), static_cast<unsigned long>(ctx.bodyLen));
  return ReplyEnd::Failure;
}

// The first step of a two-step legacy write: the device's record goes after the caller's.
ReplyEnd appendDeviceRecord(ReplyContext& ctx, size_t size) {
  // Four bytes precede the record in the reply body; they count towards the required size and are
  // skipped in the copy.
  if (!ctx.holds(4 + size)) return replyFailed(ctx, __LINE__);
  uint8_t* out = appendResult(ctx.request, size);
  if (out == nullptr) return ReplyEnd::Failure;
  std::memcpy(out, ctx.body + 4, size);
  return ReplyEnd::Success;
}

// Guards gChannelCases, which can be changed by bindChannelRecordCaseV10 while a reply is being
// handled.
std::mutex gChannelCasesMutex;
// Handlers for further commands that are answered with the same channel record. Command 0 marks a
// free slot.
std::pair<uint32_t, ReplyCaseFn> gChannelCases[16];

// Message 54 brings the whole channel record whatever command asked for it, so the command decides
// which fields are taken out.
ReplyEnd channelRecordV10(ReplyContext& ctx) {
  const uint32_t cmd = ctx.request->qxCmd;
  switch (cmd) {
    case E_QX_CMD_GET_VIDEO_LOSS:
    case E_QX_CMD_GET_HIDE_ALARM: {
      // The converters read at fixed offsets and get no length, so the size has to be proved here.
      if (!ctx.holds(4 + kChannelRecordV10)) return replyFailed(ctx, __LINE__);
      tagQX_VILOST_CFG r;
      videoLossFromV10(ctx.body + 4, cmd == E_QX_CMD_GET_HIDE_ALARM, &r);
      return deliver(ctx, r);
    }
    case E_QX_CMD_GET_MOTION_CFG: {
      if (!ctx.holds(4 + kChannelRecordV10)) return replyFailed(ctx, __LINE__);
      auto r = std::make_unique<tagQX_MOTION_CFG>();
      motionFromV10(ctx.body + 4, r.get());
      return deliver(ctx, *r);
    }
    case E_QX_CMD_SET_VIDEO_LOSS:
    case E_QX_CMD_SET_MOTION_CFG:
    case E_QX_CMD_SET_HIDE_ALARM:
      // For a write this reply is the first step: the record is stored as received, and the
      // matching encoder later changes its own fields in it.
      return appendDeviceRecord(ctx, kChannelRecordV10);
    default:
      break;
  }
  ReplyCaseFn other = nullptr;
  {
    // The handler is copied out under the lock and called after the lock is released, so a handler
    // may bind cases itself without blocking on the mutex.
    std::lock_guard<std::mutex> l(gChannelCasesMutex);
    for (const auto& [c, fn] : gChannelCases)
      if (c == cmd) other = fn;
  }
  // A command that nobody bound ends as Success: the reply is in order, there is just nothing to
  // convert.
  return other ? other(ctx) : ReplyEnd::Success;
}

ReplyEnd exceptionV10(ReplyContext& ctx) {
  // Four message numbers lead here, one for each kind of exception. The record has the same form
  // in each, so the command is only checked, not used in the conversion.
  switch (ctx.request->qxCmd) {
    case E_QX_CMD_GET_HDD_FULL: case E_QX_CMD_GET_HDD_ERROR: case E_QX_CMD_GET_NET_DISCONNECT:
    case E_QX_CMD_GET_IP_CONFLICT: break;
    default: return ReplyEnd::Success;
  }
  if (!ctx.holds(4 + kExceptionRecordV10)) return replyFailed(ctx, __LINE__);
  tagQX_EXCEPTION_CFG r;
  exceptionFromV10(ctx.body + 4, &r);
  return deliver(ctx, r);
}

ReplyEnd alarmInV10(ReplyContext& ctx) {
  // The write takes this path in its first step, because the alarm input record holds more than
  // the caller's record can give back.
  if (ctx.request->qxCmd == E_QX_CMD_SET_ALARM_IN) return appendDeviceRecord(ctx, kAlarmInRecordV10);
  if (ctx.request->qxCmd != E_QX_CMD_GET_ALARM_IN) return ReplyEnd::Success;
  if (!ctx.holds(4 + kAlarmInRecordV10)) return replyFailed(ctx, __LINE__);
  tagQX_ALARM_IN r;
  alarmInFromV10(ctx.body + 4, &r);
  return deliver(ctx, r);
}

ReplyEnd alarmOutV10(ReplyContext& ctx) {
  // Only the read is handled: encodeAlarmOutV10 builds its record from nothing and needs no copy
  // from the device.
  if (ctx.request->qxCmd != E_QX_CMD_GET_ALARM_OUT) return ReplyEnd::Success;
  if (!ctx.holds(4 + kAlarmOutRecordV10)) return replyFailed(ctx, __LINE__);
  tagQX_ALARM_OUT_CFG r;
  alarmOutFromV10(ctx.body + 4, &r);
  return deliver(ctx, r);
}

ReplyEnd rfAlarmV10(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_RF_ALARM) return ReplyEnd::Success;
  if (!ctx.holds(4 + kRfAlarmRecordV10)) return replyFailed(ctx, __LINE__);
  tagQX_RF_ALARM_CFG r;
  rfAlarmFromV10(ctx.body + 4, &r);
  return deliver(ctx, r);
}

// Video loss and the hide alarm share one parameter struct, and typeId selects which of the two is
// taken from the reply. The command check keeps another command's reply on the same message from
// being converted.
ReplyEnd channelAlarmV20(ReplyContext& ctx, uint32_t qxCmd, uint32_t typeId) {
  if (ctx.request->qxCmd != qxCmd) return ReplyEnd::Success;
  CHANNEL_ALARM_PARAM p;
  if (!paramOf(ctx, typeId, &p)) return replyFailed(ctx, __LINE__);
  tagQX_VILOST_CFG r;
  videoLossFromV20(p, &r);
  return deliver(ctx, r);
}
ReplyEnd videoLossV20(ReplyContext& ctx) {
  return channelAlarmV20(ctx, E_QX_CMD_GET_VIDEO_LOSS, PARAM_TYPE_VIDEO_LOST);
}
ReplyEnd hideAlarmV20(ReplyContext& ctx) {
  return channelAlarmV20(ctx, E_QX_CMD_GET_HIDE_ALARM, PARAM_TYPE_HIDE_ALARM);
}

ReplyEnd motionV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_MOTION_CFG) return ReplyEnd::Success;
  // Parameter and record both contain the whole motion grid, so neither is put on the stack.
  auto p = std::make_unique<MD_PARAM>();
  if (!paramOf(ctx, PARAM_TYPE_MD, p.get())) return replyFailed(ctx, __LINE__);
  auto r = std::make_unique<tagQX_MOTION_CFG>();
  motionFromV20(*p, r.get());
  return deliver(ctx, *r);
}

ReplyEnd exceptionV20(ReplyContext& ctx) {
  switch (ctx.request->qxCmd) {
    case E_QX_CMD_GET_HDD_FULL: case E_QX_CMD_GET_HDD_ERROR: case E_QX_CMD_GET_NET_DISCONNECT:
    case E_QX_CMD_GET_IP_CONFLICT: break;
    default: return ReplyEnd::Success;
  }
  HANDLE_EXCEPTION_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_HANDLE_EXCEPTION, &p)) return replyFailed(ctx, __LINE__);
  tagQX_EXCEPTION_CFG r;
  exceptionFromV20(p, &r);
  return deliver(ctx, r);
}

ReplyEnd alarmInV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_ALARM_IN) return ReplyEnd::Success;
  IO_INPUT_PORT_PARAM p;
  PTZ_ALARM_OUT_PARAM ptz;
  // Both parts must be present: the port settings and the PTZ lists fill different fields of one
  // record, and delivering half of it would show zeros as device settings.
  if (!paramOf(ctx, PARAM_TYPE_IO_INPUT_PORT, &p) || !paramOf(ctx, PARAM_TYPE_PTZ_ALARM_OUT, &ptz))
    return replyFailed(ctx, __LINE__);
  tagQX_ALARM_IN r;
  alarmInFromV20(p, ptz, &r);
  return deliver(ctx, r);
}

ReplyEnd alarmOutV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_ALARM_OUT) return ReplyEnd::Success;
  IO_OUTPUT_PORT_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_IO_OUTPUT_PORT, &p)) return replyFailed(ctx, __LINE__);
  tagQX_ALARM_OUT_CFG r;
  alarmOutFromV20(p, &r);
  return deliver(ctx, r);
}

ReplyEnd rfAlarmV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_RF_ALARM) return ReplyEnd::Success;
  RF_ALARM_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_RF_ALARM, &p)) return replyFailed(ctx, __LINE__);
  tagQX_RF_ALARM_CFG r;
  rfAlarmFromV20(p, &r);
  return deliver(ctx, r);
}

// Each row gives generation, message number and case. The generation-2 cases serve reads only; in
// generation 1 messages 54 and 68 also serve the first step of writes.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 54, channelRecordV10}, {1, 96, exceptionV10},  {1, 98, exceptionV10},   {1, 100, exceptionV10},
    {1, 102, exceptionV10},    {1, 68, alarmInV10},    {1, 70, alarmOutV10},    {1, 141, rfAlarmV10},
    {2, 50, videoLossV20},     {2, 46, motionV20},     {2, 48, hideAlarmV20},   {2, 83, exceptionV20},
    {2, 85, exceptionV20},     {2, 87, exceptionV20},  {2, 89, exceptionV20},   {2, 60, alarmInV20},
    {2, 62, alarmOutV20},      {2, 133, rfAlarmV20},
};

}  // namespace

uint32_t alarmActionsToProtocol(int32_t recordBits) {
  // Worked on as unsigned, so the right shift below brings in no copies of the sign bit.
  const uint32_t bits = uint32_t(recordBits);
  uint32_t out = 0;
  for (const ActionPair& p : kActionPairs)
    if (bits & uint32_t(p.record)) out |= p.protocol;
  // The protocol's bits with no record equivalent are parked in the upper part of the record word
  // and come back down here. The mask keeps paired bits from slipping in through that part;
  // unknown bits are dropped.
  return out | ((bits >> QX_ALARM_ACTION_KEPT_SHIFT) & kKeptProtocolBits);
}

int32_t alarmActionsFromProtocol(uint32_t protocolBits) {
  uint32_t out = 0;
  for (const ActionPair& p : kActionPairs)
    if (protocolBits & p.protocol) out |= uint32_t(p.record);
  // Shifts up by the same amount that alarmActionsToProtocol shifts down, so a word that is read
  // and written back unchanged keeps LED, PTZ and the other kept actions.
  return int32_t(out | ((protocolBits & kKeptProtocolBits) << QX_ALARM_ACTION_KEPT_SHIFT));
}

// Sets, replaces or removes the handler of a command and returns the one it replaces, so a caller
// can put that back later. A new binding returns null, and so does a call that finds all 16 slots
// taken and stores nothing.
ReplyCaseFn bindChannelRecordCaseV10(uint32_t qxCmd, ReplyCaseFn fn) {
  std::lock_guard<std::mutex> l(gChannelCasesMutex);
  // The search for an existing entry comes first; otherwise replacing a handler could take a
  // second slot for the same command.
  for (auto& [c, f] : gChannelCases) {
    if (c == qxCmd) {
      ReplyCaseFn old = f;
      f = fn;
      // Unbinding clears the command too, which makes the slot free for reuse.
      if (fn == nullptr) c = 0;
      return old;
    }
  }
  for (auto& [c, f] : gChannelCases) {
    if (c == 0 && fn != nullptr) {
      c = qxCmd;
      f = fn;
      break;
    }
  }
  return nullptr;
}

// --- legacy records ----------------------------------------------------------

void videoLossFromV10(const uint8_t* d, bool hideAlarm, tagQX_VILOST_CFG* out) {
  const ChannelAlarmLayout& l = hideAlarm ? kHideAlarmV10 : kVideoLossV10;
  std::memset(out, 0, sizeof *out);
  out->bEnable = d[l.enable] != 0;
  // The legacy action word is copied without conversion, unlike the XML path, which goes through
  // alarmActionsFromProtocol. The legacy encoder writes it back the same way.
  out->alarmOut.iType = getLE32s(d + l.actions);
  for (int i = 0; i < 96; ++i) out->alarmOut.bAlarmout[i] = d[l.outputs + size_t(i)] != 0;
  out->iInvalid = getLE32s(d + l.invalid);
  readSchedule(d + l.schedule, out->iTimeTable);
}

void motionFromV10(const uint8_t* d, tagQX_MOTION_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = d[kMdEnable] != 0;
  out->iWidth = getLE32s(d + kMdColumns);
  out->iHeight = getLE32s(d + kMdRows);
  // The sizes come from the device, so the loops use clamped copies that stay within the 64 by 96
  // grid, while the record still reports the sizes as sent. A height of 100 reads 64 rows, a
  // negative one none.
  const int rows = out->iHeight < 0 ? 0 : (out->iHeight > 64 ? 64 : out->iHeight);
  const int cols = out->iWidth < 0 ? 0 : (out->iWidth > 96 ? 96 : out->iWidth);
  // Rows are 96 bytes apart whatever the column count: row 2, column 5 lies at 844 + 2 * 96 + 5 =
  // 1041. Cells outside the reported size stay false from the memset.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out->bMotionScope[r][c] = d[kMdArea + size_t(r * 96 + c)] != 0;
  for (int i = 0; i < 4; ++i) {
    // Periods are 8 bytes apart, of which five are used: begin hour and minute, end hour and
    // minute, then the sensitivity.
    const uint8_t* p = d + kMdPeriods + 8 * size_t(i);
    out->sensitivityInfo[i] = {int8_t(p[0]), int8_t(p[1]), int8_t(p[2]), int8_t(p[3]), int8_t(p[4])};
  }
  out->alarmOut.iType = getLE32s(d + kMdActions);
  for (int i = 0; i < 96; ++i) out->alarmOut.bAlarmout[i] = d[kMdOutputs + size_t(i)] != 0;
  std::memcpy(out->byRelRecordChannel, d + kMdRecord, 32);
  out->iInvalid = getLE32s(d + kMdInvalid);
  readSchedule(d + kMdSchedule, out->iTimeTable);
}

void exceptionFromV10(const uint8_t* d, tagQX_EXCEPTION_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // The legacy record has a separate word for each action, and these are gathered into bits of the
  // protocol's coding, not the coding other alarm records use. encodeExceptionV10 and both XML
  // exception functions rely on the same choice.
  int32_t t = 0;
  if (getLE32(d + 4)) t |= QX_ACTION_SNAP;
  if (getLE32(d + 0)) t |= QX_ACTION_BUZZ;
  if (getLE32(d + 136)) t |= QX_ACTION_SCREEN;
  out->alarmOut.iType = t;
  // The legacy record holds 32 outputs as words, from 8 up to the screen flag at 136; entries 32
  // to 95 stay false.
  for (int i = 0; i < 32; ++i) out->alarmOut.bAlarmout[i] = getLE32(d + 8 + 4 * size_t(i)) != 0;
}

void alarmInFromV10(const uint8_t* d, tagQX_ALARM_IN* out) {
  std::memset(out, 0, sizeof *out);
  out->iInputId = getLE32s(d);
  // Reads at most 31 characters of the 32-byte field, which leaves room for a terminator.
  copyFixedText(out->sAlarmInName, sizeof out->sAlarmInName, d + kInName, 31);
  out->byAlarmType = int8_t(d[kInLevel]);
  out->byAlarmInHandle = int8_t(d[kInEnable]);
  out->struAlarmHandleType.iHandleType = getLE32s(d + kInActions);
  std::memcpy(out->struAlarmHandleType.byRelAlarmOut, d + kInOutputs, 96);
  out->iInvalid = getLE32s(d + kInInvalid);
  readSchedule(d + kInSchedule, out->iTimeTable);
  std::memcpy(out->byRelRecordChannel, d + kInRecord, 32);
  // The PTZ lists are taken byte for byte: 64 entries for presets, 16 each for cruises and tracks,
  // with the switches and the numbers in separate lists.
  std::memcpy(out->byEnablePreset, d + kInPresetEnable, 64);
  std::memcpy(out->byPresetNo, d + kInPresetNo, 64);
  std::memcpy(out->byEnableCruise, d + kInCruiseEnable, 16);
  std::memcpy(out->byCruiseNo, d + kInCruiseNo, 16);
  std::memcpy(out->byEnablePtzTrack, d + kInTrackEnable, 16);
  std::memcpy(out->byPTZTrack, d + kInTrackNo, 16);
}

void alarmOutFromV10(const uint8_t* d, tagQX_ALARM_OUT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->iOutputId = getLE32s(d);
  copyFixedText(out->cAlarmOutName, sizeof out->cAlarmOutName, d + 4, 31);
  // The name field ends at 4 + 32 = 36, where the delay starts; the schedule from 44 then ends at
  // 716.
  out->iAlarmOutDelay = getLE32s(d + 36);
  out->iInvalid = getLE32s(d + 40);
  readSchedule(d + 44, out->iTimeTable);
}

void rfAlarmFromV10(const uint8_t* d, tagQX_RF_ALARM_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->eType = getLE32s(d);
  out->iEnable = getLE32s(d + 4);
}

// The alarm fields of a two-step write over the record the device sent.
// The record's own unscheduled value goes back, not a fixed one, so hours the
// device keeps unscheduled stay so.
static int encodeChannelAlarmV10(const uint8_t* record, uint8_t* d, size_t size, const ChannelAlarmLayout& l) {
  // d must already hold the record the device sent. The size has to match exactly because the
  // offsets below fit that one layout, and bytes not written here go back unchanged.
  if (record == nullptr || size != kChannelRecordV10) return -1;
  const tagQX_VILOST_CFG r = videoLossRecord(record);
  d[l.enable] = r.bEnable ? 1 : 0;
  putLE32(d + l.actions, uint32_t(r.alarmOut.iType));
  for (int i = 0; i < 96; ++i) d[l.outputs + size_t(i)] = r.alarmOut.bAlarmout[i] ? 1 : 0;
  putLE32(d + l.invalid, uint32_t(r.iInvalid));
  writeSchedule(d + l.schedule, r.iTimeTable);
  return 0;
}

// The channel number is not used: the record keeps the first word that came from the device,
// whereas encodeMotionV10 writes its own.
int encodeVideoLossV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  return encodeChannelAlarmV10(record, device, size, kVideoLossV10);
}
int encodeHideAlarmV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  return encodeChannelAlarmV10(record, device, size, kHideAlarmV10);
}

int encodeMotionV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  if (record == nullptr || size != kChannelRecordV10) return -1;
  std::unique_ptr<tagQX_MOTION_CFG> holder;
  const tagQX_MOTION_CFG& r = *motionRecord(record, holder);
  // Names the channel to be written, which can differ from the one the record was read from when
  // settings are copied.
  putLE32(d, channel);
  d[kMdEnable] = r.bEnable ? 1 : 0;
  // All 6144 cells are written whatever width and height the caller's record gives; the device's
  // own column and row counts are left as they were.
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < 96; ++c) d[kMdArea + size_t(row * 96 + c)] = r.bMotionScope[row][c] ? 1 : 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = d + kMdPeriods + 8 * size_t(i);
    const tagQX_SENSITIVITY_INFO& s = r.sensitivityInfo[i];
    p[0] = uint8_t(s.byBeginHour);
    p[1] = uint8_t(s.byBeginMinute);
    p[2] = uint8_t(s.byEndHour);
    p[3] = uint8_t(s.byEndMinute);
    // The field is one byte, so only the low eight bits go out: 300 would be sent as 44.
    p[4] = uint8_t(s.iSensitivity & 0xFF);
  }
  // When settings are copied to another channel, that channel keeps its own record channels.
  // Otherwise only the value 1 counts as selected, and anything else is written as 0.
  if (!r.isCopyTo)
    for (int i = 0; i < 32; ++i) d[kMdRecord + size_t(i)] = r.byRelRecordChannel[i] == 1 ? 1 : 0;
  for (int i = 0; i < 96; ++i) d[kMdOutputs + size_t(i)] = r.alarmOut.bAlarmout[i] ? 1 : 0;
  putLE32(d + kMdActions, uint32_t(r.alarmOut.iType));
  putLE32(d + kMdInvalid, uint32_t(r.iInvalid));
  writeSchedule(d + kMdSchedule, r.iTimeTable);
  return 0;
}

int encodeExceptionV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size != kExceptionRecordV10) return -1;
  const tagQX_EXCEPTION_CFG r = exceptionRecord(record);
  const uint32_t t = uint32_t(r.alarmOut.iType);
  // This write has no first step that reads the device, so the record is built anew and bytes not
  // set below must be zero.
  std::memset(d, 0, size);
  putLE32(d, (t & QX_ACTION_BUZZ) ? 1 : 0);
  putLE32(d + 4, (t & QX_ACTION_SNAP) ? 1 : 0);
  putLE32(d + 136, (t & QX_ACTION_SCREEN) ? 1 : 0);
  // Only the first 32 of the caller's 96 outputs have a place in this record.
  for (int i = 0; i < 32; ++i) putLE32(d + 8 + 4 * size_t(i), r.alarmOut.bAlarmout[i] ? 1 : 0);
  return 0;
}

int encodeAlarmInV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size != kAlarmInRecordV10) return -1;
  const tagQX_ALARM_IN r = alarmInRecord(record);
  // A name belongs to one input, so copying settings to another input leaves the name from the
  // device in place. The id word at offset 0 is not touched either.
  if (!r.bCopyTo) writeName(d + kInName, r.sAlarmInName);
  d[kInLevel] = uint8_t(r.byAlarmType);
  d[kInEnable] = uint8_t(r.byAlarmInHandle);
  putLE32(d + kInActions, uint32_t(r.struAlarmHandleType.iHandleType));
  std::memcpy(d + kInOutputs, r.struAlarmHandleType.byRelAlarmOut, 96);
  putLE32(d + kInInvalid, uint32_t(r.iInvalid));
  writeSchedule(d + kInSchedule, r.iTimeTable);
  std::memcpy(d + kInRecord, r.byRelRecordChannel, 32);
  std::memcpy(d + kInPresetEnable, r.byEnablePreset, 64);
  std::memcpy(d + kInPresetNo, r.byPresetNo, 64);
  std::memcpy(d + kInCruiseEnable, r.byEnableCruise, 16);
  std::memcpy(d + kInCruiseNo, r.byCruiseNo, 16);
  std::memcpy(d + kInTrackEnable, r.byEnablePtzTrack, 16);
  std::memcpy(d + kInTrackNo, r.byPTZTrack, 16);
  return 0;
}

int encodeAlarmOutV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  if (record == nullptr || size != kAlarmOutRecordV10) return -1;
  tagQX_ALARM_OUT_CFG r;
  std::memcpy(&r, record, sizeof r);
  std::memset(d, 0, size);
  // The output is named by the channel argument, and iOutputId in the caller's record is not
  // consulted.
  putLE32(d, channel);
  writeName(d + 4, r.cAlarmOutName);
  putLE32(d + 36, uint32_t(r.iAlarmOutDelay));
  putLE32(d + 40, uint32_t(r.iInvalid));
  writeSchedule(d + 44, r.iTimeTable);
  return 0;
}

int encodeRfAlarmV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size != kRfAlarmRecordV10) return -1;
  tagQX_RF_ALARM_CFG r;
  std::memcpy(&r, record, sizeof r);
  std::memset(d, 0, size);
  putLE32(d, uint32_t(r.eType));
  putLE32(d + 4, uint32_t(r.iEnable));
  return 0;
}

// --- XML records -------------------------------------------------------------

void videoLossFromV20(const CHANNEL_ALARM_PARAM& p, tagQX_VILOST_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  out->alarmOut.iType = alarmActionsFromProtocol(p.handling.handleType);
  for (int i = 0; i < 96; ++i) out->alarmOut.bAlarmout[i] = p.handling.relAlarmOut[i] != 0;
  // reserved carries the value that marks unscheduled hours in timeTable. The two must travel
  // together, or the encoder could not tell unscheduled hours from scheduled ones.
  out->iInvalid = int32_t(p.handling.reserved);
  std::memcpy(out->iTimeTable, p.timeTable, sizeof out->iTimeTable);
}

void motionFromV20(const MD_PARAM& p, tagQX_MOTION_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  out->iWidth = p.width;
  out->iHeight = p.height;
  // The same clamp as in motionFromV10: the loops stay within the grid while the record keeps the
  // reported sizes.
  const int rows = p.height < 0 ? 0 : (p.height > 64 ? 64 : p.height);
  const int cols = p.width < 0 ? 0 : (p.width > 96 ? 96 : p.width);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out->bMotionScope[r][c] = p.scope[r][c] != 0;
  for (int i = 0; i < 4; ++i) {
    const SENSITIVITY_PARAM& s = p.periods[i];
    out->sensitivityInfo[i] = {int8_t(s.beginHour), int8_t(s.beginMinute), int8_t(s.endHour), int8_t(s.endMinute),
                               s.sensitivity};
  }
  out->alarmOut.iType = alarmActionsFromProtocol(p.handling.handleType);
  for (int i = 0; i < 96; ++i) out->alarmOut.bAlarmout[i] = p.handling.relAlarmOut[i] != 0;
  // The record has room for the first 32 channels only, and any non-zero entry becomes 1.
  for (int i = 0; i < 32; ++i) out->byRelRecordChannel[i] = p.handling.chnHandleType[i] != 0 ? 1 : 0;
  out->iInvalid = int32_t(p.handling.reserved);
  std::memcpy(out->iTimeTable, p.timeTable, sizeof out->iTimeTable);
}

void exceptionFromV20(const HANDLE_EXCEPTION_PARAM& p, tagQX_EXCEPTION_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // Kept in the protocol's coding on purpose of the round trip: encodeExceptionV20 passes the word
  // on unconverted, so converting on one side only would change the actions.
  out->alarmOut.iType = int32_t(p.handleType);
  for (int i = 0; i < 96; ++i) out->alarmOut.bAlarmout[i] = p.relAlarmOut[i] != 0;
}

void alarmInFromV20(const IO_INPUT_PORT_PARAM& p, const PTZ_ALARM_OUT_PARAM& ptz, tagQX_ALARM_IN* out) {
  std::memset(out, 0, sizeof *out);
  out->iInputId = p.id;
  copyFixedText(out->sAlarmInName, sizeof out->sAlarmInName, reinterpret_cast<const uint8_t*>(p.name), 31);
  out->byAlarmType = int8_t(p.triggering);
  out->byAlarmInHandle = int8_t(p.enable);
  out->struAlarmHandleType.iHandleType = alarmActionsFromProtocol(p.handling.handleType);
  // The record stores bytes, so only the low eight bits of each int survive.
  for (int i = 0; i < 96; ++i) out->struAlarmHandleType.byRelAlarmOut[i] = int8_t(p.handling.relAlarmOut[i] & 0xFF);
  out->iInvalid = int32_t(p.handling.reserved);
  std::memcpy(out->iTimeTable, p.timeTable, sizeof out->iTimeTable);
  for (int i = 0; i < 32; ++i) out->byRelRecordChannel[i] = int8_t(p.handling.chnHandleType[i] & 0xFF);
  std::memcpy(out->byEnablePreset, ptz.enablePreset, 64);
  std::memcpy(out->byPresetNo, ptz.presetNo, 64);
  std::memcpy(out->byEnableCruise, ptz.enableCruise, 16);
  std::memcpy(out->byCruiseNo, ptz.cruiseNo, 16);
  std::memcpy(out->byEnablePtzTrack, ptz.enablePtzTrack, 16);
  std::memcpy(out->byPTZTrack, ptz.PTZTrack, 16);
}

void alarmOutFromV20(const IO_OUTPUT_PORT_PARAM& p, tagQX_ALARM_OUT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->iOutputId = p.id;
  copyFixedText(out->cAlarmOutName, sizeof out->cAlarmOutName, reinterpret_cast<const uint8_t*>(p.name), 31);
  out->iAlarmOutDelay = p.pulseDuration;
  // Hours holding 0 are the unscheduled ones here, and encodeAlarmOutV20 hands this value on to
  // addSchedule as such.
  out->iInvalid = 0;
  std::memcpy(out->iTimeTable, p.timeTable, sizeof out->iTimeTable);
}

void rfAlarmFromV20(const RF_ALARM_PARAM& p, tagQX_RF_ALARM_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->eType = p.type;
  out->iEnable = int32_t(p.enable);
}

std::string motionAreaToBase64(const bool (*area)[96], int rows, int columns) {
  // Bad dimensions give an empty string, which encodeMotionV20 treats as failure.
  if (area == nullptr || rows < 1 || rows > 64 || columns < 1 || columns > 96) return {};
  uint8_t bits[QX_MD_CELLS + 8] = {};
  int n = 0;
  // Cells follow each other row by row with no gap at the end of a row, one array byte for each
  // bit.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) bits[n++] = area[r][c] ? 1 : 0;
  // Rounds up to whole bytes: 3 rows of 5 make 15 cells, and (15 + 7) / 8 * 8 = 16. The full grid
  // of 6144 is already a multiple of 8 and gives 768 bytes, or 1024 Base64 characters, which fit
  // text.
  const int padded = (n + 7) / 8 * 8;  // zero bits fill the last byte
  char text[2048];
  if (bits_to_base64(bits, text, sizeof text, padded, 1 << 20) < 0) return {};
  return text;
}

// Builds the document for video loss or the hide alarm, which differ only in the root name. A
// failing step returns before the payload is assigned.
static int encodeChannelAlarmV20(const uint8_t* record, uint32_t channel, std::string* payload, const char* root) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_VILOST_CFG r = videoLossRecord(record);
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, root);
  addInt(e, "channelId", int(channel));
  addInt(e, "enable", r.bEnable ? 1 : 0);
  if (addSchedule(e, "timeBlockList", r.iTimeTable, r.iInvalid) != 0) return -1;
  int outputs[96];
  outputsOf(r.alarmOut.bAlarmout, outputs);
  // The record has no record channels: leaving them out keeps the device's.
  if (addHandling(e, alarmActionsToProtocol(r.alarmOut.iType), nullptr, outputs) != 0) return -1;
  return finishDocument(body, payload);
}

int encodeVideoLossV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  return encodeChannelAlarmV20(record, channel, payload, "VideoLost");
}
int encodeHideAlarmV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  return encodeChannelAlarmV20(record, channel, payload, "HideAlarm");
}

int encodeMotionV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  std::unique_ptr<tagQX_MOTION_CFG> holder;
  const tagQX_MOTION_CFG& r = *motionRecord(record, holder);
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, "MD");
  addInt(e, "channelId", int(channel));
  addInt(e, "enable", r.bEnable ? 1 : 0);
  addInt(e, "width", r.iWidth);
  addInt(e, "height", r.iHeight);
  TiXmlElement* scope = e->InsertEndChild(TiXmlElement("scope"))->ToElement();
  // The scope always describes the full grid, even when width and height above are smaller. These
  // two numbers must agree with the dimensions given to motionAreaToBase64 below, or the bits
  // would be assigned to other cells.
  addInt(scope, "columns", 96);
  addInt(scope, "rows", 64);
  const std::string table = motionAreaToBase64(r.bMotionScope, 64, 96);
  if (table.empty()) return -1;
  add_text_to_xmlnode(scope, "valueTable", table.c_str(), 0, 0);
  if (addSchedule(e, "timeBlockList", r.iTimeTable, r.iInvalid) != 0) return -1;
  int outputs[96];
  outputsOf(r.alarmOut.bAlarmout, outputs);
  // The protocol's list can be longer than the record's 32 channels, so the rest is sent as 0.
  int channels[QX_HANDLE_CHANNELS] = {};
  for (int i = 0; i < 32; ++i) channels[i] = r.byRelRecordChannel[i];
  // A copy to another channel leaves the channel list out, which matches what encodeMotionV10 does
  // with isCopyTo.
  if (addHandling(e, alarmActionsToProtocol(r.alarmOut.iType), r.isCopyTo ? nullptr : channels, outputs) != 0)
    return -1;
  TiXmlElement* list = e->InsertEndChild(TiXmlElement("sensitivityInfoList"))->ToElement();
  for (int i = 0; i < 4; ++i) {
    const tagQX_SENSITIVITY_INFO& s = r.sensitivityInfo[i];
    TiXmlElement* item = list->InsertEndChild(TiXmlElement("sensitivityInfo"))->ToElement();
    // The four periods are numbered from 0 in array order, and unused ones are sent too, so the
    // list has a fixed length.
    addInt(item, "id", i);
    addInt(item, "sensitivity", s.iSensitivity);
    addInt(item, "beginHour", s.byBeginHour);
    addInt(item, "beginMinute", s.byBeginMinute);
    addInt(item, "endHour", s.byEndHour);
    addInt(item, "endMinute", s.byEndMinute);
  }
  return finishDocument(body, payload);
}

int encodeExceptionV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_EXCEPTION_CFG r = exceptionRecord(record);
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, "HandleException");
  char actions[96];
  // The action word is already in the protocol's coding here, as exceptionFromV10 and
  // exceptionFromV20 leave it.
  if (alarm_action_to_text(uint32_t(r.alarmOut.iType), actions, sizeof actions) != 0) return -1;
  add_text_to_xmlnode(e, "handleType", actions, 0, 0);
  int outputs[96];
  outputsOf(r.alarmOut.bAlarmout, outputs);
  // Actions and outputs sit directly under the root in this document, so addHandling, which nests
  // them in an element of its own, is not used.
  if (addList(e, "relAlarmOut", outputs, 96) != 0) return -1;
  return finishDocument(body, payload);
}

int encodeAlarmInV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_ALARM_IN r = alarmInRecord(record);
  // Only 0 and 1 have a word in the document; another level is refused instead of going out as
  // "low".
  if (r.byAlarmType != 0 && r.byAlarmType != 1) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, "IOInputPort");
  addInt(e, "id", int(channel));
  addInt(e, "enable", r.byAlarmInHandle);
  add_text_to_xmlnode(e, "triggering", r.byAlarmType == 1 ? "high" : "low", 0, 0);
  // As in the legacy encoder, a copy to another input does not carry the name along.
  if (!r.bCopyTo) {
    char name[32];
    copyFixedText(name, sizeof name, reinterpret_cast<const uint8_t*>(r.sAlarmInName), 31);
    add_text_to_xmlnode(e, "name", name, 0, 0);
  }
  if (addSchedule(e, "ScheduleTimeBlockList", r.iTimeTable, r.iInvalid) != 0) return -1;
  int channels[QX_HANDLE_CHANNELS] = {};
  for (int i = 0; i < 32; ++i) channels[i] = r.byRelRecordChannel[i];
  int outputs[96];
  for (int i = 0; i < 96; ++i) outputs[i] = r.struAlarmHandleType.byRelAlarmOut[i] != 0 ? 1 : 0;
  if (addHandling(e, alarmActionsToProtocol(r.struAlarmHandleType.iHandleType), channels, outputs) != 0) return -1;
  // A second document root beside IOInputPort under the same body; alarmInV20 needs both parts
  // when reading.
  TiXmlElement* ptz = addRoot(body, "PtzAlarmOut");
  const struct {
    const char* name;
    const int8_t* list;
    int count;
  } kLists[] = {{"enablePreset", r.byEnablePreset, 64}, {"presetNo", r.byPresetNo, 64},
                {"enableCruise", r.byEnableCruise, 16}, {"cruiseNo", r.byCruiseNo, 16},
                {"enablePtzTrack", r.byEnablePtzTrack, 16}, {"PTZTrack", r.byPTZTrack, 16}};
  for (const auto& l : kLists) {
    // Each list goes out with 64 values. For the 16-entry lists count stops the read at the end of
    // the source array, and the remaining 48 values are zeros.
    int values[64] = {};
    for (int i = 0; i < l.count; ++i) values[i] = l.list[i];
    if (addList(ptz, l.name, values, 64) != 0) return -1;
  }
  return finishDocument(body, payload);
}

int encodeAlarmOutV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  tagQX_ALARM_OUT_CFG r;
  std::memcpy(&r, record, sizeof r);
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, "IOOutputPort");
  // The id comes from the channel argument, as in encodeAlarmOutV10, and not from the record's
  // iOutputId.
  addInt(e, "id", int(channel));
  addInt(e, "pulseDuration", r.iAlarmOutDelay);
  char name[32];
  copyFixedText(name, sizeof name, reinterpret_cast<const uint8_t*>(r.cAlarmOutName), 31);
  add_text_to_xmlnode(e, "name", name, 0, 0);
  if (addSchedule(e, "ScheduleTimeBlockList", r.iTimeTable, r.iInvalid) != 0) return -1;
  return finishDocument(body, payload);
}

int encodeRfAlarmV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  tagQX_RF_ALARM_CFG r;
  std::memcpy(&r, record, sizeof r);
  static const char* const kTypes[] = {"outHome", "inHome", "sos", "customer"};
  TiXmlElement body("body");
  TiXmlElement* e = addRoot(body, "RfAlarm");
  addInt(e, "enable", r.iEnable);
  // The type is range-checked before it indexes the names: 2 gives "sos", while 7 or -1 gives
  // "none".
  add_text_to_xmlnode(e, "type", (r.eType >= 0 && r.eType <= 3) ? kTypes[r.eType] : "none", 0, 0);
  return finishDocument(body, payload);
}

std::span<const ConfigWriteCase> alarmWriteCases() {
  // The table is static, so the returned span stays valid after the call. Each row ties a command
  // to the size of the caller's record and to one encoder for each generation; the encoders copy
  // that many bytes without a length of their own, so the size must name the struct they read.
  static const ConfigWriteCase kCases[] = {
      configWriteCase(E_QX_CMD_SET_VIDEO_LOSS, sizeof(tagQX_VILOST_CFG), encodeVideoLossV10, encodeVideoLossV20),
      configWriteCase(E_QX_CMD_SET_MOTION_CFG, sizeof(tagQX_MOTION_CFG), encodeMotionV10, encodeMotionV20),
      configWriteCase(E_QX_CMD_SET_HIDE_ALARM, sizeof(tagQX_VILOST_CFG), encodeHideAlarmV10, encodeHideAlarmV20),
      configWriteCase(E_QX_CMD_SET_HDD_FULL, sizeof(tagQX_EXCEPTION_CFG), encodeExceptionV10, encodeExceptionV20),
      configWriteCase(E_QX_CMD_SET_HDD_ERROR, sizeof(tagQX_EXCEPTION_CFG), encodeExceptionV10, encodeExceptionV20),
      configWriteCase(E_QX_CMD_SET_NET_DISCONNECT, sizeof(tagQX_EXCEPTION_CFG), encodeExceptionV10, encodeExceptionV20),
      configWriteCase(E_QX_CMD_SET_IP_CONFLICT, sizeof(tagQX_EXCEPTION_CFG), encodeExceptionV10, encodeExceptionV20),
      configWriteCase(E_QX_CMD_SET_ALARM_IN, sizeof(tagQX_ALARM_IN), encodeAlarmInV10, encodeAlarmInV20),
      configWriteCase(E_QX_CMD_SET_ALARM_OUT, sizeof(tagQX_ALARM_OUT_CFG), encodeAlarmOutV10, encodeAlarmOutV20),
      configWriteCase(E_QX_CMD_SET_RF_ALARM, sizeof(tagQX_RF_ALARM_CFG), encodeRfAlarmV10, encodeRfAlarmV20),
  };
  return kCases;
}

std::span<const ReplyCaseRow> alarmReplyCases() { return kReplyCases; }

}  // namespace qx
