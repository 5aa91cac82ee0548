/*
 * Converts between what a user types and the fixed-size byte fields of records, with limits
 * counted in bytes of the chosen encoding.
 */
#include "ConfigFieldText.h"

#include <cstring>
#include <limits>
#include <string>

#include "Gb18030.h"

namespace configtext {

// Reading stops at the first non-digit or after six digits: "12ab" gives "12", "99999" with a
// maximum of 65535 gives "65535", and empty text gives "0". A leading space gives empty text.
QString portFieldText(const QString& text, int maxValue) {
  if (text.startsWith(QLatin1Char(' '))) return {};
  QString digits;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9') || digits.size() >= 6) break;
    digits += c;
  }
  const long long value = digits.isEmpty() ? 0 : digits.toLongLong();
  return QString::number(value > maxValue ? maxValue : value);
}

QString asciiFieldText(const QString& text, int maxBytes) {
  QString out;
  for (QChar c : text) {
    if (c.unicode() >= 0x80 || out.size() >= maxBytes) break;
    out += c;
  }
  return out;
}

QByteArray encoded(const QString& text, Encoding encoding) {
  if (encoding == Encoding::Utf8) return text.toUtf8();
  const auto bytes = Gb18030::fromUtf8(text.toStdString());
  // Text that cannot be converted gives no bytes, so its length counts as 0.
  return bytes ? QByteArray(bytes->data(), qsizetype(bytes->size())) : QByteArray();
}

int byteLength(const QString& text, Encoding encoding) { return int(encoded(text, encoding).size()); }

// In UTF-8 with a limit of 2, "aé" becomes "a", since "é" needs two bytes and one is left.
QString cutToBytes(const QString& text, int maxBytes, Encoding encoding) {
  if (byteLength(text, encoding) <= maxBytes) return text;
  // Whole code points only: a surrogate pair is one character.
  QString out;
  int used = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, len);
    const int n = byteLength(ch, encoding);
    if (used + n > maxBytes) break;
    out += ch;
    used += n;
    i += len;
  }
  return out;
}

QString fieldText(const char* field, size_t n, Encoding encoding) {
  // A full field may have no closing zero, so the search stops at n.
  const size_t len = strnlen(field, n);
  if (encoding == Encoding::Utf8) return QString::fromUtf8(field, qsizetype(len));
  if (auto utf8 = Gb18030::toUtf8(field, len)) return QString::fromStdString(*utf8);
  return QString::fromLatin1(field, qsizetype(len));
}

void setFieldText(char* field, size_t n, const QString& text, Encoding encoding) {
  // Unchanged text leaves every byte of the field as it was, even those after the closing zero.
  if (n == 0 || fieldText(field, n, encoding) == text) return;
  // One byte is held back so the cleared field always ends in zero.
  const QByteArray bytes = encoded(cutToBytes(text, int(n) - 1, encoding), encoding);
  std::memset(field, 0, n);
  std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

long long leadingInteger(const QString& text) {
  const std::string s = text.trimmed().toStdString();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // The test comes before multiplying, so the value stops at the maximum instead of overflowing.
    // "-12x" gives -12 and text without leading digits gives 0.
    if (value > (std::numeric_limits<long long>::max() - 9) / 10) {
      value = std::numeric_limits<long long>::max();
      break;
    }
    value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace configtext
