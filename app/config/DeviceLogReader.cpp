/*
 * Turns the bytes of a device log into rows of text and local time, and filters such rows.
 * rowsFromBytes takes the bytes from memory and readFile from disk; both skip the header and pass
 * each full record through recordAt and rowForRecord, dropping those that have no row. The text
 * tables are the only link between the numbers in a record and what is displayed. search compares
 * against the same texts, so a type is matched by its wording and not by its numbers.
 */
#include "DeviceLogReader.h"

#include <QFile>
#include <QStringList>
#include <array>
#include <cstring>
#include <ctime>

namespace {

// Builds the number byte by byte, so neither the byte order of this computer nor the alignment of
// p matters. The bytes 2C 01 00 00 give 44 + 256 = 300.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The position in a table is the subtype number of the file, so inserting or reordering texts
// would relabel existing records.
const char* const kSystemTypes[] = {
    "Startup",          "Shutdown",          "Reboot",           "Login",       "Logout",
    "Local Settings",   "Remote CFG",        "Update",           "Start Manual Rec.",
    "Stop Manual Rec.", "Start Schedule Rec.", "Stop Schedule Rec.", "Control PTZ", "Manual Alarm",
    "Format HDD",       "Playback",          "Export CFG",       "Import CFG",  "Backup",
    "Add HDD",          "Del HDD",           "Set HDD",          "Default Settings", "Clear Log"};
const char* const kExceptionTypes[] = {"Illegal Visit",   "HDD Full",         "HDD Error", "IP Conflict",
                                       "Net Disconected", "Record Exception", "Codec",     "Vpass"};
const char* const kAlarmTypes[] = {"Video Loss", "Alarm Input", "Alarm Output", "Motion Detect", "Blind"};
const char* const kInfoTypes[] = {"HDD Information", "Version"};
const char* const kParameters[] = {"N/A", "System", "Output", "Input", "Record", "Playback", "Alarm", "PTZ"};

struct TypeTable {
  const char* const* texts;
  size_t count;
};
// The index here is the main type: 0 system, 1 exception, 2 alarm, 3 information.
constexpr std::array<TypeTable, 4> kTypes = {{{kSystemTypes, std::size(kSystemTypes)},
                                              {kExceptionTypes, std::size(kExceptionTypes)},
                                              {kAlarmTypes, std::size(kAlarmTypes)},
                                              {kInfoTypes, std::size(kInfoTypes)}}};

}  // namespace

namespace DeviceLogReader {

// The time takes bytes 0 to 3, the user 4 to 35 and the three numbers start at 36, 40 and 44,
// which ends at 48. The caller must provide all of them, as no length is passed.
DeviceLogRecord recordAt(const uint8_t* p) {
  DeviceLogRecord r;
  r.time = int32_t(le32(p));
  // The device does not promise a NUL inside the field.
  const char* user = reinterpret_cast<const char*>(p + 4);
  r.user = QString::fromUtf8(user, qsizetype(strnlen(user, kUserField)));
  r.mainType = le32(p + 36);
  r.subType = le32(p + 40);
  r.parameter = le32(p + 44);
  return r;
}

QString typeString(uint32_t mainType, uint32_t subType) {
  // The main type is tested first because it indexes kTypes in the second test. Main type 3 with
  // subtype 1 gives "Version"; subtype 2 is past that table and gives an empty text.
  if (mainType >= kTypes.size() || subType >= kTypes[mainType].count) return {};
  return QString::fromLatin1(kTypes[mainType].texts[subType]);
}

QString parameterString(uint32_t parameter) {
  if (parameter >= std::size(kParameters)) return {};
  return QString::fromLatin1(kParameters[parameter]);
}

QStringList allTypeStrings() {
  QStringList all;
  for (const TypeTable& t : kTypes)
    for (size_t i = 0; i < t.count; ++i) all << QString::fromLatin1(t.texts[i]);
  return all;
}

bool rowForRecord(const DeviceLogRecord& record, DeviceLogRow* row) {
  const QString type = typeString(record.mainType, record.subType);
  const QString parameter = parameterString(record.parameter);
  if (type.isEmpty() || parameter.isEmpty()) return false;
  const time_t t = time_t(record.time);
  struct tm local {};
  // localtime_r fills the caller's struct and not a shared buffer, which lets several threads
  // convert at once.
  if (localtime_r(&t, &local) == nullptr) return false;
  // struct tm counts years from 1900 and months from 0.
  const QDate day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const QTime clock(local.tm_hour, local.tm_min, local.tm_sec);
  const QDateTime date(day, clock, Qt::LocalTime);
  if (!day.isValid() || !clock.isValid() || !date.isValid()) return false;
  // Reached only after every check, so row is untouched when the result is false.
  row->user = record.user;
  row->date = date;
  row->type = type;
  row->parameter = parameter;
  return true;
}

std::vector<DeviceLogRow> rowsFromBytes(const uint8_t* data, size_t size) {
  std::vector<DeviceLogRow> rows;
  if (data == nullptr || size < kHeaderSize) return rows;
  // The header check above keeps size - at from wrapping below zero, and at advances only over a
  // full record. With 108 bytes, at is 8, 56 and then 104, where 4 bytes remain and the loop ends
  // after two records.
  for (size_t at = kHeaderSize; size - at >= kRecordSize; at += kRecordSize) {
    DeviceLogRow row;
    if (rowForRecord(recordAt(data + at), &row)) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DeviceLogRow> readFile(const QString& path, bool* opened) {
  std::vector<DeviceLogRow> rows;
  QFile file(path);
  const bool ok = file.open(QIODevice::ReadOnly);
  // Lets the caller tell a file that cannot be opened from one without usable records, as both
  // return no rows.
  if (opened) *opened = ok;
  if (!ok) return rows;
  uint8_t header[kHeaderSize];
  if (file.read(reinterpret_cast<char*>(header), kHeaderSize) != qint64(kHeaderSize)) return rows;
  uint8_t record[kRecordSize];
  // A short read, whether from the end of the file or an error, ends the loop; rows read so far
  // are kept.
  while (file.read(reinterpret_cast<char*>(record), kRecordSize) == qint64(kRecordSize)) {
    DeviceLogRow row;
    if (rowForRecord(recordAt(record), &row)) rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DeviceLogRow> search(const std::vector<DeviceLogRow>& rows, const QString& typeText, const QDateTime& from,
                                 const QDateTime& to) {
  std::vector<DeviceLogRow> found;
  const bool anyType = typeText == QLatin1String("All");
  for (const DeviceLogRow& r : rows) {
    if (!anyType && r.type != typeText) continue;
    if (r.date < from || r.date > to) continue;
    found.push_back(r);
  }
  return found;
}

}  // namespace DeviceLogReader
