#pragma once
// The rule of the small number fields (image ranges, dwell time, speed):
// applied after every change, a text that begins with a space empties the
// field; otherwise its first 6 GB18030 bytes are cut at the first non-digit,
// read as a number (nothing is 0), clamped and written back in decimal.
//
// Thread use: any thread.
#include <QString>

namespace RangeFieldFilter {

QString filter(const QString& text, int minimum, int maximum);
// The field's number as the rule leaves it (an empty field is 0).
int value(const QString& text);

}  // namespace RangeFieldFilter
