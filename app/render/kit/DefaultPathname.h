#pragma once
// File paths stamped with the current date and time of day in UTC:
// "dir/name-2024-05-01-134530" (and ".ext"). The clock is injectable.
//
// The name is used as it stands; callers pass names of their own, never
// outside input.

#include <QString>

#include <chrono>
#include <functional>

class DefaultPathname {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  explicit DefaultPathname(WallClock clock = std::chrono::system_clock::now) : clock_(std::move(clock)) {}

  QString pathnameWithDirectory(const QString& directory, const QString& name) const;
  QString pathnameWithDirectory(const QString& directory, const QString& name, const QString& extension) const;

 private:
  // Date, hour, minute and second of the current time's description.
  QStringList dateParts() const;

  WallClock clock_;
};
