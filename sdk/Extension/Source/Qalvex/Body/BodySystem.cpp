// System elements: version texts, general settings, video standard, daylight
// saving time, automatic reboot, factory restore, performance, boot password
// and disk format.
#include <climits>
#include <cstring>
#include <iterator>

#include "Body/BodyFields.h"
#include "Body/BodyFlatCodec.h"
#include "Body/BodyValues.h"
#include "Body/SystemBodies.h"
#include "Body/XmlChild.h"

namespace {

using body_flat::readFirstChild;
using body_flat::readFlat;
using body_flat::writeFlat;

// Uses the member's name as the XML name as well. The bounds are inclusive and apply on reading;
// the writer puts out the number as stored.
#define INT_FIELD(T, f, lo, hi) {#f, BODY_FIELD_INT, offsetof(T, f), lo, hi}
// The 0 and 1 only fill the bounds; body_read_flag is called without them and does its own check.
#define FLAG_FIELD(T, f) {#f, BODY_FIELD_FLAG, offsetof(T, f), 0, 1}

#define VERSION_TEXT(f) {#f, BODY_FIELD_PARAM_TEXT, offsetof(VERSION_INFO_PARAM, f), 0, 255}
// All entries are PARAM_TEXT members, so the table can serve the record only while each of them
// keeps that type.
const BodyField kVersionInfo[] = {
    VERSION_TEXT(name),       VERSION_TEXT(type),     VERSION_TEXT(serialNumber),
    VERSION_TEXT(buildDay),   VERSION_TEXT(hardwareVersion), VERSION_TEXT(cfgVersion),
    VERSION_TEXT(firmwareVersion), VERSION_TEXT(detail), VERSION_TEXT(IEClient),
};

using SG = SYSTEM_GENERAL_PARAM;
// Order settles shortened names: "m" goes to month, not minute, and "device" goes to deviceId, not
// deviceName. The date format is the one entry whose XML name, osdFormat, differs from its member.
// The device name's 31 characters need a char[32] member.
const BodyField kSystemGeneral[] = {
    INT_FIELD(SG, timeZone, INT_MIN, INT_MAX),
    {"osdFormat", BODY_FIELD_DATE_FORMAT, offsetof(SG, dateFormat), 0, 5},
    INT_FIELD(SG, year, 0, INT_MAX),
    INT_FIELD(SG, month, 1, 12),
    INT_FIELD(SG, day, 1, 31),
    INT_FIELD(SG, hour, 0, 23),
    INT_FIELD(SG, minute, 0, 59),
    INT_FIELD(SG, second, 0, 59),
    INT_FIELD(SG, deviceId, INT_MIN, INT_MAX),
    {"language", BODY_FIELD_LANGUAGE, offsetof(SG, language), 0, 14},
    {"deviceName", BODY_FIELD_TEXT, offsetof(SG, deviceName), 0, 31},
};

// Fields are checked one by one and start is not compared with end, so a period running over the
// new year, say from month 10 to month 3, is accepted. The shortened name "startWeek" goes to
// startWeekIndex, as that entry comes before startWeekday.
const BodyField kDst[] = {
    FLAG_FIELD(DST_PARAM, enable),
    INT_FIELD(DST_PARAM, offset, INT_MIN, INT_MAX),
    INT_FIELD(DST_PARAM, startMonth, 1, 12),
    INT_FIELD(DST_PARAM, startWeekIndex, INT_MIN, INT_MAX),
    {"startWeekday", BODY_FIELD_WEEKDAY, offsetof(DST_PARAM, startWeekday), 0, 6},
    INT_FIELD(DST_PARAM, startHour, 0, 23),
    INT_FIELD(DST_PARAM, startMinute, 0, 59),
    INT_FIELD(DST_PARAM, startSecond, 0, 59),
    INT_FIELD(DST_PARAM, endMonth, 1, 12),
    INT_FIELD(DST_PARAM, endWeekIndex, INT_MIN, INT_MAX),
    {"endWeekday", BODY_FIELD_WEEKDAY, offsetof(DST_PARAM, endWeekday), 0, 6},
    INT_FIELD(DST_PARAM, endHour, 0, 23),
    INT_FIELD(DST_PARAM, endMinute, 0, 59),
    INT_FIELD(DST_PARAM, endSecond, 0, 59),
};

// The day uses the shifted code of BODY_FIELD_REBOOT_DAY, where 0 means every day and 1 is Sunday,
// unlike the weekdays in the daylight saving table, which begin with Sunday as 0.
const BodyField kAutoReboot[] = {
    FLAG_FIELD(AUTO_REBOOT_PARAM, enable),
    {"weekDay", BODY_FIELD_REBOOT_DAY, offsetof(AUTO_REBOOT_PARAM, day), 0, 7},
    INT_FIELD(AUTO_REBOOT_PARAM, hour, 0, 23),
    INT_FIELD(AUTO_REBOOT_PARAM, minute, 0, 59),
    INT_FIELD(AUTO_REBOOT_PARAM, second, 0, 59),
};

// all stands before alarm, so a child "al" sets all; the full name "alarm" is no prefix of "all"
// and reaches its own flag.
const BodyField kRestore[] = {
    FLAG_FIELD(RESTORE_PARAM, all),     FLAG_FIELD(RESTORE_PARAM, display), FLAG_FIELD(RESTORE_PARAM, recording),
    FLAG_FIELD(RESTORE_PARAM, network), FLAG_FIELD(RESTORE_PARAM, alarm),   FLAG_FIELD(RESTORE_PARAM, device),
    FLAG_FIELD(RESTORE_PARAM, system),  FLAG_FIELD(RESTORE_PARAM, wifi),    FLAG_FIELD(RESTORE_PARAM, IPC),
};

const BodyField kPerformanceInfo[] = {
    INT_FIELD(PERFORMANCE_INFO_PARAM, cpuUseRate, 0, INT_MAX),
    INT_FIELD(PERFORMANCE_INFO_PARAM, codeRate, 0, INT_MAX),
    INT_FIELD(PERFORMANCE_INFO_PARAM, netDataRate, 0, INT_MAX),
};

// Tables with a single entry, since readFirstChild looks at fields[0] alone; an entry added to one
// of them would be written but not read.
const BodyField kPasswordOnBoot[] = {FLAG_FIELD(PASSWORD_ON_BOOT_PARAM, enable)};
const BodyField kFormatDisk[] = {INT_FIELD(FORMAT_DISK_PARAM, diskId, 0, INT_MAX)};

// Tells whether the defaults hold a usable record of this type: the length must equal the record's
// size and the data pointer must be set. A null array counts as having none.
bool hasDefault(const PARAM_DESC* defaults, uint32_t count, uint32_t typeId, size_t size) {
  if (defaults == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (defaults[i].typeId == typeId && defaults[i].length == size && defaults[i].data != nullptr) return true;
  return false;
}

}  // namespace

// Texts without a child keep their starting value, so an element with no children still yields a
// complete record.
int cgi_version_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                         PARAM_BUF* buffer) {
  return readFlat<VERSION_INFO_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_VERSION_INFO,
                                      kVersionInfo);
}

