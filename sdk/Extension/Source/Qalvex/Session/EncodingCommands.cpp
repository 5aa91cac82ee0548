/*
 * Converts encoding settings, encode profiles, general record settings and record schedules
 * between the device's two wire forms and the caller's records. A reply handler checks the body or
 * finds the parsed parameter, has a converter fill a zeroed record, and delivers a copy as the
 * request's result. Writes go the other way: an encoder copies the caller's record and produces
 * either fixed little-endian words or an XML body. Two constant tables publish the handlers and
 * encoders to the code that dispatches them, so a new command needs a row as well as its
 * functions.
 */
#include "Session/EncodingCommands.h"

#include <tinyxml.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "Body/KeywordTables.h"
#include "Body/SystemParams.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/EncProfileTable.h"
#include "Session/ReplyCaseHelpers.h"
#include "Session/ResolutionTable.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::paramOf;

constexpr const char* kModule = "Net";
constexpr size_t kMsgWord = 4;  // a legacy read answer starts with the message word
// Above this count a legacy answer is refused outright; entries beyond QX_ENC_PROFILE_MAX are
// merely ignored.
constexpr size_t kProfileEntriesMax = 64;
// Marks an hour that belongs to no schedule type. It lies outside 0 to 7, so it cannot be confused
// with a combination of alarm bits.
constexpr int kNone = 32768;

// The logged name is the same for all handlers, so the line passed in is what tells the failed
// checks apart.
ReplyEnd replyFailed(int line) {
  log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed.", "QXResponsedProc", line);
  return ReplyEnd::Failure;
}

// Copies the record byte for byte into the request's result room, so T must be a plain record
// without pointers to local data. The room is asked for only after conversion has succeeded, so a
// reply refused earlier does not reach replaceResult.
template <typename T>
ReplyEnd deliver(ReplyContext& ctx, const T& record) {
  uint8_t* room = replaceResult(ctx.request, sizeof record);
  if (room == nullptr) return replyFailed(__LINE__);
  std::memcpy(room, &record, sizeof record);
  return ReplyEnd::Success;
}

// Guards the encoding handlers: their reply is accepted only while the request being answered is
// the matching read.
bool pending(const ReplyContext& ctx, uint32_t cmd) { return ctx.request->qxCmd == cmd; }

// --- legacy replies ----------------------------------------------------------

ReplyEnd encodingV10(ReplyContext& ctx) {
  if (!pending(ctx, E_QX_CMD_GET_ENC_CFG) || !ctx.holds(kMsgWord + kEncRecordV10)) return replyFailed(__LINE__);
  tagQX_CHN_ENC_INFO r;
  encodingFromV10(ctx.body + kMsgWord, &r);
  return deliver(ctx, r);
}

ReplyEnd encProfilesV10(ReplyContext& ctx) {
  if (ctx.body == nullptr || ctx.bodyLen < kMsgWord) return replyFailed(__LINE__);
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  // Legacy entries name a resolution by code alone, so the queue's video standard is needed to
  // work out width and height.
  if (!encProfileTableFromV10(ctx.body + kMsgWord, ctx.bodyLen - kMsgWord, ctx.queue->videoStandard(), table.get()))
    return replyFailed(__LINE__);
  return deliver(ctx, *table);
}

ReplyEnd recordGeneralV10(ReplyContext& ctx) {
  if (!ctx.holds(kMsgWord + kRecordGeneralV10)) return replyFailed(__LINE__);
  tagQX_RECORD_GENERAL_CFG r;
  recordGeneralFromV10(ctx.body + kMsgWord, &r);
  return deliver(ctx, r);
}

ReplyEnd recordScheduleV10(ReplyContext& ctx) {
  // The read's answer is as long as its request: the record plus four bytes.
  if (!ctx.holds(kMsgWord + kRecordScheduleV10)) return replyFailed(__LINE__);
  tagQX_RECORD_SCHEDULE_CFG r;
  recordScheduleFromV10(ctx.body + kMsgWord, &r);
  return deliver(ctx, r);
}

// --- XML replies ---------------------------------------------------------------

