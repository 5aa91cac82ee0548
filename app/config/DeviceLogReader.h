// The device log file "log.log" the model has the device write into the
// cache folder: an 8-byte header that is not interpreted, then 48-byte
// little-endian records {time i32, user[32] UTF-8, main type u32, subtype
// u32, parameter u32} up to the end of the file; a shorter rest is ignored.
// A record becomes a row only when its type and parameter have texts and its
// time converts to the local calendar. The file comes from the device, so
// every record is read within its own 48 bytes.
//
// Thread use: any thread; no shared state.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

struct DeviceLogRecord {
  int32_t time = 0;  // seconds since 1970-01-01 00:00 UTC
  QString user;
  uint32_t mainType = 0, subType = 0, parameter = 0;
};

struct DeviceLogRow {
  QString user;
  QDateTime date;  // local time, whole seconds
  QString type;
  QString parameter;
};

namespace DeviceLogReader {

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kRecordSize = 48;
inline constexpr size_t kUserField = 32;

// The record in exactly kRecordSize bytes at p.
DeviceLogRecord recordAt(const uint8_t* p);
// Type text of a main type and subtype, parameter text; empty for none.
QString typeString(uint32_t mainType, uint32_t subType);
QString parameterString(uint32_t parameter);
// Every type text in table order (the type box lists "All" before them).
QStringList allTypeStrings();
// The row of a record; false when it is to be skipped.
bool rowForRecord(const DeviceLogRecord& record, DeviceLogRow* row);
// Rows of a whole file's bytes, in file order; none without a header.
std::vector<DeviceLogRow> rowsFromBytes(const uint8_t* data, size_t size);
// Rows of the file at path, read record by record; opened tells whether
// the file could be opened at all.
std::vector<DeviceLogRow> readFile(const QString& path, bool* opened = nullptr);

// The search: type "All" or an exact type text, and a date inside
// [from, to], both included.
std::vector<DeviceLogRow> search(const std::vector<DeviceLogRow>& rows, const QString& typeText, const QDateTime& from,
                                 const QDateTime& to);

}  // namespace DeviceLogReader
