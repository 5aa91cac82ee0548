#pragma once
// Preset and cruise names as the device keeps them: GB18030 bytes in a
// 32-byte field, at most 31 of them used. Both directions go through
// GB18030, and a cut never splits a character (GB18030 has 2- and 4-byte
// ones, whose trailing bytes may look like ASCII digits).
//
// Thread use: any thread.
#include <QByteArray>
#include <QString>

#include <cstddef>

namespace PtzNameText {

inline constexpr size_t kNameField = 32;
inline constexpr size_t kNameBytes = 31;

// The name in a device field: read within its first 31 bytes (no NUL is
// assumed), up to the first NUL; bytes that are not GB18030 give "".
QString fromField(const char* field, size_t size = kNameField);
// The text's GB18030 bytes, cut after whole characters to at most maxBytes;
// characters GB18030 cannot hold are dropped.
QByteArray toBytes(const QString& text, size_t maxBytes = kNameBytes);
// Writes the name into a field: zero-filled, at most 31 bytes, ends in NUL.
void toField(const QString& text, char* field, size_t size = kNameField);
// What the name fields of the editors keep of a typed text: "" when it
// begins with a space; else the text, cut after whole characters to 31
// GB18030 bytes when it has 32 or more.
QString filterTyped(const QString& text);

}  // namespace PtzNameText
