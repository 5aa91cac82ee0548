// Checked reading of values kept in the settings file. The file can be
// edited by hand, written by another version or damaged, and some values
// decide what is deleted (the record quota): a value of the wrong type or
// out of range reads as the default, and the refusal is logged once per key
// and value so that a timer reading it every few seconds does not flood the log.
//
// Thread use: any thread.
#pragma once

#include <QVariant>
#include <QVariantMap>
#include <cstdint>
#include <initializer_list>

namespace QXSettingsCheck {

// A whole number: an integer, an integral finite double or a string that
// holds one. Booleans are no numbers here.
bool wholeNumber(const QVariant& v, int64_t* out);

// What a read gave: the value, and whether it came from the stored one
// (false: the key was missing or the stored value was refused).
struct Integer {
  int64_t value = 0;
  bool stored = false;
  bool refused = false;  // present, but of the wrong type or out of range
};

// The number under key within [min, max], else fallback.
Integer integer(const QVariantMap& map, const char* key, int64_t fallback, int64_t min, int64_t max);
// The number under key when it is one of allowed, else fallback.
Integer choice(const QVariantMap& map, const char* key, int64_t fallback, std::initializer_list<int64_t> allowed);
// A boolean, or 0 / 1, or "true" / "false"; else fallback.
bool boolean(const QVariantMap& map, const char* key, bool fallback);

// Logs a refused value once per key and value.
void reportRefused(const char* key, const QVariant& value, const QString& fallback);

}  // namespace QXSettingsCheck
