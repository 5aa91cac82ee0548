/*
 * Builds paths from a directory, a name and the clock's UTC time, cut into parts by dateParts. The
 * stamp resolves to one second, so equal arguments within the same second give the same path.
 */
#include "DefaultPathname.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

QStringList DefaultPathname::dateParts() const {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch());
  // "2024-05-01 13:45:30 +0000", cut at spaces and colons.
  const QString description =
      QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
      QStringLiteral(" +0000");
  static const QRegularExpression separators(QStringLiteral("[ :]"));
  // Yields date, hour, minute, second and "+0000"; the callers use the first four.
  return description.split(separators);
}

QString DefaultPathname::pathnameWithDirectory(const QString& directory, const QString& name) const {
  const QStringList p = dateParts();
  // The multi-argument arg replaces in one pass, so a "%1" inside the name stays as it is.
  return QStringLiteral("%1/%2-%3-%4%5%6").arg(directory, name, p[0], p[1], p[2], p[3]);
}

QString DefaultPathname::pathnameWithDirectory(const QString& directory, const QString& name,
                                               const QString& extension) const {
  const QStringList p = dateParts();
  return QStringLiteral("%1/%2-%3-%4%5%6.%7").arg(directory, name, p[0], p[1], p[2], p[3], extension);
}