ReplyEnd encodingV20(ReplyContext& ctx) {
  COMPRESSION_PARAM p;
  if (!pending(ctx, E_QX_CMD_GET_ENC_CFG) || !paramOf(ctx, PARAM_TYPE_COMPRESSION, &p)) return replyFailed(__LINE__);
  tagQX_CHN_ENC_INFO r;
  encodingFromV20(p, &r);
  return deliver(ctx, r);
}

ReplyEnd encProfilesV20(ReplyContext& ctx) {
  // The profile list varies in length, so its raw data and byte length are passed on and the
  // converter checks that they form whole entries.
  const int i = cgi_param_list_find(ctx.params, ctx.paramCount, PARAM_TYPE_STREAM_INFO_LIST);
  if (i < 0 || ctx.params[i].data == nullptr) return replyFailed(__LINE__);
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  if (!encProfileTableFromV20(ctx.params[i].data, size_t(ctx.params[i].length), table.get()))
    return replyFailed(__LINE__);
  return deliver(ctx, *table);
}

ReplyEnd recordGeneralV20(ReplyContext& ctx) {
  RECORD_CFG_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_RECORD_CFG, &p)) return replyFailed(__LINE__);
  tagQX_RECORD_GENERAL_CFG r;
  recordGeneralFromV20(p, &r);
  return deliver(ctx, r);
}

ReplyEnd recordScheduleV20(ReplyContext& ctx) {
  RECORD_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_RECORD, &p)) return replyFailed(__LINE__);
  tagQX_RECORD_SCHEDULE_CFG r;
  recordScheduleFromV20(p, &r);
  return deliver(ctx, r);
}

// Rows give the generation, the message id and the handler. Ids are meaningful only together with
// the generation: 56 is the general record reply in generation 1 but the encoding reply in
// generation 2.
const EncodingReplyCase kReplyCases[] = {
    {1, 58, encodingV10},      {1, 154, encProfilesV10},     {1, 56, recordGeneralV10}, {1, 94, recordScheduleV10},
    {2, 56, encodingV20},      {2, 146, encProfilesV20},     {2, 54, recordGeneralV20}, {2, 81, recordScheduleV20},
};

// The sizes given here are what the encoders rely on: they receive only a pointer and copy a whole
// record from it.
const ConfigWriteCase kWriteCases[] = {
    configWriteCase(E_QX_CMD_SET_ENC_CFG, sizeof(tagQX_CHN_ENC_INFO), encodeEncodingV10, encodeEncodingV20),
    configWriteCase(E_QX_CMD_SET_RECORD_GENERAL_CFG, sizeof(tagQX_RECORD_GENERAL_CFG), encodeRecordGeneralV10,
                    encodeRecordGeneralV20),
    configWriteCase(E_QX_CMD_SET_RECORD_SCHEDULE, sizeof(tagQX_RECORD_SCHEDULE_CFG), encodeRecordScheduleV10,
                    encodeRecordScheduleV20),
};

// Legacy stream words: audio, resolution, rate control at `at`, frame rate at
// at + 16, bit rate at at + 24.
void streamFromV10(const uint8_t* d, size_t at, tagQX_ENC_CFG* s) {
  // The words at offsets 12 and 20 within the stream are not read. A stream takes 28 bytes, which
  // is why the two streams of a record start at 12 and 40.
  s->bAudio = getLE32(d + at) != 0;
  s->eResolution = getLE32s(d + at + 4);
  s->eEncType = getLE32s(d + at + 8);
  s->lFrameRate = getLE32s(d + at + 16);
  s->lBitRate = getLE32s(d + at + 24);
}

// Mirrors streamFromV10 and must keep the same offsets. It leaves the two unused words alone, so
// the caller has to clear the buffer first.
void streamToV10(const tagQX_ENC_CFG& s, size_t at, uint8_t* d) {
  putLE32(d + at, s.bAudio ? 1 : 0);
  putLE32(d + at + 4, uint32_t(s.eResolution));
  putLE32(d + at + 8, uint32_t(s.eEncType));
  putLE32(d + at + 16, uint32_t(s.lFrameRate));
  putLE32(d + at + 24, uint32_t(s.lBitRate));
}

