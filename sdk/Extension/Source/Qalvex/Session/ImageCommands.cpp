/*
 * Translates image and display settings between configuration records and two device formats:
 * little-endian records with fixed offsets for generation 1, XML bodies for generation 2. A reply
 * handler checks the length or fetches the parsed parameters, has a converter fill a record, and
 * stores that as the request's result through deliver. Writes run the other way, through the
 * encoders in the write table. The legacy overlay, mask and picture-value sets take two steps: the
 * device's current record is fetched and kept, then the encoder patches it, so that settings
 * outside the caller's record survive.
 */
#include "Session/ImageCommands.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Body/ImageBodies.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/AlarmCommands.h"
#include "Session/ReplyCaseHelpers.h"
#include "Session/ResolutionTable.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::paramOf;

constexpr const char* kModule = "Net";
// A legacy body starts with this many bytes before the record, so length checks add it and record
// pointers skip it.
constexpr size_t kMsgWord = 4;

// Callers pass their own __LINE__, so the log names the check that failed and not this helper. It
// hands back Failure so that a handler can log and leave in one statement.
ReplyEnd replyFailed(int line) {
  log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed.", "QXResponsedProc", line);
  return ReplyEnd::Failure;
}

// Makes the converted record the request's whole result, replacing what was there. T has to be
// plain data, because its bytes are copied as they are; without room for them the reply fails.
template <typename T>
ReplyEnd deliver(ReplyContext& ctx, const T& record) {
  uint8_t* room = replaceResult(ctx.request, sizeof record);
  if (room == nullptr) return replyFailed(__LINE__);
  std::memcpy(room, &record, sizeof record);
  return ReplyEnd::Success;
}

// Copies the caller's bytes into a typed record, so the source needs no alignment. Only null is
// caught here: the bytes must be at least sizeof *out long, which is the size each entry of the
// write table states.
template <typename T>
bool recordOf(const uint8_t* bytes, T* out) {
  if (bytes == nullptr) return false;
  std::memcpy(out, bytes, sizeof *out);
  return true;
}

// The first step's answer of a two-step set: the device's record goes after
// the caller's, exactly as the device sent it.
ReplyEnd keepDeviceRecord(ReplyContext& ctx, size_t size) {
  // The message word counts towards the length: a channel record of 8732 bytes needs a body of at
  // least 8736.
  if (!ctx.holds(kMsgWord + size)) return replyFailed(__LINE__);
  // Appending, not replacing, matters here: the second step needs the caller's record and the
  // device's record together.
  uint8_t* room = appendResult(ctx.request, size);
  if (room == nullptr) return ReplyEnd::Failure;
  std::memcpy(room, ctx.body + kMsgWord, size);
  return ReplyEnd::Success;
}

// --- legacy image-processing record ----------------------------------------

enum class Width : uint8_t { Bool, I32, I64 };
// One row of the advanced section: the byte offset in the legacy record, the offset in
// tagQX_ISP_CFG, and the type stored there. In the legacy record each of these words is 32 bits
// wide. A wrong width would leave part of a field unset or overwrite its neighbour.
struct IspWord {
  uint16_t legacy;
  uint16_t field;
  Width width;
};
#define ISP(at, f, w) {at, offsetof(tagQX_ISP_CFG, f), Width::w}
// Every advanced word after the marker; the basic words are handled apart.
constexpr IspWord kIspAdvanced[] = {
    ISP(28, eAntiflick, I32),          ISP(32, eExpType, I32),
    ISP(36, gainCtl.lDefMin, I64),     ISP(40, gainCtl.lDefMax, I64),
    ISP(44, gainCtl.lCurMin, I64),     ISP(48, gainCtl.lCurMax, I64),
    ISP(52, shutterCtl.lDefMin, I64),  ISP(56, shutterCtl.lDefMax, I64),
    ISP(60, shutterCtl.lCurMin, I64),  ISP(64, shutterCtl.lCurMax, I64),
    ISP(68, eShutterAjust, I32),       ISP(72, eScencMode, I32),
    ISP(76, redGain.lMin, I64),        ISP(80, redGain.lMax, I64),
    ISP(84, redGain.lCur, I64),        ISP(88, blueGain.lMin, I64),
    ISP(92, blueGain.lMax, I64),       ISP(96, blueGain.lCur, I64),
    ISP(100, eDayNightMode, I32),      ISP(104, eIRCut, I32),
    ISP(108, lExposureRes, I64),       ISP(112, lExposureLevel, I64),
    ISP(116, lExposureCur, I64),       ISP(120, eBLCType, I32),
    ISP(124, DRCTarget.lMin, I64),     ISP(128, DRCTarget.lMax, I64),
    ISP(132, DRCTarget.lCur, I64),     ISP(136, BLCTarget.lMin, I64),
    ISP(140, BLCTarget.lMax, I64),     ISP(144, BLCTarget.lCur, I64),
    ISP(148, bMirror, Bool),           ISP(152, bFlip, Bool),
    ISP(160, lGainAjust, I64),         ISP(164, lAutoIrisState, I64),
    ISP(168, AutoirisValue.lMin, I64), ISP(172, AutoirisValue.lMax, I64),
    ISP(176, AutoirisValue.lCur, I64), ISP(180, lFocusAutoiris, I64),
    ISP(184, lSupportAutoiris, I64),   ISP(188, eNR3D, I32),
    ISP(192, lSupportNR3D, I64),
};
#undef ISP

