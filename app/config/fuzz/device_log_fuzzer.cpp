// The device log reader over any bytes, as a whole buffer and through the
// file path the page uses; both ways must give the same rows.
#include <QTemporaryFile>
#include <cstdint>
#include <cstdlib>

#include "DeviceLogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto rows = DeviceLogReader::rowsFromBytes(data, size);
  if (size >= DeviceLogReader::kHeaderSize &&
      rows.size() > (size - DeviceLogReader::kHeaderSize) / DeviceLogReader::kRecordSize)
    std::abort();
  for (const DeviceLogRow& r : rows) {
    if (r.type.isEmpty() || r.parameter.isEmpty() || !r.date.isValid()) std::abort();
  }
  QTemporaryFile file;
  if (!file.open()) return 0;
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  file.close();
  bool opened = false;
  const auto again = DeviceLogReader::readFile(file.fileName(), &opened);
  if (!opened || again.size() != rows.size()) std::abort();
  for (size_t i = 0; i < rows.size(); ++i)
    if (again[i].user != rows[i].user || again[i].date != rows[i].date || again[i].type != rows[i].type) std::abort();
  DeviceLogReader::search(rows, rows.empty() ? QStringLiteral("All") : rows[0].type, QDateTime(), QDateTime());
  return 0;
}
