/*
 * Converts pan-tilt-zoom settings and commands between the SDK's records and the device's two
 * message forms. On the way out, the encode functions listed by ptzWriteCases check a raw record
 * and fill a fixed binary layout for generation 1 or print an XML body for generation 2; presets
 * and cruises have only the XML form. On the way back, the reply cases listed by ptzReplyCases
 * check the request's command and the size of the body or parameter, convert it into a
 * configuration record and deliver that. A missing, missized or out-of-range reply ends the
 * request as failed.
 */
#include "Session/PtzCommands.h"

#include <cstring>
#include <memory>

#include <tinyxml.h>

#include "Body/KeywordTables.h"
#include "Body/PtzBodies.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/ReplyCaseHelpers.h"
#include "SurveillanceSDK.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::deliver;

constexpr const char* kModule = "Net";
constexpr size_t kPresetsMax = 128;
// A cruise reply has one item per key position, so 6 cruises of 16 positions give at most 96
// items.
constexpr size_t kCruiseItemsMax = 96;
constexpr int kCruises = 6;

void addInt(TiXmlNode* parent, const char* name, int value) { add_int_to_xmlnode(parent, name, value, 0, 0); }

// Compares the first seven characters only, so "invalid3" matches as well. Encoders leave such a
// name out of the document instead of sending it.
bool namedInvalid(const char* name) { return std::strncmp(name, "invalid", 7) == 0; }

// An empty print counts as failure, so no message goes out without a body.
int finishDocument(const TiXmlElement& body, std::string* payload) {
  *payload = printXml(body);
  return payload->empty() ? -1 : 0;
}

void logCmdSize(const char* func, int line, long size) {
  log(kModule, func, "Func(%s) Line(%d) inSize(%ld)", func, line, size);
}

// Which command codes a generation sends.
bool sentV10(uint32_t code) { return code <= 14 || code == PTZ_CMD_SCAN_START; }
// Generation 2 takes everything generation 1 does and adds the three patrol commands, the ones
// that need a patrol id.
bool sentV20(uint32_t code) {
  return sentV10(code) || code == PTZ_CMD_PATROL_START || code == PTZ_CMD_PATROL_STOP ||
         code == PTZ_CMD_PATROL_CLEAR;
}

// Reads five little-endian words by offset, so the raw record needs no particular alignment but
// must hold at least 20 bytes.
PTZ_CONTROL_PARAM controlOf(const uint8_t* record) {
  PTZ_CONTROL_PARAM p;
  p.channel = getLE32(record);
  p.command = getLE32(record + 4);
  p.speed = getLE32(record + 8);
  p.patrolId = getLE32(record + 12);
  p.reserved = getLE32(record + 16);
  return p;
}

// --- reply cases ---------------------------------------------------------

ReplyEnd replyFailed(const ReplyContext& ctx, int line) {
  log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. cmd(%d) qxCmd(%d)", "QXResponsedProc", line,
      int(ctx.header.msgId), int(ctx.request->qxCmd));
  return ReplyEnd::Failure;
}

// A reply that belongs to another command ends as success with nothing converted. For the read
// itself, the body must hold the leading message id word and the whole record behind it.
ReplyEnd ptzDecoderV10(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_PTZ_CFG) return ReplyEnd::Success;
  if (!ctx.holds(4 + kPtzDecoderRecordV10)) return replyFailed(ctx, __LINE__);
  tagQX_PTZ_DECODER r;
  ptzDecoderFromV10(ctx.body + 4, &r);
  return deliver(ctx, r);
}

ReplyEnd ptzDecoderV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_PTZ_CFG) return ReplyEnd::Success;
  const PARAM_DESC* d = ctx.param(PARAM_TYPE_SERIAL, sizeof(SERIAL_PARAM));
  if (d == nullptr) return replyFailed(ctx, __LINE__);
  SERIAL_PARAM p;
  // Copied into a local struct first, because the parameter's bytes in the message need not be
  // aligned for it.
  std::memcpy(&p, d->data, sizeof p);
  tagQX_PTZ_DECODER r;
  ptzDecoderFromV20(p, &r);
  return deliver(ctx, r);
}