// Reads the word as signed and widens it to the field's type: FF FF FF FF becomes -1 in an I32 or
// I64 field and true in a Bool field. memcpy writes through the byte offset without aliasing
// trouble.
void ispWordIn(const uint8_t* d, const IspWord& w, tagQX_ISP_CFG* r) {
  uint8_t* f = reinterpret_cast<uint8_t*>(r) + w.field;
  const int32_t v = getLE32s(d + w.legacy);
  if (w.width == Width::Bool) {
    const bool b = v != 0;
    std::memcpy(f, &b, 1);
  } else if (w.width == Width::I32) {
    std::memcpy(f, &v, 4);
  } else {
    const int64_t wide = v;
    std::memcpy(f, &wide, 8);
  }
}

// The inverse of ispWordIn. An I64 field keeps its low 32 bits, so -1 goes out as FF FF FF FF and
// reads back as -1; a Bool is normalised to 0 or 1.
void ispWordOut(const tagQX_ISP_CFG& r, const IspWord& w, uint8_t* d) {
  const uint8_t* f = reinterpret_cast<const uint8_t*>(&r) + w.field;
  uint32_t v = 0;
  if (w.width == Width::Bool) {
    bool b;
    std::memcpy(&b, f, 1);
    v = b ? 1 : 0;
  } else if (w.width == Width::I32) {
    int32_t i;
    std::memcpy(&i, f, 4);
    v = uint32_t(i);
  } else {
    int64_t i;
    std::memcpy(&i, f, 8);
    v = uint32_t(i);
  }
  putLE32(d + w.legacy, v);
}

// Stands in for a scene list the device did not send: four modes, numbered 0 to 3.
void defaultSceneList(tagQX_ISP_CFG* r) {
  r->lSizeOfScencModes = 4;
  for (int i = 0; i < 4; ++i) r->scencModeList[i] = i;
}

// --- replies -------------------------------------------------------------------

ReplyEnd ispV10(ReplyContext& ctx) {
  // One legacy message serves several commands, so the request's command decides what becomes of
  // the record.
  const uint32_t cmd = ctx.request->qxCmd;
  // The legacy picture-value set patches the image-processing record, not the channel record, so
  // its first step is answered here. encodeVideoColorV10 expects exactly this size.
  if (cmd == E_QX_CMD_SET_VIDEO_INPUT) return keepDeviceRecord(ctx, kIspRecordV10);
  // The legacy devices answer the factory-values read with their current
  // values; handing those out as factory values would mislead.
  if (cmd == E_QX_CMD_GET_DEFAULT_ISP_CFG) {
    log(kModule, "QXResponsedProc", "Func(%s) Line(%d) qxCmd(%d) factory values not available.", "QXResponsedProc",
        __LINE__, int(cmd));
    return ReplyEnd::Failure;
  }
  // The length is tested before the converter runs, since ispFromV10 reads fixed offsets without
  // checks: 4 + 308 = 312 bytes are needed.
  if (cmd != E_QX_CMD_GET_ISP_CFG || !ctx.holds(kMsgWord + kIspRecordV10)) return replyFailed(__LINE__);
  auto r = std::make_unique<tagQX_ISP_CFG>();
  ispFromV10(ctx.body + kMsgWord, r.get());
  return deliver(ctx, *r);
}

// Needs 4 + 1260 = 1264 bytes, because outputFromV10 reads up to the audio word at offset 1256.
ReplyEnd outputV10(ReplyContext& ctx) {
  if (!ctx.holds(kMsgWord + kOutputRecordV10)) return replyFailed(__LINE__);
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  outputFromV10(ctx.body + kMsgWord, r.get());
  return deliver(ctx, *r);
}

// Both overlays must be in the reply. If either the channel name or the date and time is missing,
// the request fails and no half-filled record is delivered.
ReplyEnd osdV20(ReplyContext& ctx) {
  OSD_CHANNEL_NAME_PARAM name;
  OSD_DATETIME_PARAM date;
  if (!paramOf(ctx, PARAM_TYPE_OSD_CHANNEL_NAME, &name) || !paramOf(ctx, PARAM_TYPE_OSD_DATETIME, &date))
    return replyFailed(__LINE__);
  tagQX_OSD_CFG r;
  osdFromV20(name, date, &r);
  return deliver(ctx, r);
}

// Message 26 answers the picture values and the image-processing read.
ReplyEnd videoInputV20(ReplyContext& ctx) {
  VIDEO_INPUT_PARAM basic;
  if (!paramOf(ctx, PARAM_TYPE_VIDEO_INPUT, &basic)) return replyFailed(__LINE__);
  // The command, not the message number, selects the result type: a small colour record for the
  // picture values, the full record for both image-processing reads.
  const uint32_t cmd = ctx.request->qxCmd;
  if (cmd == E_QX_CMD_GET_VIDEO_INPUT) {
    // The casts keep the low eight bits: 128 stays 128, while 300 would come out as 44.
    tagQX_VIDEO_COLOR c{uint8_t(basic.bright), uint8_t(basic.contrast), uint8_t(basic.saturation),
                        uint8_t(basic.hue)};
    return deliver(ctx, c);
  }
  if (cmd != E_QX_CMD_GET_ISP_CFG && cmd != E_QX_CMD_GET_DEFAULT_ISP_CFG) return replyFailed(__LINE__);
  INPUT_ADVANCE_CFG_PARAM adv;
  // A reply without the advanced part is valid. The converter then gets null and fills in the
  // basic values alone.
  const bool haveAdvanced = paramOf(ctx, PARAM_TYPE_INPUT_ADVANCE_CFG, &adv);
  auto r = std::make_unique<tagQX_ISP_CFG>();
  ispFromV20(basic, haveAdvanced ? &adv : nullptr, r.get());
  return deliver(ctx, *r);
}

