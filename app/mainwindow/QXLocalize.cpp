#include "QXLocalize.h"

#include <iterator>

namespace {
struct Entry {
  const char* key;
  const char* text;
};
// The English table; the time format is a QDateTime format.
constexpr Entry kTable[] = {
    {QXLocalize::kDefaultDeviceNameKey, "Device"},
    {QXLocalize::kPlaybackTimeFormatKey, "yyyy-MM-dd HH:mm:ss"},
};
}  // namespace

QString QXLocalize::QXLocalFormatString(const QString& key) {
  for (const Entry& e : kTable) {
    if (key == QLatin1String(e.key)) return QString::fromLatin1(e.text);
  }
  return key;
}
