/*
 * Translates the device's system settings between its wire forms and the fixed configuration
 * records, for the legacy binary generation and the XML one. A reply enters through a row of the
 * reply table; its handler names the command, the expected form and a converter, and the converter
 * fills the caller's result record. A write goes the other way: its case pairs a command and
 * record size with one encoder per generation, which turns raw record bytes into device words or
 * an XML body. Nothing is kept between calls, and both tables stay constant once built.
 */
#include "Session/SystemCommands.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include <tinyxml.h>

#include "Body/KeywordTables.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "Session/ReplyCaseHelpers.h"
#include "Session/WriteCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::legacyGet;
using reply::paramOf;
using reply::replyFailed;
using reply::resultRecord;
using reply::xmlGet;
using write::addInt;
using write::finishDocument;
using write::fixedText;
using write::putWords;
using write::recordOf;

constexpr const char* kModule = "Net";

// --- reply cases ---------------------------------------------------------

ReplyEnd dstV10(ReplyContext& ctx) { return legacyGet<tagQX_DST>(ctx, E_QX_CMD_GET_DST, kDstReplyV10, dstFromV10); }
// The minimum length given here is what makes the converter's fixed offsets valid, as the
// converter checks nothing itself: 4 leading bytes and 11 words of 4 make 48. Raise the constant
// whenever generalFromV10 reads further.
ReplyEnd generalV10(ReplyContext& ctx) {
  return legacyGet<tagQX_SYS_GENERAL_CFG>(ctx, E_QX_CMD_GET_SYS_GENERAL_CFG, kGeneralReplyV10, generalFromV10);
}
// 276 bytes are 4 leading bytes, seven texts of 32 and a detail text of 48.
ReplyEnd versionV10(ReplyContext& ctx) {
  return legacyGet<tagQX_VERSION_INFO>(ctx, E_QX_CMD_GET_VERSION_INFO, kVersionReplyV10, versionFromV10);
}
// 24 bytes cover the last word autoRebootFromV10 reads, at offset 20.
ReplyEnd autoRebootV10(ReplyContext& ctx) {
  return legacyGet<tagQX_AUTOREBOOT_CFG>(ctx, E_QX_CMD_GET_AUTO_REBOOT_CFG, kAutoRebootReplyV10, autoRebootFromV10);
}
ReplyEnd bootPasswordV10(ReplyContext& ctx) {
  return legacyGet<tagQX_BootPWDState>(ctx, E_QX_CMD_GET_BOOT_PWD_STATE, kBootPasswordReplyV10, bootPasswordFromV10);
}

// The XML handlers differ from the legacy ones in naming a parameter type and its struct instead
// of a byte length. The type constant and the struct must describe the same parameter.
ReplyEnd dstV20(ReplyContext& ctx) {
  return xmlGet<tagQX_DST, DST_PARAM>(ctx, E_QX_CMD_GET_DST, PARAM_TYPE_DST, dstFromV20);
}
ReplyEnd versionV20(ReplyContext& ctx) {
  return xmlGet<tagQX_VERSION_INFO, VERSION_INFO_PARAM>(ctx, E_QX_CMD_GET_VERSION_INFO, PARAM_TYPE_VERSION_INFO,
                                                        versionFromV20);
}
ReplyEnd autoRebootV20(ReplyContext& ctx) {
  return xmlGet<tagQX_AUTOREBOOT_CFG, AUTO_REBOOT_PARAM>(ctx, E_QX_CMD_GET_AUTO_REBOOT_CFG, PARAM_TYPE_AUTO_REBOOT,
                                                         autoRebootFromV20);
}
ReplyEnd bootPasswordV20(ReplyContext& ctx) {
  return xmlGet<tagQX_BootPWDState, PASSWORD_ON_BOOT_PARAM>(ctx, E_QX_CMD_GET_BOOT_PWD_STATE,
                                                            PARAM_TYPE_PASSWORD_ON_BOOT, bootPasswordFromV20);
}

// Written out by hand because this record is filled from two parameters of one reply, while xmlGet
// is given a single one.
ReplyEnd generalV20(ReplyContext& ctx) {
  // A request for another command counts as success and its result is not touched.
  if (ctx.request->qxCmd != E_QX_CMD_GET_SYS_GENERAL_CFG) return ReplyEnd::Success;
  auto* out = resultRecord<tagQX_SYS_GENERAL_CFG>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  SYSTEM_GENERAL_PARAM p;
  NORM_PARAM norm;
  // Both parameters are required. With only one of them the reply fails, and the result record
  // keeps what it held.
  if (!paramOf(ctx, PARAM_TYPE_SYSTEM_GENERAL, &p) || !paramOf(ctx, PARAM_TYPE_NORM, &norm))
    return replyFailed(ctx, __LINE__);
  // Built in a local and copied in one go, so the caller's record changes only after everything
  // has been found.
  tagQX_SYS_GENERAL_CFG r;
  generalFromV20(p, norm, &r);
  std::memcpy(static_cast<void*>(out), &r, sizeof r);
  return ReplyEnd::Success;
}