ReplyEnd shelterV20(ReplyContext& ctx) {
  SHELTER_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_SHELTER, &p)) return replyFailed(__LINE__);
  tagQX_COVER_CFG r;
  coverFromV20(p, &r);
  return deliver(ctx, r);
}

ReplyEnd outputV20(ReplyContext& ctx) {
  auto p = std::make_unique<DISPLAY_OUTPUT_PARAM>();
  if (!paramOf(ctx, PARAM_TYPE_DISPLAY_OUTPUT, p.get())) return replyFailed(__LINE__);
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  outputFromV20(*p, r.get());
  return deliver(ctx, *r);
}

ReplyEnd cameraV20(ReplyContext& ctx) {
  CAMERA_CFG_PARAM p;
  if (!paramOf(ctx, PARAM_TYPE_CAMERA_CFG, &p)) return replyFailed(__LINE__);
  // Modes 0, 1 and 2 pass through; a larger number is reported as 1, so 2 stays 2 and 7 becomes 1.
  tagQX_CAMERA_CFG r{p.cameraMode <= 2 ? int32_t(p.cameraMode) : 1};
  return deliver(ctx, r);
}

// Rows are protocol generation, message number and handler. Number 26 occurs in both generations
// with different body formats, so the number alone does not identify a handler. The legacy message
// 54 is missing because its cases are bound per command in bindImageChannelRecordCases.
const EncodingReplyCase kReplyCases[] = {
    {1, 26, ispV10},         {1, 104, outputV10},     {2, 44, osdV20},  {2, 26, videoInputV20},
    {2, 132, videoInputV20}, {2, 52, shelterV20},     {2, 91, outputV20}, {2, 206, cameraV20},
};

// Each row ties a set command to its caller record size, its legacy encoder and its XML encoder.
// The size must match the type the encoders copy out. The camera mode has no legacy form, hence
// the null.
const ConfigWriteCase kWriteCases[] = {
    configWriteCase(E_QX_CMD_SET_OSD_CFG, sizeof(tagQX_OSD_CFG), encodeOsdV10, encodeOsdV20),
    configWriteCase(E_QX_CMD_SET_VIDEO_INPUT, sizeof(tagQX_VIDEO_COLOR), encodeVideoColorV10, encodeVideoColorV20),
    configWriteCase(E_QX_CMD_SET_SHELTER, sizeof(tagQX_COVER_CFG), encodeCoverV10, encodeCoverV20),
    configWriteCase(E_QX_CMD_SET_ISP_CFG, sizeof(tagQX_ISP_CFG), encodeIspV10, encodeIspV20),
    configWriteCase(E_QX_CMD_SET_OUTPUT_CFG, sizeof(tagQX_OUTPUT_CFG), encodeOutputV10, encodeOutputV20),
    configWriteCase(E_QX_CMD_SET_CAMERA_CFG, sizeof(tagQX_CAMERA_CFG), nullptr, encodeCameraV20),
};

std::string printBody(const TiXmlElement& body) { return printXml(body); }

}  // namespace

// Both spans view constant arrays with static storage, so callers may keep them.
std::span<const ConfigWriteCase> imageWriteCases() { return kWriteCases; }
std::span<const EncodingReplyCase> imageReplyCases() { return kReplyCases; }

// The picture-value get is bound but its set is not: that set fetches the image-processing record,
// which ispV10 keeps.
void bindImageChannelRecordCases() {
  for (uint32_t cmd : {E_QX_CMD_GET_OSD_CFG, E_QX_CMD_SET_OSD_CFG, E_QX_CMD_GET_VIDEO_INPUT, E_QX_CMD_GET_SHELTER,
                       E_QX_CMD_SET_SHELTER})
    bindChannelRecordCaseV10(cmd, imageChannelRecordV10);
}

ReplyEnd imageChannelRecordV10(ReplyContext& ctx) {
  const uint32_t cmd = ctx.request->qxCmd;
  // The two sets store the raw record and leave before the conversion; keepDeviceRecord does its
  // own length check.
  if (cmd == E_QX_CMD_SET_OSD_CFG || cmd == E_QX_CMD_SET_SHELTER) return keepDeviceRecord(ctx, kChannelRecordBytesV10);
  if (!ctx.holds(kMsgWord + kChannelRecordBytesV10)) return replyFailed(__LINE__);
  // The converters take a bare pointer and check no length, so they rely on the test above.
  const uint8_t* record = ctx.body + kMsgWord;
  switch (cmd) {
    case E_QX_CMD_GET_OSD_CFG: {
      tagQX_OSD_CFG r;
      osdFromV10(record, &r);
      return deliver(ctx, r);
    }
    case E_QX_CMD_GET_VIDEO_INPUT: {
      tagQX_VIDEO_COLOR r;
      videoColorFromV10(record, &r);
      return deliver(ctx, r);
    }
    case E_QX_CMD_GET_SHELTER: {
      tagQX_COVER_CFG r;
      coverFromV10(record, &r);
      return deliver(ctx, r);
    }
    default:
      return replyFailed(__LINE__);
  }
}