void streamFromV20(const STREAM_COMPRESSION_PARAM& p, tagQX_ENC_CFG* s) {
  s->bAudio = p.audio != 0;
  s->eEncType = int32_t(p.encoderType);
  uint32_t code = 0;
  // The caller's record wants a resolution code, which is looked up here from the reply's width
  // and height.
  QXWidthHeightToReso(p.width, p.height, &code);
  s->eResolution = int32_t(code);
  s->lFrameRate = p.frame;
  s->lBitRate = p.bitRate;
  s->eEncProfile = int32_t(p.encoderProfile);
}

int addStreamV20(TiXmlElement* parent, const char* name, const tagQX_ENC_CFG& s) {
  auto* e = new TiXmlElement(name);
  // Linked before it is filled, so the parent owns the element and frees it even when a later step
  // fails.
  parent->LinkEndChild(e);
  // Results are OR-ed together: every field is still attempted, and one failure is enough to make
  // the whole stream fail.
  int rc = add_int_to_xmlnode(e, "audio", s.bAudio ? 1 : 0, 0, 0);
  rc |= add_text_to_xmlnode(e, "resolutionName", resolutionName(uint32_t(s.eResolution)), 0, 0);
  rc |= add_int_to_xmlnode(e, "width", s.iWidth, 0, 0);
  rc |= add_int_to_xmlnode(e, "height", s.iHeight, 0, 0);
  // Only 1 is sent as constant bit rate; every other value becomes "vbr".
  rc |= add_text_to_xmlnode(e, "encoderType", s.eEncType == 1 ? "cbr" : "vbr", 0, 0);
  rc |= add_uint_to_xmlnode(e, "frame", uint32_t(s.lFrameRate), 0, 0);
  rc |= add_uint_to_xmlnode(e, "bitRate", uint32_t(s.lBitRate), 0, 0);
  // A profile of 0 means none was given, and the element is left out. Values from 1 to 3 have
  // their own names, and anything else is sent as "default".
  if (s.eEncProfile != 0) {
    const char* text = s.eEncProfile == 1 ? "baseLine" : s.eEncProfile == 2 ? "high" : s.eEncProfile == 3 ? "main"
                                                                                                          : "default";
    rc |= add_text_to_xmlnode(e, "encoderProfile", text, 0, 0);
  }
  return rc == 0 ? 0 : -1;
}

// Copies instead of casting, so the caller's bytes need no particular alignment. The length is not
// known here; the bytes must hold at least a whole T.
template <typename T>
bool recordOf(const uint8_t* bytes, T* out) {
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, sizeof *out);
  return true;
}

// The alarm types of the schedule writer, in the order they are sent.
struct AlarmType {
  // The alarmType text as sent in the XML.
  const char* text;
  // The hour type it stands for, as scheduleHourType returns it.
  int value;
};
// Values are sums of MD 1, videoloss 2 and IO 4, so "IO,videoloss" is 6 and 0 is an hour without
// alarm bits. All of 0 to 7 and kNone have a row; removing one would silently drop its hours from
// the schedule sent.
constexpr AlarmType kAlarmTypes[] = {
    {"IO", 4},           {"MD", 1},           {"videoloss", 2}, {"IO,MD", 5}, {"IO,videoloss", 6},
    {"MD,videoloss", 3}, {"IO,MD,videoloss", 7}, {"Normal", 0},  {"none", kNone},
};

// Both hours are inclusive: a block for the single hour 5 has begin 5 and end 5.
int addTimeBlock(TiXmlElement* list, const char* weekDay, int begin, int end) {
  auto* b = new TiXmlElement("timeBlock");
  list->LinkEndChild(b);
  int rc = add_int_to_xmlnode(b, "enable", 1, 0, 0);
  rc |= add_text_to_xmlnode(b, "weekDay", weekDay, 0, 0);
  rc |= add_int_to_xmlnode(b, "beginHour", begin, 0, 0);
  rc |= add_int_to_xmlnode(b, "endHour", end, 0, 0);
  return rc == 0 ? 0 : -1;
}

}  // namespace