// The first column is the protocol generation, the second the number the reply is matched by. One
// setting has different numbers in the two generations, 119 and 106 for daylight saving, so a row
// must not be copied across with only its handler changed.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 119, dstV10}, {1, 117, generalV10}, {1, 93, versionV10}, {1, 114, autoRebootV10}, {1, 132, bootPasswordV10},
    {2, 106, dstV20}, {2, 104, generalV20}, {2, 80, versionV20}, {2, 101, autoRebootV20}, {2, 118, bootPasswordV20},
};

// The weekday word of 0 (Sunday) to 6; false outside.
bool weekdayText(int32_t day, char (&text)[16]) {
  // The range is tested before the lookup. The array is taken by reference so that sizeof yields
  // 16 and not the size of a pointer.
  return day >= 0 && day <= 6 && weekday_to_text(day, text, sizeof text) == 0;
}

}  // namespace

// --- device forms -> records --------------------------------------------------

void dstFromV10(const uint8_t* b, tagQX_DST* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = getLE32(b + 4) != 0;
  out->iOffset = getLE32s(b + 8);
  // Relies on the record holding twelve adjacent 32-bit fields from iStartMonth on, in device
  // order. The word at offset 12 is skipped; the last field is read at 16 + 4 * 11 = 60 and ends
  // at 64, the checked minimum.
  int32_t* fields = &out->iStartMonth;
  for (int i = 0; i < 12; ++i) fields[i] = getLE32s(b + 16 + 4 * size_t(i));
}

void generalFromV10(const uint8_t* b, tagQX_SYS_GENERAL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // Eleven adjacent 32-bit fields, read from offset 4 to 48. Reordering the record's fields would
  // silently shift the values.
  int32_t* fields = &out->eTS;
  for (int i = 0; i < 11; ++i) fields[i] = getLE32s(b + 4 + 4 * size_t(i));
}

void versionFromV10(const uint8_t* b, tagQX_VERSION_INFO* out) {
  std::memset(out, 0, sizeof *out);
  // The order is the device's, with the configuration version before the firmware version: index 5
  // is read at 4 + 160 = 164, index 6 at 196. The detail text follows at 228 and is 48 bytes long,
  // so it is copied apart from the loop.
  char* texts[] = {out->cName,   out->cType,        out->cSerialNo, out->cBuildDay,
                   out->cHardwareVer, out->cCfgVer, out->cFirmwareVer};
  for (size_t i = 0; i < 7; ++i) copyFixedText(texts[i], 32, b + 4 + 32 * i, 32);
  copyFixedText(out->cDetail, sizeof out->cDetail, b + 4 + 32 * 7, 48);
}

void autoRebootFromV10(const uint8_t* b, tagQX_AUTOREBOOT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = getLE32(b + 4) != 0;
  // The day is taken as it comes, without a range check; encodeAutoRebootV20 describes its values.
  out->eDay = getLE32s(b + 8);
  out->iHour = getLE32s(b + 12);
  out->iMin = getLE32s(b + 16);
  out->iSecond = getLE32s(b + 20);
}

// The device's byte is a flag: any value but 0 reads as set, so the record's
// bool never holds another value than 0 or 1.
void bootPasswordFromV10(const uint8_t* b, tagQX_BootPWDState* out) { out->bPwdState = b[4] != 0; }

void dstFromV20(const DST_PARAM& p, tagQX_DST* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  out->iOffset = p.offset;
  // Listed in the order of the record's fields, because the twelve values are copied as one block
  // over iStartMonth and what follows it. An entry out of place would land in the wrong field.
  const int32_t from[12] = {p.startMonth, p.startWeekIndex, p.startWeekday, p.startHour, p.startMinute,
                            p.startSecond, p.endMonth,      p.endWeekIndex, p.endWeekday, p.endHour,
                            p.endMinute,  p.endSecond};
  std::memcpy(&out->iStartMonth, from, sizeof from);
}