// The record is cleared first and at most 31 name bytes are copied, the same limit the overlay
// encoders apply.
void osdFromV10(const uint8_t* d, tagQX_OSD_CFG* out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->byChannelName, d + 4, 31);
  out->channelName = {getLE32(d + 44) != 0, getLE32s(d + 48), getLE32s(d + 52)};
  out->time = {getLE32(d + 8712) != 0, getLE32s(d + 8716), getLE32s(d + 8720)};
  // The byte at 8729 is the character height: 16 gives size 0, and another value, such as the 32
  // that encodeOsdV10 writes, gives size 1.
  out->eSize = d[8729] != 16 ? 1 : 0;
  out->elanguage = int8_t(d[8730]);
}

// In the channel record these are four single bytes. The set writes the same values as 32-bit
// words into the image-processing record instead.
void videoColorFromV10(const uint8_t* d, tagQX_VIDEO_COLOR* out) { *out = {d[40], d[41], d[42], d[43]}; }

void coverFromV10(const uint8_t* d, tagQX_COVER_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = getLE32(d + 8644) != 0;
  for (int i = 0; i < 4; ++i) {
    // An area takes 16 bytes, so area 3 starts at 8648 + 48 = 8696 and ends at 8712, where the
    // time overlay's words begin.
    const uint8_t* a = d + 8648 + 16 * i;
    out->area[i] = {getLE32s(a), getLE32s(a + 4), getLE32s(a + 8), getLE32s(a + 12)};
  }
}

void ispFromV10(const uint8_t* d, tagQX_ISP_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->lChannel = getLE32s(d);
  out->lBright = getLE32s(d + 4);
  out->lContrast = getLE32s(d + 8);
  out->lSaturation = getLE32s(d + 12);
  out->lHue = getLE32s(d + 16);
  out->lSharpen = getLE32s(d + 24);
  // This word lies between table entries 152 and 160 but is valid without the advanced section, so
  // it is read here and left out of the table.
  out->lDefault = getLE32s(d + 156);
  // The advanced words are copied whatever the marker says; bSupportAdvanced tells the caller
  // whether they mean anything.
  for (const IspWord& w : kIspAdvanced) ispWordIn(d, w, out);
  defaultSceneList(out);
  const uint32_t marker = getLE32(d + 20);
  out->bSupportAdvanced = marker == kIspAdvancedMarker || marker == kIspAdvancedSwitchesMarker;
  // Only the second marker vouches for the two support switches. This must follow the table loop,
  // which has just filled both fields from offsets 184 and 192.
  if (marker != kIspAdvancedSwitchesMarker) {
    out->lSupportAutoiris = 0;
    out->lSupportNR3D = 0;
  }
}

void outputFromV10(const uint8_t* d, tagQX_OUTPUT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // The counts are the device's: bounded by the lists they describe.
  const uint32_t count = std::min<uint32_t>(getLE32(d), 32);
  out->reso.lValidNum = count;
  out->reso.cur.reso = getLE32s(d + 4);
  // An entry is 36 bytes, a 4-byte code and a name of which 31 bytes are taken. Entry 31 starts at
  // 8 + 1116 = 1124 and ends at 1160, where the transparency range begins.
  for (uint32_t i = 0; i < count; ++i) {
    out->reso.list[i].reso = getLE32s(d + 8 + 36 * i);
    std::memcpy(out->reso.list[i].cName, d + 12 + 36 * i, 31);
  }
  out->trans = {getLE32s(d + 1160), getLE32s(d + 1164), getLE32s(d + 1168)};
  out->mouseSense = {getLE32s(d + 1172), getLE32s(d + 1176), getLE32s(d + 1180)};
  // The list has 16 words from 1192 up to 1256, so a reported count of 20 is cut to 16 and the
  // audio word is not read as a dwell time.
  const uint32_t dwells = std::min<uint32_t>(getLE32(d + 1184), 16);
  out->dwell.lValidNum = dwells;
  out->dwell.lCurrentIndex = getLE32s(d + 1188);
  for (uint32_t k = 0; k < dwells; ++k) out->dwell.lList[k] = getLE32s(d + 1192 + 4 * k);
  // The device stores a mute flag, the record an audio flag: 0 on the wire means sound is on.
  out->bAudio = getLE32(d + 1256) == 0;
}

void osdFromV20(const OSD_CHANNEL_NAME_PARAM& name, const OSD_DATETIME_PARAM& date, tagQX_OSD_CFG* out) {
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->byChannelName, name.name, 31);
  out->channelName = {name.enable != 0, name.topLeftX, name.topLeftY};
  out->time = {date.enable != 0, date.topLeftX, date.topLeftY};
  out->eSize = date.height != 16 ? 1 : 0;
  out->elanguage = int32_t(date.language);
}

