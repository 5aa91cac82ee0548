/*
 * Decides when channels record locally and keeps the record folder from outgrowing its disk.
 * Settings are read anew from the host on each tick, motion report and check, so a change takes
 * effect without a restart. The record tick and handleMotion share the map of delayed stops, which
 * is why both run on the main thread. The storage check runs on its own queue and reaches the tick
 * through one atomic flag. The mutex is not recursive and host() takes it, so methods fetch the
 * host before locking or after unlocking.
 */
#include "QXLocalRecordManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantList>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "DispatchQueue.h"
#include "MainQueue.h"
#include "QXChannel.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXMainThread.h"
#include "QXModelLog.h"
#include "QXModelServices.h"
#include "QXNotifications.h"
#include "QXRecordFileNames.h"
#include "QXSettingsCheck.h"
#include "Settings.h"

namespace {

constexpr uint64_t kMinFreeBytes = 0x40000000ull;  // below it no local recording runs
// In MiB, three times the recording limit above: old files start to go at 3 GiB free, well before
// recording is blocked at 1 GiB.
constexpr uint64_t kFreeMarkMiB = 3072;            // free space must be above it
// A walk of the folder remembers this many files; when deleting them is not enough, checkStorage
// walks again for the next ones.
constexpr size_t kOldestPerPass = 5;
constexpr time_t kEmptyFolderAgeSeconds = 60;  // an empty day folder goes once unchanged that long
// With five files a pass this allows up to 500000 deletions in one check.
constexpr int kMaxPasses = 100000;  // a bound on a tick, far beyond any real folder

// Birth time where the file system keeps one, else the last change; in ns.
// Plain numbers: no time zone is consulted on the storage thread.
int64_t creationTime(const QByteArray& path, const struct stat& st) {
  struct statx sx {};
  // A successful statx may still lack the birth time, so the returned mask has to be tested too.
  // Links are not followed, in line with the lstat that filled st.
  if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    return int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// ---- settings ----

QXLocalRecordSettings::QXLocalRecordSettings() {
  // A std::array of int starts with indeterminate values, so every hour is set to "none" before
  // anything reads the grid.
  for (auto& row : timeTable) row.fill(-1);
}

QXLocalRecordSettings QXLocalRecordSettings::fromVariantMap(const QVariantMap& m) {
  namespace check = QXSettingsCheck;
  // The fresh object supplies the defaults: each check below gets the field's present value as its
  // fallback.
  QXLocalRecordSettings s;
  s.enableLocalRecord = check::boolean(m, "enableLocalRecord", s.enableLocalRecord);
  s.fileDuration = int(check::integer(m, "fileDuration", s.fileDuration, 1, kMaxFileDuration).value);
  const check::Integer quota = check::integer(m, "folderSize", s.folderSize, 1, kMaxFolderSize);
  s.folderSize = int(quota.value);
  // A refused quota still shows the default size, but this flag keeps checkStorage from deleting
  // down to a size the user never chose.
  s.folderSizeTrusted = !quota.refused;
  s.spaceWarning = int(check::integer(m, "spaceWarning", s.spaceWarning, 1, kMaxSpaceWarning).value);
  s.streamType = int(check::choice(m, "streamType", s.streamType, {0, 1, 4}).value);
  s.postRecordTime = int(check::integer(m, "postRecordTime", s.postRecordTime, 0, kMaxPostRecordTime).value);
  const QVariantList list = m.value("timeTable").toList();
  // A damaged cell becomes -1, so a bad value can switch recording off for its hour but never on.
  auto cell = [](const QVariant& v) {
    int64_t n = 0;
    return check::wholeNumber(v, &n) && n >= -1 && n <= 1 ? int(n) : -1;
  };
  // The first element decides the form: a list there means rows of days, anything else means the
  // flat form. More than seven entries cannot be rows.
  const bool rows = !list.isEmpty() && list.size() <= 7 && list[0].typeId() == QMetaType::QVariantList;
  for (size_t r = 0; r < 7; ++r) {
    const QVariantList day = rows && qsizetype(r) < list.size() ? list[qsizetype(r)].toList() : QVariantList();
    for (size_t h = 0; h < 24; ++h) {
      // Row 2, hour 5 is flat index 2 * 24 + 5 = 53. Cells beyond the end of a short list become
      // -1 in both forms.
      const qsizetype flat = qsizetype(r * 24 + h);
      if (rows)
        s.timeTable[r][h] = qsizetype(h) < day.size() ? cell(day[qsizetype(h)]) : -1;
      else
        s.timeTable[r][h] = flat < list.size() ? cell(list[flat]) : -1;
    }
  }
  return s;
}

// The bounds must stay equal to those in fromVariantMap, or values that were read as good would
// fail here.
bool QXLocalRecordSettings::isInRange() const {
  if (fileDuration < 1 || fileDuration > kMaxFileDuration) return false;
  if (folderSize < 1 || folderSize > kMaxFolderSize) return false;
  if (spaceWarning < 1 || spaceWarning > kMaxSpaceWarning) return false;
  if (streamType != 0 && streamType != 1 && streamType != 4) return false;
  if (postRecordTime < 0 || postRecordTime > kMaxPostRecordTime) return false;
  for (const auto& row : timeTable)
    for (int v : row)
      if (v < -1 || v > 1) return false;
  return true;
}

// Writes the flat form of the grid, row by row, which fromVariantMap reads back by the same index.
// folderSizeTrusted is not written: it is worked out again from the stored folderSize at each
// read.
QVariantMap QXLocalRecordSettings::toVariantMap() const {
  QVariantMap m;
  m["enableLocalRecord"] = enableLocalRecord;
  m["fileDuration"] = fileDuration;
  m["folderSize"] = folderSize;
  m["spaceWarning"] = spaceWarning;
  m["streamType"] = streamType;
  m["postRecordTime"] = postRecordTime;
  QVariantList cells;
  for (const auto& row : timeTable)
    for (int v : row) cells.append(v);
  m["timeTable"] = cells;
  return m;
}

QXLocalRecordSettings QXLocalRecordSettings::load() {
  return fromVariantMap(Settings::value(kKey).toMap());
}

void QXLocalRecordSettings::save() const { Settings::setValue(kKey, toVariantMap()); }

// ---- the default host ----

std::vector<QXChannelPtr> QXLocalRecordHost::channels() const {
  // The shared pointers keep the channels alive while a caller loops over them, even if a device
  // is removed meanwhile.
  std::vector<QXChannelPtr> out;
  for (const auto& d : QXDeviceManager::shared().allDevices())
    for (auto& c : d->channels()) out.push_back(c);
  return out;
}

QXLocalRecordSettings QXLocalRecordHost::settings() const { return QXLocalRecordSettings::load(); }
QDateTime QXLocalRecordHost::now() const { return QDateTime::currentDateTime(); }
QString QXLocalRecordHost::recordPath() const { return QXModelServices::currentShared()->recordPath(); }
uint64_t QXLocalRecordHost::freeBytes(const QString& folder) const {
  return QXModelServices::currentShared()->getFileSystemFreeSize(folder);
}
bool QXLocalRecordHost::isLocalRecording(QXChannel& c) const { return c.isLocalRecording(); }
bool QXLocalRecordHost::isMotion(QXChannel& c) const { return c.isMotion(); }
QDateTime QXLocalRecordHost::localRecordStartDate(QXChannel& c) const { return c.localRecordStartDate(); }
bool QXLocalRecordHost::startLocalRecord(QXChannel& c, int streamType, bool needPreRecord) {
  return c.startLocalRecord(streamType, needPreRecord);
}
QString QXLocalRecordHost::stopLocalRecord(QXChannel& c) { return c.stopLocalRecord(); }
void QXLocalRecordHost::cutLocalRecord(QXChannel& c) { c.cutLocalRecord(); }

// ---- the manager ----

QXLocalRecordManager::QXLocalRecordManager() : storageQueue_(std::make_unique<DispatchQueue>("record.storage")) {
  qxLiveOnMainThread(this);
}

QXLocalRecordManager::~QXLocalRecordManager() = default;

QXLocalRecordManager& QXLocalRecordManager::sharedRecordManager() {
  // Lives for the whole run: timers and observers may still name it at exit.
  static QXLocalRecordManager* instance = new QXLocalRecordManager();
  return *instance;
}

void QXLocalRecordManager::setHost(std::shared_ptr<QXLocalRecordHost> host) {
  std::lock_guard<std::mutex> lock(mutex_);
  host_ = std::move(host);
  // Delayed stops and flags belong to the former host's channels and folder. lastStreamType_ may
  // stay, as startRecordSchedule reads it again from the new host.
  pendingStops_.clear();
  notEnoughStorage_.store(false);
  lowStorageTold_.store(false);
  lastTickDay_ = QDate();
  isChangingToAnotherDay_ = false;
}

std::shared_ptr<QXLocalRecordHost> QXLocalRecordManager::host() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Made on first use; the cast is needed because host_ is not mutable. The caller's shared
  // pointer keeps its host alive even when setHost puts in another one.
  if (!host_) const_cast<QXLocalRecordManager*>(this)->host_ = std::make_shared<QXLocalRecordHost>();
  return host_;
}

void QXLocalRecordManager::startRecordSchedule() {
  // Fetched before the lock below, because host() locks the same mutex and would deadlock inside
  // it.
  auto h = host();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (recordTimer_) return;
    isChangingToAnotherDay_ = false;
    // An invalid day tells the first tick that there is no earlier day to compare with, so it does
    // not cut. Taking the stream type now likewise keeps that tick from seeing a change.
    lastTickDay_ = QDate();
    lastStreamType_ = h->settings().streamType;
    // Registered once for the life of the manager; a second registration after a stop and a new
    // start would handle every motion twice.
    if (observations_.empty()) {
      // Motion arrives on the SDK thread of the event; the work is done on the main thread.
      for (bool on : {true, false}) {
        observations_.emplace_back(on ? QXNotification::ChannelMotionIsTrue : QXNotification::ChannelMotionIsFalse,
                                   nullptr, [this, on](const Notification& n) {
                                     // The pointer serves as an identity until handleMotion finds
                                     // it among the host's channels, since the channel may be gone
                                     // by the time the posted work runs.
                                     auto* channel = static_cast<QXChannel*>(const_cast<void*>(n.object));
                                     MainQueue::post([this, channel, on] { handleMotion(channel, on); });
                                   });
      }
    }
    recordTimer_ = TimerSource::current().start(3.0, true, [this] { recordTimerAction(); });
  }
  // Called after the lock is released, as the tick takes the mutex itself.
  recordTimerAction();
}