void generalFromV20(const SYSTEM_GENERAL_PARAM& p, const NORM_PARAM& norm, tagQX_SYS_GENERAL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  // The video standard comes from the separate norm parameter; all other fields come from the
  // general one.
  out->eTS = int32_t(norm.norm);
  out->iTimeZone = p.timeZone;
  out->eDateFormat = p.dateFormat;
  out->iYear = p.year;
  out->iMonth = p.month;
  out->iDay = p.day;
  out->iHour = p.hour;
  out->iMin = p.minute;
  out->iSecond = p.second;
  out->iDeviceId = p.deviceId;
  out->iLanguage = p.language;
  copyFixedText(out->cDeviceName, sizeof out->cDeviceName, reinterpret_cast<const uint8_t*>(p.deviceName),
                sizeof p.deviceName);
}

void versionFromV20(const VERSION_INFO_PARAM& p, tagQX_VERSION_INFO* out) {
  std::memset(out, 0, sizeof *out);
  // The two arrays are paired by index, so an entry added to or moved in one needs the same change
  // in the other.
  const PARAM_TEXT* from[] = {&p.name,       &p.type,            &p.serialNumber, &p.buildDay,
                              &p.hardwareVersion, &p.cfgVersion, &p.firmwareVersion, &p.detail};
  char* to[] = {out->cName,   out->cType,        out->cSerialNo, out->cBuildDay,
                out->cHardwareVer, out->cCfgVer, out->cFirmwareVer, out->cDetail};
  for (size_t i = 0; i < 8; ++i)
    copyFixedText(to[i], 32, reinterpret_cast<const uint8_t*>(from[i]->text), sizeof from[i]->text);
  // Must follow the copy, as it edits the record's text in place. The legacy reader does not join
  // lines.
  joinFirmwareLines(out->cFirmwareVer, sizeof out->cFirmwareVer);
}

void autoRebootFromV20(const AUTO_REBOOT_PARAM& p, tagQX_AUTOREBOOT_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  out->eDay = p.day;
  out->iHour = p.hour;
  out->iMin = p.minute;
  out->iSecond = p.second;
}

void bootPasswordFromV20(const PASSWORD_ON_BOOT_PARAM& p, tagQX_BootPWDState* out) { out->bPwdState = p.enable != 0; }

void joinFirmwareLines(char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  // Looks at no more than size - 1 characters, so a text without a terminator is not read past its
  // buffer.
  const size_t n = strnlen(text, size - 1);
  // A line feed in the last position is not an inner one and stays: "abc\n" has n = 4 and i stops
  // at 2. "V1.0\nB2" has n = 7, matches at i = 4 and becomes "V1.0B2".
  for (size_t i = 0; i + 1 < n; ++i) {
    if (text[i] != '\n') continue;
    std::string joined = std::string(text, i) + std::string(text + i + 1, n - i - 1);
    // The 30-character limit applies only to a joined text; one without an inner line feed keeps
    // its length. The second limit matters for buffers under 31 bytes and leaves room for the
    // terminator.
    if (joined.size() > 30) joined.resize(30);
    if (joined.size() > size - 1) joined.resize(size - 1);
    std::memcpy(text, joined.data(), joined.size());
    text[joined.size()] = '\0';
    // Only the first line feed is removed; later ones remain in the text.
    return;
  }
}

// --- records -> device forms ----------------------------------------------------

int encodeDstV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  // 60 bytes are three leading words and twelve date fields.
  if (record == nullptr || size < 60) return -1;
  const tagQX_DST r = recordOf<tagQX_DST>(record, {0});
  // The written form lacks the reply's 4 leading bytes, so each value sits 4 lower than in
  // dstFromV10. The zero fills the word which that reader skips.
  putWords(device, {r.bEnable ? 1 : 0, r.iOffset, 0});
  const int32_t* fields = &r.iStartMonth;
  for (int i = 0; i < 12; ++i) putLE32(device + 12 + 4 * size_t(i), uint32_t(fields[i]));
  return 0;
}

int encodeGeneralV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  // Eleven words of 4 bytes. The values go out unchecked, unlike in encodeGeneralV20, which must
  // turn some of them into words.
  if (record == nullptr || size < 44) return -1;
  const tagQX_SYS_GENERAL_CFG r = recordOf<tagQX_SYS_GENERAL_CFG>(record, {});
  const int32_t* fields = &r.eTS;
  for (int i = 0; i < 11; ++i) putLE32(device + 4 * size_t(i), uint32_t(fields[i]));
  return 0;
}