void coverFromV20(const SHELTER_PARAM& p, tagQX_COVER_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  // The parameter list is read up to eight entries, though the record has four areas.
  const uint32_t count = std::min<uint32_t>(p.count, 8);
  for (uint32_t i = 0; i < count; ++i) {
    const SHELTER_AREA_PARAM& a = p.area[i];
    // Areas go by their id, not by their place in the list: a first entry with id 2 fills area[2].
    // Ids from 4 up are dropped, and areas the device does not list stay zero.
    if (a.id < 4) out->area[a.id] = {a.topLeftX, a.topLeftY, a.width, a.height};
  }
}

void ispFromV20(const VIDEO_INPUT_PARAM& b, const INPUT_ADVANCE_CFG_PARAM* a, tagQX_ISP_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->lChannel = b.channelId;
  out->lBright = b.bright;
  out->lContrast = b.contrast;
  out->lSaturation = b.saturation;
  out->lHue = b.hue;
  out->lSharpen = b.sharpen;
  // Without usable advanced data the record keeps bSupportAdvanced false and an empty scene list.
  // encodeIspV20 then sends the basic values only.
  if (a == nullptr || a->digitalChannel == 0) return;
  out->bSupportAdvanced = true;
  // Parameters are unsigned but carry signed values: 0xFFFFFFFF has to become -1, not 4294967295,
  // so it passes through int32_t before widening.
  auto s = [](uint32_t v) { return int64_t(int32_t(v)); };
  out->eAntiflick = int32_t(a->powerLineFrequency);
  out->eExpType = int32_t(a->exposureMode);
  out->gainCtl = {s(a->gain.defMin), s(a->gain.defMax), s(a->gain.curMin), s(a->gain.curMax)};
  out->shutterCtl = {s(a->shutter.defMin), s(a->shutter.defMax), s(a->shutter.curMin), s(a->shutter.curMax)};
  out->eShutterAjust = int32_t(a->shutterLevel);
  out->eScencMode = int32_t(a->sceneMode);
  out->redGain = {s(a->redGain.min), s(a->redGain.max), s(a->redGain.cur)};
  out->blueGain = {s(a->blueGain.min), s(a->blueGain.max), s(a->blueGain.cur)};
  out->eDayNightMode = int32_t(a->dayNightMode);
  out->eIRCut = int32_t(a->ircutMode);
  out->lExposureRes = s(a->exposureRes);
  out->lExposureLevel = s(a->threshold);
  out->lExposureCur = s(a->exposureCur);
  out->eBLCType = int32_t(a->blcMode);
  out->DRCTarget = {s(a->dynamicRange.min), s(a->dynamicRange.max), s(a->dynamicRange.cur)};
  out->BLCTarget = {s(a->backlight.min), s(a->backlight.max), s(a->backlight.cur)};
  out->bMirror = a->mirror != 0;
  out->bFlip = a->flip != 0;
  out->lGainAjust = s(a->gainLevel);
  out->lAutoIrisState = s(a->irisState);
  out->AutoirisValue = {s(a->autoIris.min), s(a->autoIris.max), s(a->autoIris.cur)};
  out->lFocusAutoiris = a->focusAutoiris;
  out->lSupportAutoiris = s(a->irisEnable);
  out->eNR3D = int32_t(a->nr3dLevel);
  out->lSupportNR3D = s(a->nr3dEnable);
  // A count of 0 means the device named no modes, so the default four are offered. Otherwise up to
  // eight are taken: a count of 10 yields 8.
  if (a->sceneModeCount == 0) {
    defaultSceneList(out);
  } else {
    const uint32_t n = std::min<uint32_t>(a->sceneModeCount, 8);
    out->lSizeOfScencModes = n;
    for (uint32_t i = 0; i < n; ++i) out->scencModeList[i] = int32_t(a->sceneModeList[i]);
  }
  out->lIspVersion = a->sceneListFlag;
}

void outputFromV20(const DISPLAY_OUTPUT_PARAM& p, tagQX_OUTPUT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bAudio = p.mute == 0;
  const uint32_t dwells = std::min<uint32_t>(p.dwell.count, 16);
  out->dwell.lValidNum = p.dwell.count;
  out->dwell.lCurrentIndex = p.dwell.current;
  for (uint32_t k = 0; k < dwells; ++k) out->dwell.lList[k] = p.dwell.dwell[k];
  out->mouseSense = {p.mouseSense.max, p.mouseSense.min, p.mouseSense.current};
  out->trans = {p.transparency.max, p.transparency.min, p.transparency.current};
  out->reso.lValidNum = p.resolutions.count;
  // Fills one resolution from its size. The code starts at 0, so that value remains if the lookup
  // sets nothing. List entries also get a name such as 1920*1080, which snprintf cuts to the
  // field; the current resolution gets none.
  auto fill = [](const RESOLUTION_PARAM& r, taQX_RESOLUTION* o, bool named) {
    o->width = r.width;
    o->height = r.height;
    uint32_t code = 0;
    QXWidthHeightToReso(r.width, r.height, &code);
    o->reso = int32_t(code);
    if (named) std::snprintf(o->cName, sizeof o->cName, "%d*%d", r.width, r.height);
  };
  fill(p.resolutions.current, &out->reso.cur, false);
  const uint32_t n = std::min<uint32_t>(p.resolutions.count, 32);
  for (uint32_t i = 0; i < n; ++i) fill(p.resolutions.list[i], &out->reso.list[i], true);
}