// The list parameter of a reply: whole items, at most maxItems of them.
const PARAM_DESC* listParam(const ReplyContext& ctx, uint32_t typeId, size_t itemSize, size_t maxItems) {
  if (ctx.params == nullptr || ctx.paramCount <= 0) return nullptr;
  const int i = cgi_param_list_find(ctx.params, ctx.paramCount, typeId);
  if (i < 0) return nullptr;
  const PARAM_DESC* d = &ctx.params[i];
  // A partial item or too long a list is refused as a whole, before the callers allocate or copy.
  // With 128 presets allowed, a list of 129 gives null and the reply fails.
  if (d->length % itemSize != 0 || d->length / itemSize > maxItems) return nullptr;
  // An empty list is a valid answer and may come without data; null data is an error only when the
  // length says there are items.
  if (d->length > 0 && d->data == nullptr) return nullptr;
  return d;
}

ReplyEnd presetsV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_PTZ_PRESETS) return ReplyEnd::Success;
  const PARAM_DESC* d = listParam(ctx, PARAM_TYPE_PTZ_PRESET, sizeof(PTZ_PRESET_ITEM), kPresetsMax);
  if (d == nullptr) return replyFailed(ctx, __LINE__);
  const size_t n = size_t(d->length / sizeof(PTZ_PRESET_ITEM));
  // At least one element is allocated, so the pointer is non-null even for an empty list.
  auto items = std::make_unique<PTZ_PRESET_ITEM[]>(n ? n : 1);
  if (n) std::memcpy(items.get(), d->data, size_t(d->length));
  auto r = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(r.get(), 0, sizeof *r);
  // The low six bits of the handle give the channel, so a handle of 0x145 gives 5. This value
  // stands when the list is empty; otherwise the items' own channel replaces it.
  r->iChannel = int32_t(ctx.request->handle & 0x3F);
  if (ptzPresetsFromV20(items.get(), n, r.get()) != 0) return replyFailed(ctx, __LINE__);
  return deliver(ctx, *r);
}

// Works as presetsV20 does, with the channel preset from the handle for an empty list. Range
// errors inside the items surface through ptzCruisesFromV20 and fail the whole reply.
ReplyEnd cruisesV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_PTZ_CRUISES) return ReplyEnd::Success;
  const PARAM_DESC* d = listParam(ctx, PARAM_TYPE_PTZ_CRUISE, sizeof(PTZ_CRUISE_ITEM), kCruiseItemsMax);
  if (d == nullptr) return replyFailed(ctx, __LINE__);
  const size_t n = size_t(d->length / sizeof(PTZ_CRUISE_ITEM));
  auto items = std::make_unique<PTZ_CRUISE_ITEM[]>(n ? n : 1);
  if (n) std::memcpy(items.get(), d->data, size_t(d->length));
  tagQX_PTZ_CRUISE_CFG r;
  std::memset(&r, 0, sizeof r);
  r.iChannel = int32_t(ctx.request->handle & 0x3F);
  if (ptzCruisesFromV20(items.get(), n, &r) != 0) return replyFailed(ctx, __LINE__);
  return deliver(ctx, r);
}

// Each row gives the generation, the message id of the reply and its case. The same id can mean
// different things in the two generations, so both are needed to find a case.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 41, ptzDecoderV10}, {2, 35, ptzDecoderV20}, {2, 190, presetsV20}, {2, 64, cruisesV20},
};

}  // namespace

