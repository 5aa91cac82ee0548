// Local recording of every channel: every 3 s each channel is held against
// the weekly hour grid of the local-record settings (start, cut, restart or
// stop its local recording), motion reports start recordings that stop a
// post-record time after the motion ends, and every 5 s the record folder is
// held against its quota and the free space of its volume, the oldest record
// files deleted when needed and recording blocked while space is low.
//
// Thread use: the ticks, motion handling and the delayed stops on the main
// thread (timers from TimerSource); motion notifications may arrive on any
// thread and are moved to the main queue. The storage check with its
// deletions runs on the manager's own storage queue; its outcome is read
// atomically by the record tick. The one manager lives on the GUI thread
// for the whole run.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "NotificationCenter.h"
#include "TimerSource.h"

class DispatchQueue;
class QXChannel;
using QXChannelPtr = std::shared_ptr<QXChannel>;

// The dictionary under "LocalRecordSettingsDictionaryKey". Every value read
// is checked: of the wrong type or out of the range below it reads as its
// default (logged once), so a damaged or hand-edited file never turns into a
// quota that empties the record folder.
struct QXLocalRecordSettings {
  bool enableLocalRecord = false;
  int fileDuration = 5;    // minutes
  int folderSize = 50;     // GB of 1024 MiB
  int spaceWarning = 10;   // GB; the main window's disk alert
  int streamType = 1;      // SDK stream code
  int postRecordTime = 5;  // seconds
  // [weekday row][hour]: -1 none, 0 continuous, 1 motion.
  std::array<std::array<int, 24>, 7> timeTable;
  // False when a stored quota was refused: the default then only shows, and
  // the storage monitor deletes nothing for the quota.
  bool folderSizeTrusted = true;

  static constexpr int kMaxFileDuration = 24 * 60;
  static constexpr int kMaxFolderSize = 1 << 20;  // 1 PiB
  static constexpr int kMaxSpaceWarning = 1 << 20;
  static constexpr int kMaxPostRecordTime = 3600;

  QXLocalRecordSettings();
  // "timeTable" is 168 numbers day by day, hour 0 first; 7 lists of 24 (an
  // older form) are read too.
  static QXLocalRecordSettings fromVariantMap(const QVariantMap& map);
  QVariantMap toVariantMap() const;
  // Every value within its range (what the readers guarantee).
  bool isInRange() const;
  static QXLocalRecordSettings load();
  void save() const;
  static constexpr const char* kKey = "LocalRecordSettingsDictionaryKey";
};

// What the manager drives and reads. The default works on the device
// manager's channels, the settings, the system clock and the file system;
// tests put their own in.
class QXLocalRecordHost {
 public:
  virtual ~QXLocalRecordHost() = default;
  virtual std::vector<QXChannelPtr> channels() const;
  virtual QXLocalRecordSettings settings() const;
  virtual QDateTime now() const;
  virtual QString recordPath() const;
  virtual uint64_t freeBytes(const QString& folder) const;

  virtual bool isLocalRecording(QXChannel& c) const;
  virtual bool isMotion(QXChannel& c) const;
  virtual QDateTime localRecordStartDate(QXChannel& c) const;
  virtual bool startLocalRecord(QXChannel& c, int streamType, bool needPreRecord);
  virtual QString stopLocalRecord(QXChannel& c);
  virtual void cutLocalRecord(QXChannel& c);
};

class QXLocalRecordManager : public QObject {
  Q_OBJECT
 public:
  static QXLocalRecordManager& sharedRecordManager();
  QXLocalRecordManager(const QXLocalRecordManager&) = delete;
  QXLocalRecordManager& operator=(const QXLocalRecordManager&) = delete;

  // null: the default host. Main thread, with the schedule and monitor stopped.
  void setHost(std::shared_ptr<QXLocalRecordHost> host);

  // Starts the 3 s tick (with one tick at once) and the motion handling;
  // nothing when it runs.
  void startRecordSchedule();
  // Ends the tick and every local recording (each file filed).
  void stopRecordSchedule();
  // Starts the 5 s storage check (with one at once); nothing when it runs.
  void startStorageMonitor();
  // Ends the check's timer and waits for a check still running on the
  // storage queue: after it returns nothing of the monitor touches the
  // host, the services or the record folder.
  void stopStorageMointor();
  bool isRecordScheduleRunning() const;
  bool isStorageMonitorRunning() const;
  bool isNotEnoughStorage() const { return notEnoughStorage_.load(); }

  // The "timeTable" cell of the date's weekday and local hour.
  int getRecordTypeForDate(const QDateTime& date) const;
  // The grid row of a day: 0 for the first weekday of the user's locale.
  // The settings page lays out its rows with the same function.
  static int timeTableRowForDate(const QDate& date);
  // The lower-cased path ends in "-<14 digits>-<14 digits>.mp4".
  static bool isQalvexRecordFile(const QString& path);

  struct OldFile {
    QString path;
    int64_t created = 0;  // birth time, else the last change; ns since 1970
  };
  // Bytes below path (links are neither followed nor counted); collects the
  // five oldest record files into oldest when given; removes the day
  // folders other than today's that were empty when listed and unchanged
  // for a minute (one just made is about to receive a recording).
  uint64_t usedStorageOfFolderOrFile(const QString& path, std::vector<OldFile>* oldest);

  // One schedule tick (main thread).
  void recordTimerAction();
  // One storage check, done here and now; the timer runs it on the storage queue.
  struct StorageReport {
    bool folderMissing = false;
    uint64_t freeBytes = 0;
    uint64_t usedBytes = 0;  // after the deletions
    int deleted = 0;
  };
  StorageReport checkStorage();
  // What a motion notification does once on the main thread.
  void handleMotion(QXChannel* channel, bool motion);
  // A post-record stop is waiting for the channel.
  bool hasPendingStop(QXChannel* channel) const;

 signals:
  // The record folder is missing and cannot be made, or its volume has
  // less than 1 GiB free while local recording is on (once until space
  // comes back): no local recording runs. Emitted on the thread of the
  // check (the storage queue).
  void storageProblem(const QString& text);

 private:
  QXLocalRecordManager();
  ~QXLocalRecordManager() override;
  std::shared_ptr<QXLocalRecordHost> host() const;
  void storageTimerAction();
  StorageReport checkStorage(const QString& todayFolder);
  QString todayFolder() const;  // on the caller's thread: it reads the clock and time zone
  uint64_t usedStorage(const QString& path, std::vector<OldFile>* oldest, const QString& root, const QString& today);
  void cancelPendingStop(QXChannel* channel);
  void dropFiredStops();
  void restart(QXChannel& c, int streamType, bool needPreRecord);

  mutable std::mutex mutex_;  // the host, the timers and the tick state
  std::shared_ptr<QXLocalRecordHost> host_;
  std::unique_ptr<TimerHandle> recordTimer_;
  std::unique_ptr<TimerHandle> storageTimer_;
  std::atomic<bool> notEnoughStorage_{false};
  std::atomic<bool> storageCheckQueued_{false};
  std::atomic<bool> lowStorageTold_{false};
  int lastStreamType_ = 1;
  bool isChangingToAnotherDay_ = false;
  QDate lastTickDay_;
  std::vector<NotificationObservation> observations_;
  struct Pending {
    std::weak_ptr<QXChannel> channel;
    std::unique_ptr<TimerHandle> timer;
    bool fired = false;
  };
  std::map<QXChannel*, Pending> pendingStops_;  // main thread only
  std::unique_ptr<DispatchQueue> storageQueue_;
};