int cgi_version_info_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<VERSION_INFO_PARAM>(parent, desc, "VersionInfo", kVersionInfo);
}

// Spells out the steps of readFlat because the year has to be changed between the start record and
// the reading. With a default year of 2020, an element without a year gives 0, and one with the
// year 2024 gives 2024. Clearing it after the reading would lose the year that was sent.
int cgi_system_general_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  SYSTEM_GENERAL_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_SYSTEM_GENERAL, &r, sizeof r);
  // A year taken from defaults would later set the device clock; 0 leaves it alone.
  if (hasDefault(defaults, defaultCount, PARAM_TYPE_SYSTEM_GENERAL, sizeof r)) r.year = 0;
  if (body_read_fields(&r, kSystemGeneral, int(std::size(kSystemGeneral)), element) != 0) return -1;
  return param_buf_append(buffer, PARAM_TYPE_SYSTEM_GENERAL, &r, sizeof r, out);
}

int cgi_system_general_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<SYSTEM_GENERAL_PARAM>(parent, desc, "SystemGeneral", kSystemGeneral);
}

// Only the first child counts and it must be the norm. The word is matched against a fixed list,
// and an unknown word fails the element instead of falling back to the default.
int cgi_norm_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                 PARAM_BUF* buffer) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  const TiXmlElement* first = element->FirstChildElement();
  if (first == nullptr || !qx_name_is_prefix(first->Value(), "norm")) return -1;
  NORM_PARAM r;
  cgi_codec_start_record(defaults, defaultCount, PARAM_TYPE_NORM, &r, sizeof r);
  // The position in this list is the stored value, PAL 0 and NTSC 1, and the writer relies on the
  // same numbers; reordering the list would swap the norms.
  static const char* const kNorms[] = {"PAL", "NTSC"};
  char text[16];
  if (body_read_short_text(text, 15, first) != 0) return -1;
  const int i = body_keyword_index(text, kNorms, 2);
  if (i < 0) return -1;
  r.norm = uint32_t(i);
  return param_buf_append(buffer, PARAM_TYPE_NORM, &r, sizeof r, out);
}