// Reads the 788-byte record: 20 bytes of settings, then three 256-byte blocks at 20, 276 and 532.
// The word at offset 0 is skipped here; encodePtzDecoderV10 writes the channel there.
void ptzDecoderFromV10(const uint8_t* d, tagQX_PTZ_DECODER* out) {
  std::memset(out, 0, sizeof *out);
  out->iBaudRate = getLE32s(d + 4);
  // The one-byte fields go through int8_t, so 0xFF arrives as -1 and not as 255.
  out->iDataBit = int8_t(d[8]);
  out->iStopBit = int8_t(d[9]);
  out->eParity = int8_t(d[10]);
  out->eFlowcontrol = int8_t(d[11]);
  // Only type 1 is kept; every other number is read as 0.
  out->eDecoderType = getLE32(d + 12) == 1 ? 1 : 0;
  out->iDecoderAddress = getLE32s(d + 16);
  out->iSupportPELCO_C = 0;
  std::memcpy(out->cPreset, d + 20, 256);
  std::memcpy(out->cCruise, d + 276, 256);
  std::memcpy(out->cTrack, d + 532, 256);
}

// The serial parameter has no source for the preset, cruise and track blocks, so they stay zero
// from the memset. Protocol 2 is kept here, unlike in the generation 1 record, because
// encodePtzDecoderV20 can send it back by number.
void ptzDecoderFromV20(const SERIAL_PARAM& p, tagQX_PTZ_DECODER* out) {
  std::memset(out, 0, sizeof *out);
  out->iDataBit = p.dataBit;
  out->iStopBit = p.stopBit;
  out->iDecoderAddress = p.address;
  out->iBaudRate = p.baudRate;
  out->eParity = p.parity;
  out->eFlowcontrol = p.flowControl;
  out->eDecoderType = (p.protocol == 1 || p.protocol == 2) ? p.protocol : 0;
  out->iSupportPELCO_C = p.decoderType;
}

int ptzPresetsFromV20(const PTZ_PRESET_ITEM* items, size_t count, tagQX_PTZ_PRESET_CFG* out) {
  if (out == nullptr || (count > 0 && items == nullptr) || count > kPresetsMax) return -1;
  // The caller has put the channel in *out beforehand; it is saved across the memset so that an
  // empty list still names its channel.
  const int32_t channel = out->iChannel;
  std::memset(out, 0, sizeof *out);
  out->iChannel = channel;
  for (size_t i = 0; i < count; ++i) {
    out->iChannel = items[i].channelId;
    // The count check above keeps iTotal at 128 or less, so the increment needs no test of its
    // own.
    tagQX_PTZ_PRESET& p = out->preset[out->iTotal++];
    p.iPtzCmd = 0;
    p.iPresetId = items[i].id;
    copyFixedText(p.name, sizeof p.name, reinterpret_cast<const uint8_t*>(items[i].name), 31);
  }
  return 0;
}