int encodeAutoRebootV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (record == nullptr || size < 20) return -1;
  const tagQX_AUTOREBOOT_CFG r = recordOf<tagQX_AUTOREBOOT_CFG>(record, {0});
  putWords(device, {r.bEnable ? 1 : 0, r.eDay, r.iHour, r.iMin, r.iSecond});
  return 0;
}

int encodeBootPasswordV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (record == nullptr || size < 4) return -1;
  // One record byte becomes a 32-bit word. It is compared as a raw byte, so any value but 0 is
  // sent as 1.
  putLE32(device, record[0] != 0 ? 1 : 0);
  return 0;
}

int encodeRestoreV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (record == nullptr || size < 32) return -1;
  // Each one-byte flag widens to a word: record byte 3 fills device bytes 12 to 15. Eight flags
  // therefore need 32 bytes.
  for (size_t i = 0; i < 8; ++i) putLE32(device + 4 * i, record[i] != 0 ? 1 : 0);
  return 0;
}

int encodeOnlineUpdateV10(const uint8_t* record, uint32_t, uint8_t* device, size_t size) {
  if (record == nullptr || size < 4) return -1;
  // The bytes go out in the record's order. encodeOnlineUpdateV20 reads the same four as a
  // little-endian number, so 01 00 00 00 means 1 in both generations.
  std::memcpy(device, record, 4);
  return 0;
}

int encodeDstV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_DST r = recordOf<tagQX_DST>(record, {0});
  char startDay[16], endDay[16];
  // Weekdays travel as words, so both must convert before the document is begun. A day outside 0
  // to 6 refuses the whole write, even when daylight saving is being switched off, and leaves the
  // payload untouched.
  if (!weekdayText(r.iStartWeekday, startDay) || !weekdayText(r.iEndWeekday, endDay)) {
    log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Dst");
  addInt(e, "enable", r.bEnable ? 1 : 0);
  addInt(e, "offset", r.iOffset);
  addInt(e, "startMonth", r.iStartMonth);
  addInt(e, "startWeekIndex", r.iStartIndex);
  add_text_to_xmlnode(e, "startWeekday", startDay, 0, 0);
  addInt(e, "startHour", r.iStartHour);
  addInt(e, "startMinute", r.iStartMinute);
  addInt(e, "startSecond", r.iStartSecond);
  addInt(e, "endMonth", r.iEndMonth);
  addInt(e, "endWeekIndex", r.iEndIndex);
  add_text_to_xmlnode(e, "endWeekday", endDay, 0, 0);
  addInt(e, "endHour", r.iEndHour);
  addInt(e, "endMinute", r.iEndMinute);
  addInt(e, "endSecond", r.iEndSecond);
  return finishDocument(body, payload);
}

int encodeGeneralV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_SYS_GENERAL_CFG r = recordOf<tagQX_SYS_GENERAL_CFG>(record, {});
  char dateFormat[32], language[32];
  // The date format must be 0 to 5. For the language only negative values are stopped here; the
  // upper end is decided by the lookup's return value.
  if (r.eDateFormat < 0 || r.eDateFormat > 5 || date_format_to_text(r.eDateFormat, dateFormat, sizeof dateFormat) != 0 ||
      r.iLanguage < 0 || language_to_text(r.iLanguage, language, sizeof language) != 0) {
    log(kModule, __func__, "Func(%s) Line(%d)", __func__, __LINE__);
    return -1;
  }
  // Needed because the norm text below is a two-way choice: without this test any unknown value
  // would be sent as PAL.
  if (r.eTS != QX_NORM_PAL && r.eTS != QX_NORM_NTSC) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "SystemGeneral");
  addInt(e, "timeZone", r.iTimeZone);
  add_text_to_xmlnode(e, "osdFormat", dateFormat, 0, 0);
  addInt(e, "year", r.iYear);
  // A year of 0 is still sent, but without month, day or time.
  if (r.iYear != 0) {
    addInt(e, "month", r.iMonth);
    addInt(e, "day", r.iDay);
    addInt(e, "hour", r.iHour);
    addInt(e, "minute", r.iMin);
    addInt(e, "second", r.iSecond);
  }
  add_text_to_xmlnode(e, "language", language, 0, 0);
  add_text_to_xmlnode(e, "deviceName", fixedText(r.cDeviceName, sizeof r.cDeviceName).c_str(), 0, 0);
  // The video standard gets its own element beside SystemGeneral, mirroring the two parameters
  // generalV20 reads.
  TiXmlElement* norm = qx_xml_add_versioned(&body, "Norm");
  add_text_to_xmlnode(norm, "norm", r.eTS == QX_NORM_NTSC ? "NTSC" : "PAL", 0, 0);
  return finishDocument(body, payload);
}