// Builds the element apart from parent and links it as the last step, so a failure leaves parent
// without a partial Norm. Only 1 is written as NTSC; any other value comes out as PAL.
int cgi_norm_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  NORM_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("Norm");
  if (add_text_to_xmlnode(root.get(), "norm", r.norm == 1 ? "NTSC" : "PAL", 0, 0) != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_dst_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer) {
  return readFlat<DST_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_DST, kDst);
}

int cgi_dst_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<DST_PARAM>(parent, desc, "Dst", kDst);
}

// A child that fails its check, such as hour 24, fails the element before anything is appended to
// the buffer.
int cgi_auto_reboot_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  return readFlat<AUTO_REBOOT_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_AUTO_REBOOT,
                                     kAutoReboot);
}

int cgi_auto_reboot_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<AUTO_REBOOT_PARAM>(parent, desc, "AutoReboot", kAutoReboot);
}

// Flags that are not sent keep what the start record gave them, so defaults passed by the caller
// can select parts that the element does not mention.
int cgi_restore_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer) {
  return readFlat<RESTORE_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_RESTORE, kRestore);
}

// Writes the nine flags the reader takes back (an empty element would report
// success for a restore that selects nothing).
int cgi_restore_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<RESTORE_PARAM>(parent, desc, "Restore", kRestore);
}

int cgi_performance_info_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  return readFlat<PERFORMANCE_INFO_PARAM>(defaults, defaultCount, element, out, buffer,
                                          PARAM_TYPE_PERFORMANCE_INFO, kPerformanceInfo);
}

int cgi_performance_info_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<PERFORMANCE_INFO_PARAM>(parent, desc, "PerformanceInfo", kPerformanceInfo);
}

// Unlike the flat readers, this needs its child to be present: an empty element fails instead of
// returning the default setting.
int cgi_password_on_boot_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                             PARAM_DESC* out, PARAM_BUF* buffer) {
  return readFirstChild<PASSWORD_ON_BOOT_PARAM>(defaults, defaultCount, element, out, buffer,
                                                PARAM_TYPE_PASSWORD_ON_BOOT, kPasswordOnBoot);
}

// Writes enable as the only child, which makes it the first child that the reader insists on.
int cgi_password_on_boot_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  return writeFlat<PASSWORD_ON_BOOT_PARAM>(parent, desc, "PasswordOnBoot", kPasswordOnBoot);
}

// The disk number must be sent as the first child. An empty element fails, so a number from the
// defaults or the start record cannot become the disk to format. Negative numbers are refused,
// while 0 is a valid disk.
int cgi_format_disk_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  return readFirstChild<FORMAT_DISK_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_FORMAT_DISK,
                                           kFormatDisk);
}