// Gathers the flat item list into cruises. Two items with patrol id 2, one for key position 0 with
// preset 5 and one for position 1 with preset 7, end in a single entry with iTotal 1 and iPresetId
// starting 5, 7, -1.
int ptzCruisesFromV20(const PTZ_CRUISE_ITEM* items, size_t count, tagQX_PTZ_CRUISE_CFG* out) {
  if (out == nullptr || (count > 0 && items == nullptr) || count > kCruiseItemsMax) return -1;
  // Built aside: a reply that fails half-way leaves the caller's table as it was.
  tagQX_PTZ_CRUISE_CFG t;
  std::memset(&t, 0, sizeof t);
  t.iChannel = out->iChannel;
  // Zero is a valid preset id, so the cleared table would read as preset 0 everywhere; -1 marks a
  // position as unused.
  for (tagQX_PTZ_CRUISE& c : t.cruise)
    for (int32_t& p : c.iPresetId) p = -1;
  for (size_t i = 0; i < count; ++i) {
    const PTZ_CRUISE_ITEM& it = items[i];
    // Refused before any entry is looked up or claimed, so patrol ids stay within 0 to 5.
    if (it.patrolId < 0 || it.patrolId >= kCruises) return -1;
    t.iChannel = it.channelId;
    tagQX_PTZ_CRUISE* entry = nullptr;
    for (int k = 0; k < t.iTotal; ++k)
      if (t.cruise[k].iValid && t.cruise[k].iPatrolId == it.patrolId) entry = &t.cruise[k];
    if (entry == nullptr) {
      // The table holds six entries, so a seventh must be refused before iTotal is used as an
      // index.
      if (t.iTotal == kCruises) {
        log(kModule, __func__, "Func(%s) Line(%d) a cruise reply names more than %d cruises", __func__, __LINE__,
            kCruises);
        return -1;
      }
      entry = &t.cruise[t.iTotal++];
    }
    if (it.enable) {
      // The key position indexes three arrays below, so its range check must come before the
      // writes. A dwell time of 0 is refused, and one bad item rejects the whole reply.
      if (it.keyPosId < 0 || it.keyPosId > 15 || it.presetId < 0 || it.presetId > 127 || it.dwellTime < 1 ||
          it.speed > 100)
        return -1;
      entry->iValid = 1;
      entry->iStarting = int32_t(it.starting);
      entry->iPatrolId = it.patrolId;
      copyFixedText(entry->name, sizeof entry->name, reinterpret_cast<const uint8_t*>(it.name), 31);
      entry->iPresetId[it.keyPosId] = it.presetId;
      entry->iTime[it.keyPosId] = it.dwellTime;
      entry->iSpeed[it.keyPosId] = it.speed;
    } else {
      // A disabled item wipes whatever earlier items put in this entry. The memset also resets the
      // positions to 0, so the -1 marks have to be set again, and the patrol id is put back to
      // name the cruise.
      std::memset(entry, 0, sizeof *entry);
      entry->iPatrolId = it.patrolId;
      for (int32_t& p : entry->iPresetId) p = -1;
    }
  }
  *out = t;
  return 0;
}

// The mirror of ptzDecoderFromV10, with the channel taken from the argument and not from the
// record. The device size must match exactly, which keeps the fixed offsets up to 788 inside the
// buffer.
int encodePtzDecoderV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  if (record == nullptr || size != kPtzDecoderRecordV10) return -1;
  tagQX_PTZ_DECODER r;
  std::memcpy(&r, record, sizeof r);
  std::memset(d, 0, size);
  putLE32(d, channel);
  putLE32(d + 4, uint32_t(r.iBaudRate));
  d[8] = uint8_t(r.iDataBit);
  d[9] = uint8_t(r.iStopBit);
  d[10] = uint8_t(r.eParity);
  d[11] = uint8_t(r.eFlowcontrol);
  putLE32(d + 12, uint32_t(r.eDecoderType));
  putLE32(d + 16, uint32_t(r.iDecoderAddress));
  std::memcpy(d + 20, r.cPreset, 256);
  std::memcpy(d + 276, r.cCruise, 256);
  std::memcpy(d + 532, r.cTrack, 256);
  return 0;
}

