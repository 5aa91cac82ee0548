// One recording found on a device by a record-file search: its name on the
// device, kind, times, size and container, and the two fields the download
// list ticks and fills in.
//
// The name is kept as the bytes the device sent (within its 256-byte field)
// and goes back to the device unchanged; `name` is its text for display.
//
// Thread use: made by the event router on the SDK's scheduler thread, read
// on any thread afterwards; only the two download fields change, atomically.
// `downloadProgressChanged` is emitted on the thread that set the value. The
// object lives on the GUI thread: it is moved there as it is made.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "QXRecordFiles.h"

class QXChannel;

// Year, month, day, hour, minute, second in the device's local time.
struct QXDateComponents {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date they make in the current calendar and time zone; invalid when
  // they make none.
  QDateTime date() const;
  static QXDateComponents fromTime(const tagQX_TIME& t);
  static QXDateComponents fromDate(const QDateTime& date);
  bool operator==(const QXDateComponents& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
  }
};

enum QXRecordType { QXRecordTypeSchedule = 1, QXRecordTypeManual = 2, QXRecordTypeAlarm = 4 };

class QXRecordFile;
using QXRecordFilePtr = std::shared_ptr<QXRecordFile>;
using QXRecordFileList = std::vector<QXRecordFilePtr>;

class QXRecordFile : public QObject {
  Q_OBJECT
  Q_PROPERTY(float downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY downloadProgressChanged)

 public:
  QXRecordFile();
  // An entry of a search page; the name is read within its field.
  static QXRecordFilePtr fromEntry(const REC_FILE_INFO& entry, const std::shared_ptr<QXChannel>& channel);

  std::shared_ptr<QXChannel> channel() const { return channel_.lock(); }
  void setChannel(const std::shared_ptr<QXChannel>& c) { channel_ = c; }

  // The device's bytes: what playback and download send back.
  QByteArray rawName() const { return rawName_; }
  // Display text of the name: UTF-8 when the bytes are, else GB18030.
  QString name() const;
  void setRawName(const QByteArray& raw);
  int type() const { return type_; }
  void setType(int t) { type_ = t; }
  QXDateComponents startDate() const { return startDate_; }
  QXDateComponents endDate() const { return endDate_; }
  void setStartDate(const QXDateComponents& d) { startDate_ = d; }
  void setEndDate(const QXDateComponents& d) { endDate_ = d; }
  uint64_t size() const { return size_; }
  void setSize(uint64_t s) { size_ = s; }
  int fileType() const { return fileType_; }
  void setFileType(int t) { fileType_ = t; }
  bool containsAudio() const { return containsAudio_; }
  void setContainsAudio(bool a) { containsAudio_ = a; }

  bool isSelectedForDownload() const { return selected_.load(); }
  void setIsSelectedForDownload(bool s) { selected_.store(s); }
  // -1 listed and not started, 0-100 per cent, -2 failed.
  float downloadProgress() const { return progress_.load(); }
  void setDownloadProgress(float p);

  // Whole seconds from start to end, truncated towards zero.
  int64_t duration() const;
  QString typeString() const;      // "SC", "Alarm" or "Manual"
  QString sizeString() const;      // "%ld", "%ldKB", "%ldMB" or "%ldGB"
  QString durationString() const;  // "%d:%02d:%02d"
  QString startDateString() const;
  QString endDateString() const;
  // The download folder joined with the name as one cleaned file name and
  // "mp4" (file types 0 and 1) or "flv" (2); "" for other types, and for a
  // name that makes no file name.
  QString downloadDestination() const;
  // Same device name.
  bool isEqual(const QXRecordFile* other) const { return other != nullptr && other->rawName_ == rawName_; }

  // The format of the two date strings: the translation of
  // "remote_playback_config_page_time_format", "yyyy-MM-dd HH:mm:ss" without one.
  static QString dateFormat();

 signals:
  void downloadProgressChanged(float progress);

 private:
  std::weak_ptr<QXChannel> channel_;
  QByteArray rawName_;
  int type_ = QX_RECORD_ALL;
  QXDateComponents startDate_, endDate_;
  uint64_t size_ = 0;
  int fileType_ = 0;
  bool containsAudio_ = false;
  std::atomic<bool> selected_{false};
  std::atomic<float> progress_{-1.0f};
};

// The 104-byte search request of a channel between two local dates.
REC_FILE_SEARCH_PARAM makeRecordSearchRequest(int channelIndex, const QDateTime& start, const QDateTime& end,
                                              int recordType);