// The spans refer to static tables, so they stay valid for as long as the program runs.
std::span<const ConfigWriteCase> encodingWriteCases() { return kWriteCases; }
std::span<const EncodingReplyCase> encodingReplyCases() { return kReplyCases; }

void encodingFromV10(const uint8_t* d, tagQX_CHN_ENC_INFO* out) {
  std::memset(out, 0, sizeof *out);
  out->bNoTrans = getLE32(d + 4) != 0;
  // Not taken from the device: no word of the legacy record is read for this flag, and it is
  // always reported as set.
  out->bRestartWhenResChanged = true;
  out->lStreamTypes = getLE32s(d + 8);
  streamFromV10(d, 12, &out->mainstream);
  streamFromV10(d, 40, &out->substream);
}

// Reading starts at offset 4; the first word is skipped, and the matching writer leaves it zero.
void recordGeneralFromV10(const uint8_t* d, tagQX_RECORD_GENERAL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bOverWrite = getLE32(d + 4) != 0;
  out->iPostRecordTime = getLE32s(d + 8);
  out->bPreRecord = getLE32(d + 12) != 0;
  out->iPackageTime = getLE32s(d + 16);
}

void recordScheduleFromV10(const uint8_t* d, tagQX_RECORD_SCHEDULE_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = getLE32(d + 4) != 0;
  out->iInvalid = getLE32s(d + 8);
  // Each hour takes 8 bytes, of which the first 4 are read, so a day is 192 bytes. Day 1, hour 2
  // is at 16 + 192 + 16 = 224.
  for (int day = 0; day < 7; ++day)
    for (int h = 0; h < 24; ++h) out->iTimeTable[day][h] = getLE32s(d + 16 + 192 * day + 8 * h);
}

bool encProfileTableFromV10(const uint8_t* entries, size_t length, int ntsc, tagQX_ENC_PROFILE_TABLE* out) {
  std::memset(out, 0, sizeof *out);
  // Only whole entries are accepted, 64 at most. A length of 0 passes and yields an empty table,
  // which counts as success.
  if (length % kEncProfileEntryV10 != 0 || length / kEncProfileEntryV10 > kProfileEntriesMax) return false;
  const size_t count = length / kEncProfileEntryV10;
  for (size_t i = 0; i < count && i < QX_ENC_PROFILE_MAX; ++i) {
    const uint8_t* e = entries + i * kEncProfileEntryV10;
    // The first word holds the channel bits; an entry without any ends the list, and whatever
    // follows it is ignored.
    if (getLE32(e) == 0) break;
    tagQX_ENC_PROFILE p;
    encProfileFromV10(e, ntsc, &p);
    insertEncProfile(out, p);
  }
  return true;
}

// Unlike the legacy form, the list ends only with its length: an entry with zero channel bits is
// kept. Entries beyond QX_ENC_PROFILE_MAX are ignored without failing.
bool encProfileTableFromV20(const uint8_t* entries, size_t length, tagQX_ENC_PROFILE_TABLE* out) {
  std::memset(out, 0, sizeof *out);
  if (length % sizeof(STREAM_INFO) != 0) return false;
  const size_t count = length / sizeof(STREAM_INFO);
  for (size_t i = 0; i < count && i < QX_ENC_PROFILE_MAX; ++i) {
    STREAM_INFO si;
    // Copied to a local first, since the parameter's bytes may not be aligned for STREAM_INFO.
    std::memcpy(&si, entries + i * sizeof si, sizeof si);
    tagQX_ENC_PROFILE p;
    std::memset(&p, 0, sizeof p);
    p.iChnBits = si.channelBits;
    encStreamFromV20(si.mainStream, &p.mainstream);
    encStreamFromV20(si.subStream, &p.substream);
    insertEncProfile(out, p);
  }
  return true;
}

void encodingFromV20(const COMPRESSION_PARAM& p, tagQX_CHN_ENC_INFO* out) {
  std::memset(out, 0, sizeof *out);
  out->bNoTrans = p.isNoTranslateFrame != 0;
  out->bRestartWhenResChanged = p.restartWhenResolutionChanged != 0;
  streamFromV20(p.mainStream, &out->mainstream);
  streamFromV20(p.subStream, &out->substream);
}