void QXLocalRecordManager::stopRecordSchedule() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timer goes first, so that no later tick starts again what the loop below stops.
    recordTimer_.reset();
  }
  auto h = host();
  for (const auto& c : h->channels())
    if (h->isLocalRecording(*c)) h->stopLocalRecord(*c);
}

void QXLocalRecordManager::startStorageMonitor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (storageTimer_) return;
    // Recording is not held back by an old result while the first check is still measuring.
    notEnoughStorage_.store(false);
    storageTimer_ = TimerSource::current().start(5.0, true, [this] { storageTimerAction(); });
  }
  storageTimerAction();
}

void QXLocalRecordManager::stopStorageMointor() {
  {
    // The lock ends before the wait below: a check on the storage queue calls host(), which needs
    // this mutex, so waiting with it held would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    storageTimer_.reset();
  }
  // A check queued by the last tick may still be walking the folder.
  storageQueue_->sync([] {});
}

bool QXLocalRecordManager::isRecordScheduleRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordTimer_ != nullptr;
}

bool QXLocalRecordManager::isStorageMonitorRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return storageTimer_ != nullptr;
}

int QXLocalRecordManager::timeTableRowForDate(const QDate& date) {
  const int first = int(QLocale().firstDayOfWeek());  // 1 Monday .. 7 Sunday
  // The added 7 keeps the remainder from being negative. With Sunday first (7), Wednesday gives (3
  // - 7 + 7) % 7 = 3; with Monday first (1), Sunday gives (7 - 1 + 7) % 7 = 6.
  return (date.dayOfWeek() - first + 7) % 7;
}