int encodeAutoRebootV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_AUTOREBOOT_CFG r = recordOf<tagQX_AUTOREBOOT_CFG>(record, {0});
  // Day 0 means every day and keeps this preset text, as the weekday lookup is then skipped. Days
  // 1 to 7 are Sunday to Saturday, one above the lookup's 0 to 6, so 7 is looked up as 6 and 8 is
  // refused.
  char day[16] = "everyday";
  if (r.eDay < 0 || r.eDay > 7 || (r.eDay > 0 && !weekdayText(r.eDay - 1, day))) {
    log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "AutoReboot");
  addInt(e, "enable", r.bEnable ? 1 : 0);
  add_text_to_xmlnode(e, "weekDay", day, 0, 0);
  addInt(e, "hour", r.iHour);
  addInt(e, "minute", r.iMin);
  addInt(e, "second", r.iSecond);
  return finishDocument(body, payload);
}

int encodeBootPasswordV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement body("body");
  addInt(qx_xml_add_versioned(&body, "PasswordOnBoot"), "enable", record[0] != 0 ? 1 : 0);
  return finishDocument(body, payload);
}

int encodeRestoreV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_RESTORE_CFG r = recordOf<tagQX_RESTORE_CFG>(record, {0, 1, 2, 3, 4, 5, 6, 7});
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Restore");
  // All eight flags together collapse into the single "all" element. Otherwise only the set ones
  // are named, and with none set the Restore element stays without children. A new flag belongs in
  // both this test and the list below.
  if (r.bDisplay && r.bRecording && r.bNetwork && r.bAlarm && r.bDevice && r.bSystem && r.bIPC && r.bWifi) {
    addInt(e, "all", 1);
  } else {
    const std::pair<const char*, bool> children[] = {{"alarm", r.bAlarm},     {"device", r.bDevice},
                                                     {"display", r.bDisplay}, {"IPC", r.bIPC},
                                                     {"network", r.bNetwork}, {"recording", r.bRecording},
                                                     {"system", r.bSystem},   {"wifi", r.bWifi}};
    for (const auto& [name, set] : children)
      if (set) addInt(e, name, 1);
  }
  return finishDocument(body, payload);
}

int encodeOnlineUpdateV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  TiXmlElement body("body");
  // Reads four bytes without a length check, so the record must be at least that long.
  addInt(qx_xml_add_versioned(&body, "OnlineUpdate"), "needUpdate", getLE32s(record));
  return finishDocument(body, payload);
}

std::span<const ConfigWriteCase> systemWriteCases() {
  // Built once, at the first call, and kept for the life of the program, which keeps the returned
  // span valid. The array's count must follow when a case is added.
  static const std::array<ConfigWriteCase, 7> kCases = [] {
    // The reboot carries no settings, so it has no encoders, accepts input of any length and is
    // marked to go out without a body in the XML generation.
    ConfigWriteCase reboot;
    reboot.qxCmd = E_QX_CMD_REBOOT;
    reboot.inSize = kConfigAnyLength;
    reboot.v20WithoutBody = true;
    return std::array<ConfigWriteCase, 7>{
        configWriteCase(E_QX_CMD_SET_DST, sizeof(tagQX_DST), encodeDstV10, encodeDstV20),
        configWriteCase(E_QX_CMD_SET_SYS_GENERAL_CFG, sizeof(tagQX_SYS_GENERAL_CFG), encodeGeneralV10,
                        encodeGeneralV20),
        configWriteCase(E_QX_CMD_SET_AUTO_REBOOT_CFG, sizeof(tagQX_AUTOREBOOT_CFG), encodeAutoRebootV10,
                        encodeAutoRebootV20),
        configWriteCase(E_QX_CMD_SET_BOOT_PWD_STATE, sizeof(tagQX_BootPWDState), encodeBootPasswordV10,
                        encodeBootPasswordV20),
        configWriteCase(E_QX_CMD_FACTORY_DEFAULT, sizeof(tagQX_RESTORE_CFG), encodeRestoreV10, encodeRestoreV20),
        configWriteCase(E_QX_CMD_ONLINE_UPDATE, sizeof(tagQX_ONLINE_UPDATE), encodeOnlineUpdateV10,
                        encodeOnlineUpdateV20),
        reboot,
    };
  }();
  return kCases;
}

std::span<const ReplyCaseRow> systemReplyCases() { return kReplyCases; }

}  // namespace qx
