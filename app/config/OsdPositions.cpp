/*
 * Translates between the device's form of the overlay settings and the page's: code pairs to
 * positions through one table searched in both directions, and GB18030 name bytes to QString.
 * Typing and storing share the same cutting routine with different limits, 16 bytes for what may
 * be typed and 31 for what fits in the field.
 */
#include "OsdPositions.h"

#include <array>
#include <cstring>

#include "Gb18030.h"

namespace OsdPositions {

namespace {

// Entry i belongs to position i + 1 and to item i of the page's combos. The pairs must stay
// distinct, since the reverse search returns the first match.
constexpr std::array<std::pair<int32_t, int32_t>, 6> kPairs = {{
    {0x10001, 1}, {1, 1}, {0x10000, 1}, {0x10001, 0x10000}, {1, 0x10000}, {0x10000, 0x10000}}};

std::optional<std::string> encode(const QString& text) { return Gb18030::fromUtf8(text.toStdString()); }

// The longest run of whole characters of text whose GB18030 form fits in
// limit bytes. Characters are encoded one at a time, so a two- or four-byte
// character is never split (whatever its trailing bytes look like).
std::optional<std::string> cutAtCharacter(const QString& text, size_t limit) {
  std::string out;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is one character in two QChars and has to be encoded together.
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    auto bytes = encode(text.mid(i, n));
    if (!bytes) return std::nullopt;
    if (out.size() + bytes->size() > limit) break;
    out += *bytes;
    i += n;
  }
  return out;
}

}  // namespace

std::pair<int32_t, int32_t> pairForPosition(int position) {
  if (position < 1 || position > 6) position = 2;
  return kPairs[size_t(position - 1)];
}

std::optional<int> positionForPair(int32_t x, int32_t y) {
  for (size_t i = 0; i < kPairs.size(); ++i) {
    if (kPairs[i].first == x && kPairs[i].second == y) return int(i + 1);
  }
  return std::nullopt;
}

QString nameFromField(const char (&field)[kNameFieldBytes]) {
  auto text = Gb18030::toUtf8(field, kNameFieldBytes);
  return text ? QString::fromStdString(*text) : QString();
}

bool nameToField(const QString& text, char (&field)[kNameFieldBytes]) {
  // One byte is held back, so the zeroed field always ends in a NUL.
  auto bytes = cutAtCharacter(text, kNameFieldBytes - 1);
  if (!bytes) return false;
  std::memset(field, 0, kNameFieldBytes);
  std::memcpy(field, bytes->data(), bytes->size());
  return true;
}

QString limitName(const QString& text) {
  if (text.startsWith(QLatin1Char(' '))) return QString();
  auto length = gb18030Length(text);
  if (!length || *length <= kNameMaxBytes) return text;
  // Nine two-byte characters make 18 bytes; the first eight, 16 bytes, remain.
  auto cut = cutAtCharacter(text, kNameMaxBytes);
  return cut ? QString::fromStdString(*Gb18030::toUtf8(cut->data(), cut->size())) : QString();
}

std::optional<size_t> gb18030Length(const QString& text) {
  auto bytes = encode(text);
  if (!bytes) return std::nullopt;
  return bytes->size();
}

}  // namespace OsdPositions