void recordGeneralFromV20(const RECORD_CFG_PARAM& p, tagQX_RECORD_GENERAL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bOverWrite = p.cycle != 0;
  out->iPackageTime = p.packageTime;
  out->iPostRecordTime = p.recordDelayTime;
  // The record holds only a flag, so a pre-record time of any length becomes true.
  out->bPreRecord = p.preRecordTime != 0;
}

void recordScheduleFromV20(const RECORD_PARAM& p, tagQX_RECORD_SCHEDULE_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  // Kept beside the table because it tells which hour value means "not set"; scheduleHourType
  // needs it when the schedule is written back.
  out->iInvalid = int32_t(p.invalid);
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) out->iTimeTable[d][h] = int32_t(p.timeTable[d][h]);
}

// Reduces a caller's hour value to one that has a row in kAlarmTypes. The invalid mark is tested
// first, so it wins even inside 0 to 7: value 5 with invalid 5 gives kNone. Other values keep
// their low three bits: 9 becomes 1, while 8 has none of them set and becomes kNone.
int scheduleHourType(int value, int invalid) {
  if (value == kNone || value == invalid) return kNone;
  if (value >= 0 && value <= 7) return value;
  const int bits = value & 7;
  return bits != 0 ? bits : kNone;
}

int encodeEncodingV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  tagQX_CHN_ENC_INFO r;
  // Refused before d is touched, so a wrong size or a null record leaves the device buffer as it
  // was.
  if (size != kEncRecordV10 || !recordOf(record, &r)) return -1;
  // Clears the words that streamToV10 does not write.
  std::memset(d, 0, size);
  putLE32(d, channel);
  putLE32(d + 4, r.bNoTrans ? 1 : 0);
  putLE32(d + 8, uint32_t(r.lStreamTypes));
  streamToV10(r.mainstream, 12, d);
  streamToV10(r.substream, 40, d);
  return 0;
}

// The channel is ignored: these settings are sent without one, and the first word stays zero.
int encodeRecordGeneralV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  tagQX_RECORD_GENERAL_CFG r;
  if (size != kRecordGeneralV10 || !recordOf(record, &r)) return -1;
  std::memset(d, 0, size);
  putLE32(d + 4, r.bOverWrite ? 1 : 0);
  putLE32(d + 8, uint32_t(r.iPostRecordTime));
  putLE32(d + 12, r.bPreRecord ? 1 : 0);
  putLE32(d + 16, uint32_t(r.iPackageTime));
  return 0;
}

int encodeRecordScheduleV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  auto r = std::make_unique<tagQX_RECORD_SCHEDULE_CFG>();
  if (size != kRecordScheduleV10 || !recordOf(record, r.get())) return -1;
  std::memset(d, 0, size);
  putLE32(d, channel);
  putLE32(d + 4, r->bEnable ? 1 : 0);
  // Legacy devices get the invalid mark and the raw hour values unchanged; the mapping of
  // scheduleHourType applies only to the XML form.
  putLE32(d + 8, uint32_t(r->iInvalid));
  // Same layout as recordScheduleFromV10; the second word of each hour stays zero from the
  // clearing above.
  for (int day = 0; day < 7; ++day)
    for (int h = 0; h < 24; ++h) putLE32(d + 16 + 192 * day + 8 * h, uint32_t(r->iTimeTable[day][h]));
  return 0;
}

int encodeEncodingV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  tagQX_CHN_ENC_INFO r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  // The root lives on the stack and owns what is linked below it, so each return frees the tree.
  // The payload is assigned only once all fields have been added.
  TiXmlElement body("body");
  TiXmlElement* c = qx_xml_add_versioned(&body, "Compression");
  int rc = add_uint_to_xmlnode(c, "channelId", channel, 0, 0);
  rc |= addStreamV20(c, "mainStream", r.mainstream);
  rc |= addStreamV20(c, "subStream", r.substream);
  if (rc != 0) return -1;
  *payload = printXml(body);
  log(kModule, "_QX_SetConfigContinueV20", "Func(%s) Line(%d) set compress:\n%s\n", "_QX_SetConfigContinueV20",
      __LINE__, payload->c_str());
  return 0;
}

