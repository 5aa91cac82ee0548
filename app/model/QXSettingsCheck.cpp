/*
 * Reads numbers and booleans out of a settings map, giving the caller's fallback when a value does
 * not fit. The readers share one path: a missing key yields the fallback silently, a present value
 * is converted by wholeNumber() and tested against the caller's limits, and a refused one goes to
 * reportRefused(). The only shared state is that function's set of lines already logged, guarded
 * by its own mutex.
 */
#include "QXSettingsCheck.h"

#include <QSet>
#include <cmath>
#include <mutex>

#include "QXModelLog.h"

namespace QXSettingsCheck {

// Writes out only when it returns true.
bool wholeNumber(const QVariant& v, int64_t* out) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
      *out = v.toLongLong();
      return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
      const qulonglong u = v.toULongLong();
      // A larger value would turn negative in the cast and could then pass a caller's range test.
      if (u > qulonglong(INT64_MAX)) return false;
      *out = int64_t(u);
      return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // Bounds are exact powers of two, so the comparison is exact too.
      if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
      *out = int64_t(d);
      return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      bool ok = false;
      // Parsed as a decimal integer, so "12" is taken while "12.0" is refused, although the double
      // 12.0 passes.
      const qlonglong n = v.toString().toLongLong(&ok);
      if (!ok) return false;
      *out = n;
      return true;
    }
    default:
      return false;
  }
}

void reportRefused(const char* key, const QVariant& value, const QString& fallback) {
  static std::mutex mutex;
  static QSet<QString> told;
  // Cut to 64 characters, so long values that differ only after that count as one.
  const QString shown = value.canConvert<QString>() ? value.toString().left(64) : QString(value.typeName());
  const QString line = QStringLiteral("%1=%2").arg(QLatin1String(key), shown);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Bounds the set: once it holds 1001 lines, new refusals are no longer logged.
    if (told.contains(line) || told.size() > 1000) return;
    told.insert(line);
  }
  qCWarning(lcModel).noquote() << "The setting" << key << "holds" << shown << "which is not usable; using" << fallback;
}

Integer integer(const QVariantMap& map, const char* key, int64_t fallback, int64_t min, int64_t max) {
  Integer r{fallback, false, false};
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd()) return r;
  int64_t n = 0;
  // Both ends are included: with min 1 and max 10, a stored 10 is kept and 11 gives the fallback
  // with refused set.
  if (wholeNumber(*it, &n) && n >= min && n <= max) return Integer{n, true, false};
  r.refused = true;
  reportRefused(key, *it, QString::number(fallback));
  return r;
}

Integer choice(const QVariantMap& map, const char* key, int64_t fallback, std::initializer_list<int64_t> allowed) {
  Integer r{fallback, false, false};
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd()) return r;
  int64_t n = 0;
  if (wholeNumber(*it, &n))
    for (int64_t a : allowed)
      if (a == n) return Integer{n, true, false};
  r.refused = true;
  reportRefused(key, *it, QString::number(fallback));
  return r;
}

bool boolean(const QVariantMap& map, const char* key, bool fallback) {
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd()) return fallback;
  if (it->typeId() == QMetaType::Bool) return it->toBool();
  int64_t n = 0;
  // Also takes the string "1" and the double 1.0; a 2 falls through and ends as refused.
  if (wholeNumber(*it, &n) && (n == 0 || n == 1)) return n == 1;
  if (it->typeId() == QMetaType::QString) {
    const QString s = it->toString().trimmed().toLower();
    if (s == QLatin1String("true")) return true;
    if (s == QLatin1String("false")) return false;
  }
  reportRefused(key, *it, fallback ? QStringLiteral("true") : QStringLiteral("false"));
  return fallback;
}

}  // namespace QXSettingsCheck