// Patches the device's own channel record in place. Nothing may clear the buffer here, because it
// also holds the picture values at 40 and the masks from 8644, which must go back unchanged.
int encodeOsdV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  tagQX_OSD_CFG r;
  if (size != kChannelRecordBytesV10 || !recordOf(record, &r)) return -1;
  putLE32(d, channel);
  // When settings are copied to another channel, that channel keeps the name already in its
  // record.
  if (!r.isCopyTo) {
    // All 32 bytes are cleared before at most 31 are copied, so a shorter name leaves no tail of
    // the old one and a terminator remains.
    std::memset(d + 4, 0, 32);
    std::memcpy(d + 4, r.byChannelName, strnlen(r.byChannelName, 31));
  }
  putLE32(d + 44, r.channelName.bShow ? 1 : 0);
  putLE32(d + 48, uint32_t(r.channelName.iX));
  putLE32(d + 52, uint32_t(r.channelName.iY));
  putLE32(d + 8712, r.time.bShow ? 1 : 0);
  putLE32(d + 8716, uint32_t(r.time.iX));
  putLE32(d + 8720, uint32_t(r.time.iY));
  // Width and height of a character go together: size 0 is 8 by 16, other sizes are 16 by 32.
  // osdFromV10 looks at the height alone.
  d[8728] = r.eSize == 0 ? 8 : 16;
  d[8729] = r.eSize == 0 ? 16 : 32;
  d[8730] = uint8_t(r.elanguage);
  return 0;
}

// Works on the image-processing record fetched in the first step and changes four words. The
// channel argument is not needed, since word 0 stays as the device sent it.
int encodeVideoColorV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  tagQX_VIDEO_COLOR r;
  if (size != kIspRecordV10 || !recordOf(record, &r)) return -1;
  putLE32(d + 4, r.bright);
  putLE32(d + 8, r.contrast);
  putLE32(d + 12, r.saturation);
  putLE32(d + 16, r.hue);
  return 0;
}

// Touches the enable word and the four areas only, at the offsets coverFromV10 reads; the rest of
// the fetched channel record is kept.
int encodeCoverV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  tagQX_COVER_CFG r;
  if (size != kChannelRecordBytesV10 || !recordOf(record, &r)) return -1;
  putLE32(d + 8644, r.bEnable ? 1 : 0);
  for (int i = 0; i < 4; ++i) {
    uint8_t* a = d + 8648 + 16 * i;
    putLE32(a, uint32_t(r.area[i].iX));
    putLE32(a + 4, uint32_t(r.area[i].iY));
    putLE32(a + 8, uint32_t(r.area[i].iWidth));
    putLE32(a + 12, uint32_t(r.area[i].iHeight));
  }
  return 0;
}

int encodeIspV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  auto r = std::make_unique<tagQX_ISP_CFG>();
  if (size != kIspRecordV10 || !recordOf(record, r.get())) return -1;
  // Unlike the patching encoders, this one builds the record from nothing, so what it does not set
  // goes out as zero.
  std::memset(d, 0, size);
  putLE32(d, channel);
  putLE32(d + 4, uint32_t(r->lBright));
  putLE32(d + 8, uint32_t(r->lContrast));
  putLE32(d + 12, uint32_t(r->lSaturation));
  putLE32(d + 16, uint32_t(r->lHue));
  putLE32(d + 156, uint32_t(r->lDefault));
  // Without advanced support the marker word stays 0 and the sharpness is not sent, as it belongs
  // to the section the marker announces.
  if (!r->bSupportAdvanced) return 0;
  putLE32(d + 20, kIspAdvancedMarker);
  putLE32(d + 24, uint32_t(r->lSharpen));
  for (const IspWord& w : kIspAdvanced) ispWordOut(*r, w, d);
  return 0;
}

int encodeOutputV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  if (size != kOutputRecordV10 || !recordOf(record, r.get())) return -1;
  std::memset(d, 0, size);
  putLE32(d, uint32_t(r->reso.lValidNum));
  putLE32(d + 4, uint32_t(r->reso.cur.reso));
  // The loop bound is limited to the 32 entries that exist: -1 gives no entries, 50 gives 32.
  const int64_t n = std::clamp<int64_t>(r->reso.lValidNum, 0, 32);
  for (int64_t i = 0; i < n; ++i) {
    putLE32(d + 8 + 36 * i, uint32_t(r->reso.list[i].reso));
    // The device's own names go back with their codes.
    std::memcpy(d + 12 + 36 * i, r->reso.list[i].cName, strnlen(r->reso.list[i].cName, 31));
  }
  putLE32(d + 1160, uint32_t(r->trans.lMax));
  putLE32(d + 1164, uint32_t(r->trans.lMin));
  putLE32(d + 1168, uint32_t(r->trans.lCur));
  putLE32(d + 1172, uint32_t(r->mouseSense.lMax));
  putLE32(d + 1176, uint32_t(r->mouseSense.lMin));
  putLE32(d + 1180, uint32_t(r->mouseSense.lCur));
  putLE32(d + 1184, uint32_t(r->dwell.lValidNum));
  putLE32(d + 1188, uint32_t(r->dwell.lCurrentIndex));
  // The 16 words are written whatever the valid count is, filling the space up to the mute word at
  // 1256.
  for (int k = 0; k < 16; ++k) putLE32(d + 1192 + 4 * k, uint32_t(r->dwell.lList[k]));
  putLE32(d + 1256, r->bAudio ? 0 : 1);
  return 0;
}