int encodeRecordGeneralV20(const uint8_t* record, uint32_t, std::string* payload) {
  tagQX_RECORD_GENERAL_CFG r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  TiXmlElement body("body");
  TiXmlElement* c = qx_xml_add_versioned(&body, "RecordCfg");
  int rc = add_int_to_xmlnode(c, "cycle", r.bOverWrite ? 1 : 0, 0, 0);
  rc |= add_int_to_xmlnode(c, "recordDelayTime", r.iPostRecordTime, 0, 0);
  // Sent as 1 or 0, because the record has a flag and no length of time.
  rc |= add_int_to_xmlnode(c, "preRecordTime", r.bPreRecord ? 1 : 0, 0, 0);
  rc |= add_int_to_xmlnode(c, "packageTime", r.iPackageTime, 0, 0);
  if (rc != 0) return -1;
  *payload = printXml(body);
  return 0;
}

// The XML lists blocks of hours by alarm type, while the record holds one value per hour. Hours
// are therefore mapped to types first; then, for each type in use, every day is scanned for runs
// of consecutive hours.
int encodeRecordScheduleV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  auto r = std::make_unique<tagQX_RECORD_SCHEDULE_CFG>();
  if (payload == nullptr || !recordOf(record, r.get())) return -1;
  int type[7][24];
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) {
      type[d][h] = scheduleHourType(r->iTimeTable[d][h], r->iInvalid);
      // Logs values that had to be altered, such as 9 sent as 1. Hours equal to the invalid mark
      // are expected to change and are not logged.
      if (type[d][h] != r->iTimeTable[d][h] && r->iTimeTable[d][h] != r->iInvalid)
        log(kModule, __func__, "Func(%s) Line(%d) day(%d) hour(%d) value(%d) sent as %d", __func__, __LINE__, d, h,
            r->iTimeTable[d][h], type[d][h]);
    }
  TiXmlElement body("body");
  TiXmlElement* rec = qx_xml_add_versioned(&body, "Record");
  int rc = add_uint_to_xmlnode(rec, "channelId", channel, 0, 0);
  rc |= add_int_to_xmlnode(rec, "enable", r->bEnable ? 1 : 0, 0, 0);
  auto* list = new TiXmlElement("ScheduleList");
  rec->LinkEndChild(list);
  for (const AlarmType& t : kAlarmTypes) {
    // A type that no hour of the week uses gets no Schedule element. Since every hour maps to some
    // row, at least one is written.
    bool any = false;
    for (auto& day : type)
      for (int v : day) any = any || v == t.value;
    if (!any) continue;
    auto* s = new TiXmlElement("Schedule");
    list->LinkEndChild(s);
    rc |= add_text_to_xmlnode(s, "alarmType", t.text, 0, 0);
    auto* blocks = new TiXmlElement("timeBlockList");
    s->LinkEndChild(blocks);
    for (int d = 0; d < 7; ++d) {
      char weekDay[16];
      // Returning here leaks nothing: the elements created so far are already linked under body.
      if (weekday_to_text(d, weekDay, sizeof weekDay) != 0) return -1;
      int n = 0;
      for (int h = 0; h < 24; ++h) {
        const bool marked = type[d][h] == t.value;
        if (marked) ++n;
        // A run of n marked hours closes at the first unmarked hour, or at 23 since no later hour
        // would close it. Hours 8 to 10 close at h = 11 with n = 3: end is 10 and begin is 10 - 3
        // + 1 = 8. If 22 and 23 are marked, the run closes at h = 23 with end 23 and begin 22.
        if (n > 0 && (!marked || h == 23)) {
          const int end = marked ? h : h - 1;
          rc |= addTimeBlock(blocks, weekDay, end - n + 1, end);
          // Without this reset the next run would include the hours of the last one.
          n = 0;
        }
      }
    }
  }
  // Any failed field rejects the whole schedule, and the caller's payload keeps its earlier
  // content.
  if (rc != 0) return -1;
  *payload = printXml(body);
  return 0;
}

}  // namespace qx
