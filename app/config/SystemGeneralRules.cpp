/*
 * Converts between the device's general settings record and what the page shows: time zone rows,
 * GB18030 text fields and dates. recordFromControls lays the user's choices over a copy of the
 * reference, and saveRequest then decides whether that copy must be sent and whether it may set
 * the clock. The functions keep no state of their own.
 */
#include "SystemGeneralRules.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <cstring>

#include "Gb18030.h"

namespace SystemGeneralRules {

int timezoneIndex(int32_t secondsWest) {
  for (size_t i = 0; i < kTimezoneTable.size(); ++i)
    if (kTimezoneTable[i] == secondsWest) return int(i);
  // Only an exact match counts; there is no nearest zone.
  return -1;
}

QString timezoneTitle(int index) {
  if (index < 0 || index >= int(kTimezoneTable.size())) return {};
  // The table counts seconds west of UTC, titles count east, hence the sign change. A value of
  // -19800 gives east 19800 and the title UTC+05:30.
  const int east = -kTimezoneTable[size_t(index)];
  const int a = east < 0 ? -east : east;
  return QString::asprintf("UTC%c%02d:%02d", east < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
}

QString cutToGb18030Bytes(const QString& text, int maxBytes) {
  QString out;
  int used = 0;
  // By code point, so that a surrogate pair stays one character.
  for (const uint c : text.toUcs4()) {
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    const auto bytes = Gb18030::fromUtf8(one.toStdString());
    // A character that cannot be converted is counted as 4 bytes, the longest GB18030 form.
    const int n = bytes ? int(bytes->size()) : 4;
    // Stops at the first character that does not fit. With a limit of 15, seven two-byte
    // characters use 14 and the eighth is dropped whole.
    if (used + n > maxBytes) break;
    used += n;
    out += one;
  }
  return out;
}

QString filterDeviceName(const QString& text) {
  // A leading space empties the whole name instead of being trimmed.
  if (text.startsWith(QLatin1Char(' '))) return {};
  return cutToGb18030Bytes(text, 16);
}

QString textOfField(const char* field, size_t size) {
  const auto utf8 = Gb18030::toUtf8(field, size);
  return utf8 ? QString::fromStdString(*utf8) : QString();
}

void putTextInField(char* field, size_t size, const QString& text) {
  // Zeroing first removes the old text, and copying at most size - 1 bytes leaves a terminating
  // zero.
  std::memset(field, 0, size);
  const auto bytes = Gb18030::fromUtf8(cutToGb18030Bytes(text, int(size) - 1).toStdString());
  if (bytes) std::memcpy(field, bytes->data(), std::min(bytes->size(), size - 1));
}

QDateTime dateOfRecord(const tagQX_SYS_GENERAL_CFG& r) {
  const QDate day(r.iYear, r.iMonth, r.iDay);
  const QTime clock(r.iHour, r.iMin, r.iSecond);
  // Parts that form no real date, such as month 0, give an invalid QDateTime.
  if (!day.isValid() || !clock.isValid()) return {};
  return QDateTime(day, clock, Qt::LocalTime);
}

void setDateOfRecord(tagQX_SYS_GENERAL_CFG* r, const QDateTime& date) {
  const QDateTime local = date.toLocalTime();
  r->iYear = local.date().year();
  r->iMonth = local.date().month();
  r->iDay = local.date().day();
  r->iHour = local.time().hour();
  r->iMin = local.time().minute();
  r->iSecond = local.time().second();
}

bool sameDate(const tagQX_SYS_GENERAL_CFG& a, const tagQX_SYS_GENERAL_CFG& b) {
  return a.iYear == b.iYear && a.iMonth == b.iMonth && a.iDay == b.iDay && a.iHour == b.iHour && a.iMin == b.iMin &&
         a.iSecond == b.iSecond;
}

tagQX_SYS_GENERAL_CFG recordFromControls(const tagQX_SYS_GENERAL_CFG& reference, const GeneralControls& c) {
  tagQX_SYS_GENERAL_CFG r;
  // A byte copy keeps untouched fields and padding identical, as the memcmp in saveRequest needs.
  std::memcpy(&r, &reference, sizeof r);
  if (c.norm >= 0) r.eTS = c.norm;
  if (c.dateFormat >= 0) r.eDateFormat = c.dateFormat;
  if (c.timezone >= 0 && c.timezone < int(kTimezoneTable.size())) r.iTimeZone = kTimezoneTable[size_t(c.timezone)];
  // A date the picker cannot show (the reference named none) stays as read.
  if (c.date.isValid() && dateOfRecord(reference) != c.date) setDateOfRecord(&r, c.date);
  // The name field as it would be sent; an unchanged name keeps the device's bytes.
  if (c.name != textOfField(reference.cDeviceName, sizeof reference.cDeviceName))
    putTextInField(r.cDeviceName, sizeof r.cDeviceName, c.name);
  return r;
}

std::optional<tagQX_SYS_GENERAL_CFG> saveRequest(const tagQX_SYS_GENERAL_CFG& reference,
                                                 const tagQX_SYS_GENERAL_CFG& edited) {
  if (std::memcmp(&reference, &edited, sizeof edited) == 0) return std::nullopt;
  tagQX_SYS_GENERAL_CFG request = edited;
  // If only the name changed, the request goes out with year 0 and the shown time is not set as
  // the clock.
  if (sameDate(reference, edited)) request.iYear = 0;
  return request;
}

tagQX_SYS_GENERAL_CFG synchronizedRecord(const tagQX_SYS_GENERAL_CFG& reference, const QDateTime& now) {
  tagQX_SYS_GENERAL_CFG r = reference;
  const QDateTime local = now.toLocalTime();
  // Qt gives seconds east, daylight saving included, and the record wants west: a computer at
  // UTC+1 yields -3600, or -7200 during summer time.
  r.iTimeZone = -QTimeZone::systemTimeZone().offsetFromUtc(local);
  setDateOfRecord(&r, local);
  return r;
}

}  // namespace SystemGeneralRules