int QXLocalRecordManager::getRecordTypeForDate(const QDateTime& date) const {
  const QDateTime local = date.toLocalTime();
  const QXLocalRecordSettings s = host()->settings();
  return s.timeTable[size_t(timeTableRowForDate(local.date()))][size_t(local.time().hour())];
}

bool QXLocalRecordManager::isQalvexRecordFile(const QString& path) {
  return !path.isNull() && QXRecordFileNames::isRecordFileName(path);
}

void QXLocalRecordManager::restart(QXChannel& c, int streamType, bool needPreRecord) {
  auto h = host();
  // The SDK sends the close before the open that follows, in order.
  h->stopLocalRecord(c);
  h->startLocalRecord(c, streamType, needPreRecord);
}

void QXLocalRecordManager::recordTimerAction() {
  // Handles of stops that have run could not be dropped inside their own action, so they go here.
  dropFiredStops();
  auto h = host();
  const QDateTime now = h->now();
  const QXLocalRecordSettings s = h->settings();
  // Looked up from the one time and one copy of the settings taken above, so the whole tick
  // decides for the same hour even when the clock passes into the next.
  const int type = s.timeTable[size_t(timeTableRowForDate(now.date()))][size_t(now.time().hour())];

  // Files are cut at the first tick of a new day, however late it comes.
  bool cutAll = false;
  bool streamChanged = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comparing dates rather than looking for midnight makes a late tick work: 23:59:59 followed
    // by 00:00:02 differs in date and cuts once.
    if (lastTickDay_.isValid() && now.date() != lastTickDay_) {
      cutAll = true;
      isChangingToAnotherDay_ = true;
      qCInfo(lcModel, "%s >>>>>>>>>>>>>> It is time to packet a new record file.\n",
             qPrintable(now.toString("yyyy-MM-dd HH:mm:ss")));
    } else {
      isChangingToAnotherDay_ = false;
    }
    lastTickDay_ = now.date();
    // The new type is stored at once, so a change is seen by a single tick, which has to restart
    // all the recordings it concerns.
    streamChanged = s.streamType != lastStreamType_;
    lastStreamType_ = s.streamType;
  }
  const int64_t maxSeconds = int64_t(s.fileDuration) * 60;
  const bool lowStorage = notEnoughStorage_.load();

  for (const auto& cp : h->channels()) {
    QXChannel& c = *cp;
    const bool recording = h->isLocalRecording(c);
    // This comes before the choice by type, so it also ends recordings that motion started.
    if (type == -1 || lowStorage) {
      if (recording) h->stopLocalRecord(c);
      continue;
    }
    if (type == 1) {
      // In a motion hour the tick starts nothing, handleMotion does. A channel without motion is
      // passed over, so a recording in its post-record time is neither restarted nor cut.
      if (!recording || !h->isMotion(c)) continue;
      if (streamChanged) {
        restart(c, s.streamType, true);
        continue;
      }
    } else if (type == 0) {
      // A stop left over from a motion hour would otherwise end a recording that now has to run
      // on.
      cancelPendingStop(&c);
      if (!recording) {
        h->startLocalRecord(c, s.streamType, false);
        continue;
      }
      if (streamChanged) {
        restart(c, s.streamType, false);
        continue;
      }
    } else {
      continue;
    }
    if (cutAll) {
      h->cutLocalRecord(c);
    } else {
      const QDateTime started = h->localRecordStartDate(c);
      // With a fileDuration of 5 the limit is 300 seconds; as ticks are 3 seconds apart, the cut
      // can come a few seconds late. Without a valid start date there is no age to judge, so
      // nothing is cut.
      if (started.isValid() && started.secsTo(now) >= maxSeconds) h->cutLocalRecord(c);
    }
  }
}