// Here the record's numbers are indexes to translate, whereas generation 1 sends them as they are:
// baud rate 2 becomes 4800 and stop bit 0 becomes 1. An unknown baud rate, parity or flow control
// falls back to 9600 or "none", but a data bit index outside 0 to 3 refuses the write.
int encodePtzDecoderV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  tagQX_PTZ_DECODER r;
  std::memcpy(&r, record, sizeof r);
  if (r.iDataBit < 0 || r.iDataBit > 3) return -1;
  static const int kBauds[] = {1200, 2400, 4800, 9600};
  static const char* const kParity[] = {"none", "odd", "even"};
  static const char* const kFlow[] = {"none", "hard", "xon:xoff"};
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Serial");
  addInt(e, "channelId", int(channel));
  addInt(e, "baudRate", (r.iBaudRate >= 0 && r.iBaudRate <= 3) ? kBauds[r.iBaudRate] : 9600);
  char bits[16];
  if (data_bits_to_text(r.iDataBit, bits, sizeof bits) != 0) return -1;
  add_text_to_xmlnode(e, "dataBit", bits, 0, 0);
  addInt(e, "stopBit", r.iStopBit + 1);
  add_text_to_xmlnode(e, "parity", (r.eParity == 1 || r.eParity == 2) ? kParity[r.eParity] : "none", 0, 0);
  add_text_to_xmlnode(e, "flowControl",
                      (r.eFlowcontrol == 1 || r.eFlowcontrol == 2) ? kFlow[r.eFlowcontrol] : "none", 0, 0);
  // A device that names its protocol by number gets the number back, so a
  // protocol without a name (2) is not turned into PELCO_D.
  if (r.iSupportPELCO_C || r.eDecoderType == 2)
    addInt(e, "decoderType", r.eDecoderType);
  else
    add_text_to_xmlnode(e, "controlProtocol", r.eDecoderType == 1 ? "PELCO_P" : "PELCO_D", 0, 0);
  addInt(e, "controlAddress", r.iDecoderAddress);
  return finishDocument(body, payload);
}

int encodePtzCommandV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size != kPtzCommandRecordV10) return -1;
  const PTZ_CONTROL_PARAM p = controlOf(record);
  log(kModule, __func__, "ptz cmd: %d", int(p.command));
  if (!sentV10(p.command)) {
    logCmdSize(__func__, __LINE__, long(sizeof(PTZ_CONTROL_PARAM)));
    return -1;
  }
  std::memset(d, 0, size);
  // The device wants channel, speed, command, while the record holds channel, command, speed;
  // copying the record straight over would swap the last two. The rest of the 32 bytes stays zero.
  putLE32(d, p.channel);
  putLE32(d + 4, p.speed);
  putLE32(d + 8, p.command);
  return 0;
}

int encodePtzCommandV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const PTZ_CONTROL_PARAM p = controlOf(record);
  log(kModule, __func__, "ptz cmd: %d", int(p.command));
  // Checked before the document is built, so a refused code leaves *payload as it was.
  if (!sentV20(p.command)) {
    logCmdSize(__func__, __LINE__, long(sizeof(PTZ_CONTROL_PARAM)));
    return -1;
  }
  if (p.command == PTZ_CMD_SCAN_START) log(kModule, __func__, "\tcase PTZ_CMD_SCAN_START:");
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "PtzControl");
  addInt(e, "channelId", int(p.channel));
  addInt(e, "speed", int(p.speed));
  add_text_to_xmlnode(e, "command", ptz_command_to_text(int(p.command)), 0, 0);
  // Other commands go without a patrol id, even when the record holds one.
  if (p.command == PTZ_CMD_PATROL_START || p.command == PTZ_CMD_PATROL_STOP || p.command == PTZ_CMD_PATROL_CLEAR)
    addInt(e, "patrolId", int(p.patrolId));
  return finishDocument(body, payload);
}

int encodePtzPresetsV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  auto r = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  // Copies the full record, so the caller must supply all of it even when iTotal is small.
  std::memcpy(r.get(), record, sizeof *r);
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "PtzPreset");
  addInt(e, "channelId", r->iChannel);
  // InsertEndChild links a copy and returns it, so children must be added through the returned
  // pointer; adding them to the temporary would lose them.
  TiXmlElement* list = e->InsertEndChild(TiXmlElement("presetList"))->ToElement();
  // The total comes from the caller and bounds the loop over the table, so it is clamped: -3 sends
  // an empty list, 500 sends 128 presets.
  const int total = r->iTotal < 0 ? 0 : (r->iTotal > int(kPresetsMax) ? int(kPresetsMax) : r->iTotal);
  for (int i = 0; i < total; ++i) {
    const tagQX_PTZ_PRESET& p = r->preset[i];
    // One bad id refuses the whole write, and *payload is not changed.
    if (p.iPresetId < 0 || p.iPresetId > 127) return -1;
    TiXmlElement* item = list->InsertEndChild(TiXmlElement("preset"))->ToElement();
    addInt(item, "id", p.iPresetId);
    if (p.iPtzCmd == QX_PTZ_PRESET_SET || p.iPtzCmd == QX_PTZ_PRESET_CALL || p.iPtzCmd == QX_PTZ_PRESET_CLEAR)
      add_text_to_xmlnode(item, "command", ptz_command_to_text(p.iPtzCmd), 0, 0);
    char name[32];
    copyFixedText(name, sizeof name, reinterpret_cast<const uint8_t*>(p.name), 31);
    if (!namedInvalid(name)) add_text_to_xmlnode(item, "name", name, 0, 0);
  }
  return finishDocument(body, payload);
}

