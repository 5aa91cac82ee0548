// Text rules shared by the settings pages: the port field rule, the
// ASCII-only and byte-limited field filters, and the passage of texts into
// and out of the fixed char[n] fields of device records (GB18030 or UTF-8,
// always within the field, cut only at whole characters).
//
// Thread use: any thread; no state.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace configtext {

enum class Encoding { Utf8, Gb18030 };

// The port rule of the settings pages: a text that begins with a space
// empties the field; otherwise it is cut at its first non-digit and after
// 6 characters, limited to 0..maxValue and written back in decimal (an
// empty field becomes "0").
QString portFieldText(const QString& text, int maxValue = 65535);

// The ASCII-only filter of mail and FTP fields: the text up to its first
// character outside ASCII, at most maxBytes bytes.
QString asciiFieldText(const QString& text, int maxBytes);

// The text cut at whole characters so that its bytes in the encoding are
// at most maxBytes.
QString cutToBytes(const QString& text, int maxBytes, Encoding encoding);
QByteArray encoded(const QString& text, Encoding encoding);
int byteLength(const QString& text, Encoding encoding);

// A device field decoded within its n bytes (up to the first NUL inside
// them). GB18030 that does not decode is shown as Latin-1, never dropped.
QString fieldText(const char* field, size_t n, Encoding encoding);

// Puts the text into the field: left byte for byte as it is when it already
// holds this text (so an unedited field never makes a record differ),
// otherwise zero-filled and given the text cut at whole characters to n-1
// bytes.
void setFieldText(char* field, size_t n, const QString& text, Encoding encoding);

// The leading integer of a field, as the pages read their numbers ("12a"
// is 12, "" and "x" are 0); out-of-range values saturate.
long long leadingInteger(const QString& text);

template <size_t N>
QString fieldText(const char (&field)[N], Encoding encoding) {
  return fieldText(field, N, encoding);
}
template <size_t N>
void setFieldText(char (&field)[N], const QString& text, Encoding encoding) {
  setFieldText(field, N, text, encoding);
}

}  // namespace configtext