// Erasing the entry also drops its timer handle. Should the action run all the same, it finds no
// entry and returns.
void QXLocalRecordManager::cancelPendingStop(QXChannel* channel) { pendingStops_.erase(channel); }

void QXLocalRecordManager::dropFiredStops() {
  for (auto it = pendingStops_.begin(); it != pendingStops_.end();)
    it = it->second.fired ? pendingStops_.erase(it) : std::next(it);
}

bool QXLocalRecordManager::hasPendingStop(QXChannel* channel) const {
  auto it = pendingStops_.find(channel);
  // A stop that has run stays in the map until dropFiredStops, so being present is not enough to
  // be pending.
  return it != pendingStops_.end() && !it->second.fired;
}

void QXLocalRecordManager::handleMotion(QXChannel* channel, bool motion) {
  dropFiredStops();
  auto h = host();
  // Only channels of the model's devices.
  QXChannelPtr c;
  for (const auto& candidate : h->channels())
    if (candidate.get() == channel) c = candidate;
  if (!c) return;
  const QXLocalRecordSettings s = h->settings();
  // Motion counts in hours marked 1 alone; in continuous hours the tick looks after the recording.
  if (!s.enableLocalRecord || getRecordTypeForDate(h->now()) != 1) return;
  if (motion) {
    // Motion that returns in time keeps the recording going: with postRecordTime 5, a stop due at
    // 10:00:05 is dropped by new motion at 10:00:03.
    cancelPendingStop(channel);
    h->startLocalRecord(*c, s.streamType, true);
    return;
  }
  if (!h->isLocalRecording(*c)) return;
  // A repeated end of motion starts the wait anew, so the time counts from the latest report.
  cancelPendingStop(channel);
  // The waiting timer must not keep a removed channel alive; the raw pointer is used as the map
  // key.
  std::weak_ptr<QXChannel> weak = c;
  Pending p;
  p.channel = weak;
  p.timer = TimerSource::current().start(double(std::max(0, s.postRecordTime)), false, [this, channel, weak] {
    auto it = pendingStops_.find(channel);
    if (it == pendingStops_.end() || it->second.fired) return;
    // The handle is dropped later, never inside its own action.
    it->second.fired = true;
    if (auto ch = weak.lock()) host()->stopLocalRecord(*ch);
  });
  pendingStops_[channel] = std::move(p);
}

