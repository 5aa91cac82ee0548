/*
 * Reads the leading digits among the first six GB18030 bytes of a typed text and clamps them to a
 * range: "12a3" gives 12, "12345678" gives 123456, and text without leading digits counts as 0.
 */
#include "RangeFieldFilter.h"

#include <algorithm>
#include <string>

#include "Gb18030.h"

namespace RangeFieldFilter {

int value(const QString& text) {
  const std::optional<std::string> gb = Gb18030::fromUtf8(text.toStdString());
  const std::string bytes = gb ? gb->substr(0, 6) : std::string();
  int v = 0;
  for (char c : bytes) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');  // six digits at most: no overflow
  }
  return v;
}

QString filter(const QString& text, int minimum, int maximum) {
  if (text.startsWith(QLatin1Char(' '))) return QString();
  return QString::number(std::clamp(value(text), minimum, maximum));
}

}  // namespace RangeFieldFilter
