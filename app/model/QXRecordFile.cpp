/*
 * Turns an entry of a device's search page into a recording object and builds the texts and the
 * download path shown for it. The fields keep plain values, and names, durations, dates and
 * destinations are worked out again at each call, so a changed field shows at once.
 * QXDateComponents links the two directions: device times become dates for display through date(),
 * and local dates become the device's fields for a search request.
 */
#include "QXRecordFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringDecoder>
#include <QTime>
#include <cstring>

#include "Gb18030.h"
#include "QXChannel.h"
#include "QXMainThread.h"
#include "QXModelServices.h"
#include "QXRecordFileNames.h"

// Reads the fields as wall-clock time of this system's zone. Fields that make no date, such as
// month 13, give an invalid result, which duration() tests for.
QDateTime QXDateComponents::date() const {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

QXDateComponents QXDateComponents::fromTime(const tagQX_TIME& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

QXDateComponents QXDateComponents::fromDate(const QDateTime& d) {
  // Converted first, so the fields are local even when the caller holds UTC: 23:30 UTC in a zone
  // two hours ahead gives 1:30 of the next day.
  const QDateTime l = d.toLocalTime();
  return {l.date().year(), l.date().month(), l.date().day(), l.time().hour(), l.time().minute(), l.time().second()};
}

QXRecordFile::QXRecordFile() { qxLiveOnMainThread(this); }

QXRecordFilePtr QXRecordFile::fromEntry(const REC_FILE_INFO& e, const std::shared_ptr<QXChannel>& channel) {
  auto f = std::make_shared<QXRecordFile>();
  f->channel_ = channel;
  // The device may fill the whole field without a terminator.
  f->rawName_ = QByteArray(e.name, int(strnlen(e.name, sizeof e.name)));
  const int t = int(e.recordType);
  // A kind that is not exactly one of the three is stored as QX_RECORD_ALL, never as the raw
  // number.
  f->type_ = (t == QX_RECORD_SCHEDULE || t == QX_RECORD_MANUAL || t == QX_RECORD_ALARM) ? t : QX_RECORD_ALL;
  f->size_ = qx_rec_file_size(&e);
  f->fileType_ = int(e.fileType);
  // Just the low byte counts as the flag: 0x100 gives false.
  f->containsAudio_ = (e.containsAudio & 0xff) != 0;
  f->startDate_ = QXDateComponents::fromTime(e.start);
  f->endDate_ = QXDateComponents::fromTime(e.end);
  return f;
}

QString QXRecordFile::name() const {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8.decode(rawName_);
  // UTF-8 is tried first because it can report an error; Latin-1 comes last because it has a
  // character for each byte and so cannot fail.
  if (!utf8.hasError()) return text;
  if (auto gb = Gb18030::toUtf8(rawName_.constData(), size_t(rawName_.size())))
    return QString::fromStdString(*gb);
  return QString::fromLatin1(rawName_);
}

void QXRecordFile::setRawName(const QByteArray& raw) {
  // Ends the name at its first NUL or after 256 bytes, whichever comes first, as in a search
  // entry.
  const int n = int(strnlen(raw.constData(), size_t(std::min<qsizetype>(raw.size(), 256))));
  rawName_ = raw.left(n);
}

void QXRecordFile::setDownloadProgress(float p) {
  // Stored before the signal, so a slot that reads the property sees the new value.
  progress_.store(p);
  emit downloadProgressChanged(p);
}

int64_t QXRecordFile::duration() const {
  const QDateTime s = startDate_.date(), e = endDate_.date();
  // Without two valid dates there is no span, so the length is 0.
  if (!s.isValid() || !e.isValid()) return 0;
  return s.msecsTo(e) / 1000;
}

QString QXRecordFile::typeString() const {
  switch (type_) {
    case QXRecordTypeSchedule: return QStringLiteral("SC");
    case QXRecordTypeAlarm: return QStringLiteral("Alarm");
    default: return QStringLiteral("Manual");
  }
}

QString QXRecordFile::sizeString() const {
  // Shifts round down: 1536 bytes give "1KB" and 1048576 give "1MB".
  const uint64_t s = size_;
  if (s <= 1023) return QString::asprintf("%ld", long(s));
  if (s <= 1048575) return QString::asprintf("%ldKB", long(s >> 10));
  if (s <= 1073741823) return QString::asprintf("%ldMB", long(s >> 20));
  return QString::asprintf("%ldGB", long(s >> 30));
}

QString QXRecordFile::durationString() const {
  const int d = int(duration());
  // 3665 seconds give "1:01:05"; hours are not wrapped into days.
  return QString::asprintf("%d:%02d:%02d", d / 3600, (d % 3600) / 60, d % 60);
}

QString QXRecordFile::dateFormat() {
  static const char* kKey = "remote_playback_config_page_time_format";
  const QString f = QCoreApplication::translate("QXRecordFile", kKey);
  // translate() hands back the key itself when no translation is loaded, so getting the key means
  // using the default.
  return f == QLatin1String(kKey) ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : f;
}

QString QXRecordFile::startDateString() const { return startDate_.date().toString(dateFormat()); }

QString QXRecordFile::endDateString() const { return endDate_.date().toString(dateFormat()); }

QString QXRecordFile::downloadDestination() const {
  QString ext;
  if (fileType_ == 0 || fileType_ == 1)
    ext = QStringLiteral(".mp4");
  else if (fileType_ == 2)
    ext = QStringLiteral(".flv");
  else
    return QString();
  // The name comes from the device: one cleaned component, never a path.
  const QString file = QXRecordFileNames::safePathComponent(name()) + ext;
  return QXRecordFileNames::pathInFolder(QXModelServices::current().downloadPath(), file);
}

REC_FILE_SEARCH_PARAM makeRecordSearchRequest(int channelIndex, const QDateTime& start, const QDateTime& end,
                                              int recordType) {
  REC_FILE_SEARCH_PARAM p;
  // Zeroes the whole struct first, so bytes not set below go out as 0.
  std::memset(&p, 0, sizeof p);
  p.channel = uint32_t(channelIndex);
  p.recordTypes = uint32_t(recordType);
  const QXDateComponents s = QXDateComponents::fromDate(start), e = QXDateComponents::fromDate(end);
  p.start = {s.year, s.month, s.day, s.hour, s.minute, s.second};
  p.end = {e.year, e.month, e.day, e.hour, e.minute, e.second};
  return p;
}
