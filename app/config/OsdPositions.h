// The OSD page's position codes and channel-name rules. A position 1 to 6 is
// a pair of codes (iX, iY); the name is GB18030 text of at most 16 bytes in
// a 32-byte field of the device's record.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace OsdPositions {

inline constexpr int kNamePositionWhenUnknown = 6;
inline constexpr int kDatePositionWhenUnknown = 1;
inline constexpr size_t kNameFieldBytes = 32;
inline constexpr size_t kNameMaxBytes = 16;

// The pair of a position; any other position gives the pair of position 2.
std::pair<int32_t, int32_t> pairForPosition(int position);
// The position of a pair, or nothing for a pair outside the table.
std::optional<int> positionForPair(int32_t x, int32_t y);

// The name field as text: decoded within its 32 bytes, whether or not the
// device ended it; empty when the bytes are not GB18030.
QString nameFromField(const char (&field)[kNameFieldBytes]);
// Writes text into the field: GB18030, whole characters only, at most 31
// bytes and always NUL-terminated inside the field (the rest zeroed). False
// when the text cannot be encoded (the field is then left alone).
bool nameToField(const QString& text, char (&field)[kNameFieldBytes]);

// What the name field may hold after an edit: empty when it starts with a
// space, else cut to at most 16 GB18030 bytes at a character boundary.
QString limitName(const QString& text);
// GB18030 byte length of text, or nothing when it has no GB18030 form.
std::optional<size_t> gb18030Length(const QString& text);

}  // namespace OsdPositions