int encodeOsdV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  tagQX_OSD_CFG r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  TiXmlElement body("body");
  TiXmlElement* n = qx_xml_add_versioned(&body, "OsdChannelName");
  // Results are gathered with OR, so one test at the end covers the whole body; on failure the
  // caller's payload is left untouched.
  int rc = add_uint_to_xmlnode(n, "channelId", channel, 0, 0);
  if (!r.isCopyTo) {
    // The zeroed buffer is longer than the 31 bytes copied at most, so the text is terminated even
    // if the record's name is not.
    char name[33] = {};
    std::memcpy(name, r.byChannelName, strnlen(r.byChannelName, 31));
    rc |= add_text_to_xmlnode(n, "name", name, 0, 0);
  }
  rc |= add_int_to_xmlnode(n, "enable", r.channelName.bShow ? 1 : 0, 0, 0);
  rc |= add_int_to_xmlnode(n, "topLeftX", r.channelName.iX, 0, 0);
  rc |= add_int_to_xmlnode(n, "topLeftY", r.channelName.iY, 0, 0);
  TiXmlElement* t = qx_xml_add_versioned(&body, "OsdDatetime");
  rc |= add_uint_to_xmlnode(t, "channelId", channel, 0, 0);
  rc |= add_int_to_xmlnode(t, "enable", r.time.bShow ? 1 : 0, 0, 0);
  rc |= add_int_to_xmlnode(t, "topLeftX", r.time.iX, 0, 0);
  rc |= add_int_to_xmlnode(t, "topLeftY", r.time.iY, 0, 0);
  // The language travels as a word: 0 is Chinese, any other value English.
  rc |= add_text_to_xmlnode(t, "language", r.elanguage != 0 ? "English" : "Chinese", 0, 0);
  if (rc != 0) return -1;
  *payload = printBody(body);
  return 0;
}

int encodeVideoColorV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  tagQX_VIDEO_COLOR r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  TiXmlElement body("body");
  TiXmlElement* v = qx_xml_add_versioned(&body, "VideoInput");
  int rc = add_uint_to_xmlnode(v, "channelId", channel, 0, 0);
  rc |= add_uint_to_xmlnode(v, "bright", r.bright, 0, 0);
  rc |= add_uint_to_xmlnode(v, "contrast", r.contrast, 0, 0);
  rc |= add_uint_to_xmlnode(v, "saturation", r.saturation, 0, 0);
  rc |= add_uint_to_xmlnode(v, "hue", r.hue, 0, 0);
  if (rc != 0) return -1;
  *payload = printBody(body);
  return 0;
}

int encodeCoverV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  tagQX_COVER_CFG r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  TiXmlElement body("body");
  TiXmlElement* s = qx_xml_add_versioned(&body, "Shelter");
  int rc = add_uint_to_xmlnode(s, "channelId", channel, 0, 0);
  rc |= add_int_to_xmlnode(s, "enable", r.bEnable ? 1 : 0, 0, 0);
  auto* list = new TiXmlElement("ShelterList");
  // LinkEndChild hands the node to its parent, which deletes it with the body, so the early
  // returns need no cleanup.
  s->LinkEndChild(list);
  // Four items go out even when unused, numbered 0 to 3, so a mask the caller removed is switched
  // off explicitly and does not just go missing from the list.
  for (int i = 0; i < 4; ++i) {
    auto* item = new TiXmlElement("Shelter");
    list->LinkEndChild(item);
    const tagQX_COVER_AREA& a = r.area[i];
    rc |= add_int_to_xmlnode(item, "id", i, 0, 0);
    // An area without width or height counts as unused: 100 by 0 is sent as disabled, with no
    // coordinates.
    const bool used = a.iWidth != 0 && a.iHeight != 0;
    rc |= add_int_to_xmlnode(item, "enable", used ? 1 : 0, 0, 0);
    if (used) {
      rc |= add_int_to_xmlnode(item, "topLeftX", a.iX, 0, 0);
      rc |= add_int_to_xmlnode(item, "topLeftY", a.iY, 0, 0);
      rc |= add_int_to_xmlnode(item, "width", a.iWidth, 0, 0);
      rc |= add_int_to_xmlnode(item, "height", a.iHeight, 0, 0);
    }
  }
  if (rc != 0) return -1;
  *payload = printBody(body);
  return 0;
}