void QXLocalRecordManager::storageTimerAction() {
  // The flag is set by the tick and cleared by the queued work, so a walk that takes longer than 5
  // seconds does not pile up further checks.
  if (storageCheckQueued_.exchange(true)) return;  // the last one is still running
  const QString today = todayFolder();
  storageQueue_->async([this, today] {
    checkStorage(today);
    storageCheckQueued_.store(false);
  });
}

QString QXLocalRecordManager::todayFolder() const {
  auto h = host();
  // Cleaned because usedStorage compares folders as text, where a doubled slash would make today's
  // folder look like another one.
  return QDir::cleanPath(h->recordPath() + "/" + QXRecordFileNames::dayFolderName(h->now()));
}

uint64_t QXLocalRecordManager::usedStorageOfFolderOrFile(const QString& path, std::vector<OldFile>* oldest) {
  return usedStorage(path, oldest, QDir::cleanPath(host()->recordPath()), todayFolder());
}

uint64_t QXLocalRecordManager::usedStorage(const QString& path, std::vector<OldFile>* oldest, const QString& root,
                                           const QString& today) {
  if (path.isEmpty()) return 0;
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  // lstat looks at the link itself; stat would report its target and the test for links would
  // never hold.
  if (::lstat(native.constData(), &st) != 0) return 0;
  if (S_ISLNK(st.st_mode)) return 0;  // a link may lead anywhere: not ours to count or delete
  if (S_ISREG(st.st_mode)) {
    const uint64_t size = uint64_t(st.st_size);
    // All regular files count towards the size, but those without a record file name are never
    // offered for deletion.
    if (oldest && isQalvexRecordFile(path)) {
      OldFile f{path, creationTime(native, st)};
      auto older = [](const OldFile& a, const OldFile& b) { return a.created < b.created; };
      if (oldest->size() < kOldestPerPass) {
        oldest->push_back(f);
        std::stable_sort(oldest->begin(), oldest->end(), older);
      } else if (f.created < oldest->back().created) {
        oldest->back() = f;
        std::stable_sort(oldest->begin(), oldest->end(), older);
      }
    }
    return size;
  }
  if (!S_ISDIR(st.st_mode)) return 0;
  QDir dir(path);
  // Hidden and system entries are listed too, so their bytes count and a folder holding one of
  // them is not taken for empty.
  const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  uint64_t total = 0;
  // Judged by the listing made before the walk: a folder whose last subfolder is removed below
  // still counts as filled until a later walk.
  bool onlyIgnorable = true;
  for (const QString& e : entries) {
    if (e != QLatin1String(".DS_Store")) onlyIgnorable = false;
    total += usedStorage(dir.filePath(e), oldest, root, today);
  }
  const QString clean = QDir::cleanPath(path);
  // A recording is filed by making its day folder and then moving the file
  // in: a folder changed within the last minute may be between the two.
  const bool settled = ::time(nullptr) - st.st_mtim.tv_sec >= kEmptyFolderAgeSeconds;
  // The slash after root keeps a neighbour such as "/rec2" from passing as a part of "/rec".
  if (onlyIgnorable && settled && clean != root && clean.startsWith(root + "/") && clean != today) {
    QFile::remove(dir.filePath(".DS_Store"));
    // rmdir fails on a folder that is not empty, so a recording that arrived after the listing is
    // kept.
    QDir().rmdir(clean);
  }
  return total;
}