// Sends only the first cruise of the record, so changing several takes one call for each.
int encodePtzCruiseV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  tagQX_PTZ_CRUISE_CFG r;
  std::memcpy(&r, record, sizeof r);
  const tagQX_PTZ_CRUISE& c = r.cruise[0];
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "PtzCruise");
  addInt(e, "channelId", r.iChannel);
  TiXmlElement* list = e->InsertEndChild(TiXmlElement("cruiseList"))->ToElement();
  TiXmlElement* cruise = list->InsertEndChild(TiXmlElement("cruise"))->ToElement();
  addInt(cruise, "patrolId", c.iPatrolId);
  // A cruise that is not valid is sent as its patrol id and enable 0, without name or positions,
  // so stale values in the record do not reach the device.
  if (!c.iValid) {
    addInt(cruise, "enable", 0);
    return finishDocument(body, payload);
  }
  addInt(cruise, "enable", 1);
  char name[32];
  copyFixedText(name, sizeof name, reinterpret_cast<const uint8_t*>(c.name), 31);
  if (!namedInvalid(name)) add_text_to_xmlnode(cruise, "name", name, 0, 0);
  TiXmlElement* keys = cruise->InsertEndChild(TiXmlElement("keyPosList"))->ToElement();
  for (int k = 0; k < 16; ++k) {
    // Positions 0 to 2 holding 5, -1 and 200 give a full entry for 0, an entry with only presetId
    // -1 for 1, and nothing for 2. The -1 is sent explicitly because leaving the position out
    // would not say that it is unused.
    if (c.iPresetId[k] < -1 || c.iPresetId[k] > 127) continue;
    TiXmlElement* kp = keys->InsertEndChild(TiXmlElement("keyPos"))->ToElement();
    addInt(kp, "keyPosId", k);
    addInt(kp, "presetId", c.iPresetId[k]);
    if (c.iPresetId[k] != -1) {
      addInt(kp, "speed", c.iSpeed[k]);
      addInt(kp, "dwellTime", c.iTime[k]);
    }
  }
  return finishDocument(body, payload);
}

// A null generation 1 encoder marks presets and cruises as having no legacy form. The table is
// static, so the returned span stays valid for the life of the program.
std::span<const ConfigWriteCase> ptzWriteCases() {
  static const ConfigWriteCase kCases[] = {
      configWriteCase(E_QX_CMD_SET_PTZ_CFG, sizeof(tagQX_PTZ_DECODER), encodePtzDecoderV10, encodePtzDecoderV20),
      configWriteCase(E_QX_CMD_PTZ_CONTROL, sizeof(PTZ_CONTROL_PARAM), encodePtzCommandV10, encodePtzCommandV20),
      configWriteCase(E_QX_CMD_SET_PTZ_PRESET, sizeof(tagQX_PTZ_PRESET_CFG), nullptr, encodePtzPresetsV20),
      configWriteCase(E_QX_CMD_SET_PTZ_CRUISE, sizeof(tagQX_PTZ_CRUISE_CFG), nullptr, encodePtzCruiseV20),
  };
  return kCases;
}

std::span<const ReplyCaseRow> ptzReplyCases() { return kReplyCases; }

}  // namespace qx