int encodeIspV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  auto r = std::make_unique<tagQX_ISP_CFG>();
  if (payload == nullptr || !recordOf(record, r.get())) return -1;
  TiXmlElement body("body");
  VIDEO_INPUT_PARAM v{channel, uint32_t(r->lBright), uint32_t(r->lContrast), uint32_t(r->lSaturation),
                      uint32_t(r->lHue), uint32_t(r->lSharpen)};
  // The descriptor only points at the local v, which must therefore live until the writer returns.
  // Failure here ends the encoding, whereas a refused advanced part is merely logged.
  if (cgi_video_input_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_VIDEO_INPUT, sizeof v, reinterpret_cast<uint8_t*>(&v)}) != 0)
    return -1;
  if (r->bSupportAdvanced) {
    // Starts zeroed, so fields not assigned below, such as the scene mode count, stay 0.
    INPUT_ADVANCE_CFG_PARAM a{};
    auto u = [](int64_t x) { return uint32_t(x); };
    a.channelId = channel;
    // ispFromV20 takes 0 here as a sign that no advanced data exists, so the advanced part is
    // marked with 1.
    a.digitalChannel = 1;
    a.powerLineFrequency = u(r->eAntiflick);
    a.exposureMode = u(r->eExpType);
    a.gain = {u(r->gainCtl.lDefMin), u(r->gainCtl.lDefMax), u(r->gainCtl.lCurMin), u(r->gainCtl.lCurMax)};
    a.shutter = {u(r->shutterCtl.lDefMin), u(r->shutterCtl.lDefMax), u(r->shutterCtl.lCurMin),
                 u(r->shutterCtl.lCurMax)};
    a.shutterLevel = u(r->eShutterAjust);
    a.sceneMode = u(r->eScencMode);
    a.redGain = {u(r->redGain.lMin), u(r->redGain.lMax), u(r->redGain.lCur)};
    a.blueGain = {u(r->blueGain.lMin), u(r->blueGain.lMax), u(r->blueGain.lCur)};
    a.dayNightMode = u(r->eDayNightMode);
    a.ircutMode = u(r->eIRCut);
    a.exposureRes = u(r->lExposureRes);
    a.threshold = u(r->lExposureLevel);
    a.exposureCur = u(r->lExposureCur);
    a.blcMode = u(r->eBLCType);
    a.dynamicRange = {u(r->DRCTarget.lMin), u(r->DRCTarget.lMax), u(r->DRCTarget.lCur)};
    a.backlight = {u(r->BLCTarget.lMin), u(r->BLCTarget.lMax), u(r->BLCTarget.lCur)};
    a.mirror = r->bMirror ? 1 : 0;
    a.flip = r->bFlip ? 1 : 0;
    a.gainLevel = u(r->lGainAjust);
    a.irisState = u(r->lAutoIrisState);
    a.autoIris = {u(r->AutoirisValue.lMin), u(r->AutoirisValue.lMax), u(r->AutoirisValue.lCur)};
    a.focusAutoiris = int32_t(r->lFocusAutoiris);
    a.irisEnable = u(r->lSupportAutoiris);
    a.nr3dLevel = u(r->eNR3D);
    a.nr3dEnable = u(r->lSupportNR3D);
    // A record the writer refuses goes out with its basic values alone.
    if (cgi_input_advance_cfg_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_INPUT_ADVANCE_CFG, sizeof a,
                                                       reinterpret_cast<uint8_t*>(&a)}) != 0)
      QX_LOG_FAIL(kModule);
  }
  *payload = printBody(body);
  return 0;
}

int encodeOutputV20(const uint8_t* record, uint32_t, std::string* payload) {
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  if (payload == nullptr || !recordOf(record, r.get())) return -1;
  TiXmlElement body("body");
  TiXmlElement* o = qx_xml_add_versioned(&body, "DisplayOutput");
  auto* table = new TiXmlElement("resolutionTable");
  o->LinkEndChild(table);
  auto* cur = new TiXmlElement("currentResolution");
  table->LinkEndChild(cur);
  // This generation identifies a resolution by width and height; the record's code and name are
  // not sent.
  int rc = add_int_to_xmlnode(cur, "width", r->reso.cur.width, 0, 0);
  rc |= add_int_to_xmlnode(cur, "height", r->reso.cur.height, 0, 0);
  auto* list = new TiXmlElement("resolutionList");
  table->LinkEndChild(list);
  const int64_t n = std::clamp<int64_t>(r->reso.lValidNum, 0, 32);
  for (int64_t i = 0; i < n; ++i) {
    auto* res = new TiXmlElement("resolution");
    list->LinkEndChild(res);
    rc |= add_int_to_xmlnode(res, "width", r->reso.list[i].width, 0, 0);
    rc |= add_int_to_xmlnode(res, "height", r->reso.list[i].height, 0, 0);
  }
  // Captures rc by reference, so a failed write inside a range still reaches the common test
  // below.
  auto range = [&rc, o](const char* name, int64_t max, int64_t min, int64_t current) {
    auto* e = new TiXmlElement(name);
    o->LinkEndChild(e);
    rc |= add_int_to_xmlnode(e, "max", int(max), 0, 0);
    rc |= add_int_to_xmlnode(e, "min", int(min), 0, 0);
    rc |= add_int_to_xmlnode(e, "current", int(current), 0, 0);
  };
  range("transparency", r->trans.lMax, r->trans.lMin, r->trans.lCur);
  range("mousesense", r->mouseSense.lMax, r->mouseSense.lMin, r->mouseSense.lCur);
  rc |= add_int_to_xmlnode(o, "mute", r->bAudio ? 0 : 1, 0, 0);
  if (rc != 0) return -1;
  *payload = printBody(body);
  return 0;
}

int encodeCameraV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  tagQX_CAMERA_CFG r;
  if (payload == nullptr || !recordOf(record, &r)) return -1;
  TiXmlElement body("body");
  CAMERA_CFG_PARAM p{channel, uint32_t(r.eCameraMode)};
  // The body is printed only after the writer has accepted the parameter, so a refusal leaves the
  // payload as it was.
  if (cgi_camera_cfg_s2x(&body, 0, PARAM_DESC{PARAM_TYPE_CAMERA_CFG, sizeof p, reinterpret_cast<uint8_t*>(&p)}) != 0)
    return -1;
  *payload = printBody(body);
  return 0;
}

}  // namespace qx