QXLocalRecordManager::StorageReport QXLocalRecordManager::checkStorage() { return checkStorage(todayFolder()); }

QXLocalRecordManager::StorageReport QXLocalRecordManager::checkStorage(const QString& today) {
  auto h = host();
  StorageReport r;
  const QString folder = h->recordPath();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    if (!folder.isEmpty()) QDir().mkpath(folder);
    // Tested again instead of relying on mkpath, which also covers a plain file standing at that
    // path.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      r.folderMissing = true;
      notEnoughStorage_.store(true);
      const QString text = QStringLiteral("The record folder %1 is missing and cannot be made").arg(folder);
      qCWarning(lcModel) << text;
      emit storageProblem(text);
      return r;
    }
  }
  // No quota (a refused or non-positive one) deletes nothing for the quota:
  // only the user's own choice of size may empty the folder down to it.
  const QXLocalRecordSettings settings = h->settings();
  const bool haveQuota = settings.folderSizeTrusted && settings.folderSize >= 1;
  // The setting is in units of 1024 MiB: 50 becomes 51200 MiB.
  const uint64_t quotaMiB = haveQuota ? uint64_t(settings.folderSize) * 1024 : 0;
  uint64_t free = h->freeBytes(folder);
  const bool low = free < kMinFreeBytes;
  // Set from the space measured before the deletions, so space they free lifts the block at the
  // next check.
  notEnoughStorage_.store(low);
  // Recording that stops for want of space is not stopped in silence.
  if (!low) {
    lowStorageTold_.store(false);
  } else if (settings.enableLocalRecord && !lowStorageTold_.exchange(true)) {
    const QString text = QStringLiteral("Local recording has stopped: the volume of the record folder %1 has less "
                                        "than 1 GiB free. It starts again once 1 GiB is free.")
                             .arg(folder);
    qCWarning(lcModel) << text;
    emit storageProblem(text);
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    std::vector<OldFile> oldest;
    uint64_t used = usedStorage(folder, &oldest, QDir::cleanPath(folder), today);
    r.usedBytes = used;
    r.freeBytes = free;
    // Bytes are rounded down to whole MiB, and reaching the quota already counts as over it.
    const bool overQuota = haveQuota && (used >> 20) >= quotaMiB;
    // Low free space deletes record files only while deleting them can lift
    // it above the mark: other files filling the volume never empty the folder.
    const bool lowSpace = (free >> 20) <= kFreeMarkMiB && ((free + used) >> 20) > kFreeMarkMiB;
    if (!overQuota && !lowSpace) break;
    int deleted = 0;
    uint64_t freed = 0;
    for (const OldFile& f : oldest) {
      struct stat st {};
      const QByteArray native = QFile::encodeName(f.path);
      // The file may have gone or been replaced since the walk, so it is looked at again, which
      // also gives the size to subtract.
      if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlink(native.constData()) != 0) continue;
      qCInfo(lcModel) << "Deleted the old record file" << f.path;
      ++deleted;
      // The minimum keeps the unsigned value from wrapping when a file has grown since it was
      // counted.
      used -= std::min<uint64_t>(used, uint64_t(st.st_size));
      freed += uint64_t(st.st_size);
      // Stop as soon as both rules are met, counting what the deletions freed.
      if ((!haveQuota || (used >> 20) < quotaMiB) && ((free + freed) >> 20) > kFreeMarkMiB) break;
    }
    r.deleted += deleted;
    r.usedBytes = used;
    // When nothing could be deleted, another pass would meet the same files, so the loop ends
    // here.
    if (deleted == 0) break;
    // Measured again because freed is an estimate: other writers use the volume at the same time.
    free = h->freeBytes(folder);
    r.freeBytes = free;
  }
  return r;
}
