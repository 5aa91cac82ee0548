// The local record manager with a clock, settings, channels and free space
// of the test's own: the hour grid, cuts after the file duration and at
// midnight, stream-type restarts, motion with its post-record stop, and the
// storage rules on a scratch tree of record files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <map>
#include <thread>

#include "MainQueue.h"
#include "ModelTestSupport.h"
#include "NotificationCenter.h"
#include "QXChannel.h"
#include "QXLocalRecordManager.h"
#include "QXNotifications.h"
#include "TimerSource.h"

namespace {

using namespace modeltest;

// Channels that record in name only: every call is logged.
class FakeHost : public QXLocalRecordHost {
 public:
  struct State {
    bool recording = false;
    bool motion = false;
    QDateTime started;
    int kind = -1;
    bool pre = false;
  };
  std::vector<QXChannelPtr> list;
  QXLocalRecordSettings s;  // written by the test while no storage check runs
  mutable std::mutex settingsMutex;
  std::shared_ptr<ManualTimerSource> timers;
  QDateTime base;
  QString root;
  std::function<uint64_t()> free = [] { return uint64_t(100) << 30; };
  mutable std::map<QXChannel*, State> state;
  std::vector<std::string> calls;

  std::vector<QXChannelPtr> channels() const override { return list; }
  QXLocalRecordSettings settings() const override {
    std::lock_guard<std::mutex> l(settingsMutex);
    return s;
  }
  void setFolderSize(int gb) {
    std::lock_guard<std::mutex> l(settingsMutex);
    s.folderSize = gb;
  }
  QDateTime now() const override { return base.addMSecs(qint64(timers->now() * 1000)); }
  QString recordPath() const override { return root; }
  uint64_t freeBytes(const QString&) const override { return free(); }
  bool isLocalRecording(QXChannel& c) const override { return state[&c].recording; }
  bool isMotion(QXChannel& c) const override { return state[&c].motion; }
  QDateTime localRecordStartDate(QXChannel& c) const override { return state[&c].started; }
  bool startLocalRecord(QXChannel& c, int kind, bool pre) override {
    State& st = state[&c];
    if (st.recording) return true;
    calls.push_back("start " + std::to_string(c.index()) + " " + std::to_string(kind) + (pre ? " pre" : ""));
    st.recording = true;
    st.started = now();
    st.kind = kind;
    st.pre = pre;
    return true;
  }
  QString stopLocalRecord(QXChannel& c) override {
    calls.push_back("stop " + std::to_string(c.index()));
    state[&c].recording = false;
    state[&c].started = QDateTime();
    return QString();
  }
  void cutLocalRecord(QXChannel& c) override {
    calls.push_back("cut " + std::to_string(c.index()));
    state[&c].started = now();
  }
};

class LocalRecordManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    host_ = std::make_shared<FakeHost>();
    host_->timers = std::make_shared<ManualTimerSource>();
    TimerSource::setCurrent(host_->timers);
    host_->base = QDateTime(QDate(2026, 12, 2), QTime(10, 0, 0));  // a Wednesday
    host_->root = dir_.path() + "/Record";
    QDir().mkpath(host_->root);
    for (int i = 0; i < 2; ++i) {
      auto c = std::make_shared<QXChannel>();
      c->setIndex(i);
      host_->list.push_back(c);
    }
    manager().setHost(host_);
  }
  void TearDown() override {
    manager().stopRecordSchedule();
    manager().stopStorageMointor();
    manager().setHost(nullptr);
    TimerSource::setCurrent(nullptr);
    QLocale::setDefault(QLocale::c());
  }
  static QXLocalRecordManager& manager() { return QXLocalRecordManager::sharedRecordManager(); }
  // Every cell of the grid.
  void setAll(int type) {
    for (auto& row : host_->s.timeTable) row.fill(type);
  }
  void advance(double seconds) {
    // In steps of a second, so every tick sees its own time.
    for (double done = 0; done < seconds; done += 1.0) host_->timers->advance(1.0);
  }
  FakeHost::State& st(int i) { return host_->state[host_->list[size_t(i)].get()]; }
  int count(const std::string& call) {
    return int(std::count(host_->calls.begin(), host_->calls.end(), call));
  }

  QTemporaryDir dir_;
  std::shared_ptr<FakeHost> host_;
};

TEST_F(LocalRecordManager, WithTheDefaultsNothingRecordsAndRunningRecordingsStop) {
  st(0).recording = true;
  manager().startRecordSchedule();  // ticks at once
  EXPECT_TRUE(manager().isRecordScheduleRunning());
  EXPECT_FALSE(st(0).recording);
  advance(30);
  EXPECT_FALSE(st(1).recording);
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"stop 0"}));
}

TEST_F(LocalRecordManager, ContinuousHoursRecordAndCutAfterTheFileDuration) {
  setAll(0);
  host_->s.fileDuration = 5;
  manager().startRecordSchedule();
  EXPECT_TRUE(st(0).recording);
  EXPECT_EQ(st(0).kind, 1);
  EXPECT_FALSE(st(0).pre);
  advance(297);
  EXPECT_EQ(count("cut 0"), 0);
  advance(6);  // checked every 3 s: within 5 min + 3 s
  EXPECT_EQ(count("cut 0"), 1);
  EXPECT_EQ(count("cut 1"), 1);
  // An hour of no recording stops them at its next tick.
  host_->s.timeTable[size_t(QXLocalRecordManager::timeTableRowForDate(host_->now().date()))][10] = -1;
  advance(3);
  EXPECT_FALSE(st(0).recording);
  EXPECT_FALSE(st(1).recording);
  manager().stopRecordSchedule();
  EXPECT_FALSE(manager().isRecordScheduleRunning());
}

TEST_F(LocalRecordManager, MidnightCutsEveryRecordingOnceEvenWhenTheTickIsLate) {
  setAll(0);
  host_->s.fileDuration = 600;
  host_->base = QDateTime(QDate(2026, 12, 2), QTime(23, 59, 50));
  manager().startRecordSchedule();
  ASSERT_TRUE(st(0).recording);
  advance(9);  // 23:59:59
  EXPECT_EQ(count("cut 0"), 0);
  advance(3);  // 00:00:02
  EXPECT_EQ(count("cut 0"), 1);
  EXPECT_EQ(count("cut 1"), 1);
  advance(30);
  EXPECT_EQ(count("cut 0"), 1);

  // A main thread held up past the ten seconds after midnight still cuts.
  manager().stopRecordSchedule();
  host_->calls.clear();
  host_->base = QDateTime(QDate(2026, 12, 3), QTime(23, 59, 58)).addMSecs(-qint64(host_->timers->now() * 1000));
  manager().startRecordSchedule();
  host_->base = host_->base.addSecs(20);  // the next tick comes only at 00:00:18
  manager().recordTimerAction();
  EXPECT_EQ(count("cut 0"), 1);
}

TEST_F(LocalRecordManager, AStreamTypeChangeRestartsWithTheNewKind) {
  setAll(0);
  manager().startRecordSchedule();
  ASSERT_EQ(st(0).kind, 1);
  host_->s.streamType = 0;
  advance(3);
  EXPECT_EQ(st(0).kind, 0);
  EXPECT_EQ(count("stop 0"), 1);
  EXPECT_EQ(count("start 0 0"), 1);
  advance(9);
  EXPECT_EQ(count("start 0 0"), 1);  // once

  // In a motion hour only channels recording with motion restart, with pre-record.
  setAll(1);
  st(0).motion = true;
  host_->s.streamType = 2;
  advance(3);
  EXPECT_EQ(count("start 0 2 pre"), 1);
  EXPECT_EQ(count("start 1 2 pre"), 0);
  EXPECT_TRUE(st(1).recording);  // no motion: left as it is
  EXPECT_EQ(st(1).kind, 0);
}

TEST_F(LocalRecordManager, MotionStartsARecordingThatStopsThePostRecordTimeLater) {
  setAll(1);
  host_->s.enableLocalRecord = true;
  host_->s.postRecordTime = 5;
  manager().startRecordSchedule();
  QXChannel* c0 = host_->list[0].get();
  // The device's event thread posts; the work happens on the main queue.
  std::thread([c0] { NotificationCenter::defaultCenter().post(QXNotification::ChannelMotionIsTrue, c0); }).join();
  EXPECT_FALSE(st(0).recording);
  MainQueue::runPending();
  pumpMainQueue();
  ASSERT_TRUE(st(0).recording);
  EXPECT_TRUE(st(0).pre);
  st(0).motion = true;

  manager().handleMotion(c0, false);
  EXPECT_TRUE(manager().hasPendingStop(c0));
  advance(4);
  EXPECT_TRUE(st(0).recording);
  manager().handleMotion(c0, true);  // motion again: the stop is off
  EXPECT_FALSE(manager().hasPendingStop(c0));
  advance(10);
  EXPECT_TRUE(st(0).recording);
  manager().handleMotion(c0, false);
  advance(5);
  EXPECT_FALSE(st(0).recording);
  EXPECT_FALSE(manager().hasPendingStop(c0));

  // A channel of no device, and motion while local recording is off, do nothing.
  QXChannel stranger;
  manager().handleMotion(&stranger, true);
  host_->s.enableLocalRecord = false;
  manager().handleMotion(c0, true);
  EXPECT_FALSE(st(0).recording);
  // A continuous hour ends a pending stop.
  host_->s.enableLocalRecord = true;
  manager().handleMotion(c0, true);
  manager().handleMotion(c0, false);
  ASSERT_TRUE(manager().hasPendingStop(c0));
  setAll(0);
  advance(3);
  EXPECT_FALSE(manager().hasPendingStop(c0));
  advance(10);
  EXPECT_TRUE(st(0).recording);
}

TEST_F(LocalRecordManager, WeekdayRowsFollowTheFirstDayOfTheWeek) {
  const QDate monday(2026, 11, 30), sunday(2026, 12, 6);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(QXLocalRecordManager::timeTableRowForDate(monday), 0);
  EXPECT_EQ(QXLocalRecordManager::timeTableRowForDate(sunday), 6);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(QXLocalRecordManager::timeTableRowForDate(sunday), 0);
  EXPECT_EQ(QXLocalRecordManager::timeTableRowForDate(monday), 1);
  host_->s.timeTable[1][7] = 0;
  EXPECT_EQ(manager().getRecordTypeForDate(QDateTime(monday, QTime(7, 59, 0))), 0);
  EXPECT_EQ(manager().getRecordTypeForDate(QDateTime(monday, QTime(8, 0, 0))), -1);
}

TEST(LocalRecordFiles, RecordFileNamePattern) {
  const std::pair<const char*, bool> table[] = {
      {"/r/20261201/Door-CH01-20261201100000-20261201100500.mp4", true},
      {"/r/Door-20261201100000-20261201100500.MP4", true},
      {"/r/Door-20261201100000-20261201100500.mp4.part", false},
      {"/r/Door-2026120110000-20261201100500.mp4", false},
      {"/r/Door_20261201100000-20261201100500.mp4", false},
      {"/r/notes.txt", false},
  };
  for (auto [path, is] : table) EXPECT_EQ(QXLocalRecordManager::isQalvexRecordFile(path), is) << path;
  EXPECT_FALSE(QXLocalRecordManager::isQalvexRecordFile(QString()));
}

// A tree of record files of given sizes (sparse), oldest first.
class LocalRecordStorage : public LocalRecordManager {
 protected:
  QString addFile(const QString& day, const QString& name, uint64_t mib) {
    QDir().mkpath(host_->root + "/" + day);
    const QString path = host_->root + "/" + day + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(qint64(mib << 20)));
    f.close();
    // Older files first, both in birth and in change time.
    struct timeval times[2] = {{1700000000 + long(files_.size()) * 60, 0}, {1700000000 + long(files_.size()) * 60, 0}};
    utimes(QFile::encodeName(path).constData(), times);
    files_.push_back(path);
    waitPastBirthOf(path);
    return path;
  }
  // The next file is born later than this one. Birth times (where the file
  // system keeps them) come from a clock that moves in ticks of some ms, and
  // cannot be set: wait until that clock is past this birth.
  static void waitPastBirthOf(const QString& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
      return;  // ordered by the change times set above
    const auto born = std::chrono::seconds(sx.stx_btime.tv_sec) + std::chrono::nanoseconds(sx.stx_btime.tv_nsec);
    auto now = [] {
      struct timespec t {};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
      return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (now() <= born && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_GT(now(), born) << "the file clock stood still";
  }
  QString recordName(int i) const {
    const QString day = QStringLiteral("202611") + QString::number(i + 10);
    return "Door-CH01-" + day + "100000-" + day + "100500.mp4";
  }
  uint64_t bytesUnder() const {
    uint64_t total = 0;
    QDirIterator it(host_->root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) total += uint64_t(QFileInfo(it.next()).size());
    return total;
  }
  std::vector<QString> files_;
};

TEST_F(LocalRecordStorage, OverQuotaDeletesTheOldestRecordFilesFirst) {
  host_->s.folderSize = 1;  // 1024 MiB
  // Made in the reverse order of their names: the age, not the name, picks.
  for (int i = 0; i < 8; ++i) addFile("20261120", recordName(7 - i), 200);
  const QString other = addFile("20261120", "notes-20261101100000.txt", 300);
  auto r = manager().checkStorage();
  EXPECT_EQ(r.deleted, 5);  // one pass of five brings 1900 MiB under 1024
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(QFile::exists(files_[size_t(i)])) << i;
  for (int i = 5; i < 8; ++i) EXPECT_TRUE(QFile::exists(files_[size_t(i)])) << i;
  EXPECT_TRUE(QFile::exists(other));
  EXPECT_FALSE(manager().isNotEnoughStorage());
  // Under quota now: nothing more goes.
  EXPECT_EQ(manager().checkStorage().deleted, 0);
}

TEST_F(LocalRecordStorage, LowFreeSpaceDeletesOnlyWhatCanLiftItAboveTheMark) {
  for (int i = 0; i < 8; ++i) addFile("20261120", recordName(i), 200);
  // A volume of 3500 MiB holding nothing but the record folder.
  host_->free = [this] { return (uint64_t(3500) << 20) - bytesUnder(); };
  auto r = manager().checkStorage();
  EXPECT_EQ(r.deleted, 6);  // 1600 -> 400 MiB: free 3100 MiB, above the mark
  EXPECT_GT(r.freeBytes >> 20, 3072u);
  EXPECT_TRUE(QFile::exists(files_[6]));
  EXPECT_TRUE(QFile::exists(files_[7]));

  // Other files fill the volume: deleting every record file could not lift
  // free space above the mark, so none goes.
  host_->free = [] { return uint64_t(2000) << 20; };
  EXPECT_EQ(manager().checkStorage().deleted, 0);
  EXPECT_TRUE(QFile::exists(files_[6]));
}

TEST_F(LocalRecordStorage, LinksAreNotFollowedAndEmptyOldDayFoldersGo) {
  QTemporaryDir outside;
  const QString victim = outside.path() + "/Door-CH01-20200101100000-20200101100500.mp4";
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::WriteOnly));
  ASSERT_TRUE(v.resize(qint64(500) << 20));
  v.close();
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                    QFile::encodeName(host_->root + "/20261101").constData()),
            0);
  ASSERT_EQ(symlink(QFile::encodeName(victim).constData(),
                    QFile::encodeName(host_->root + "/Door-CH01-20200101100000-20200101100501.mp4").constData()),
            0);
  QDir().mkpath(host_->root + "/20261102");  // empty, not today's
  QDir().mkpath(host_->root + "/20261103");
  QFile(host_->root + "/20261103/.DS_Store").open(QIODevice::WriteOnly);
  // Both unchanged for two minutes; one made just now may be about to
  // receive a recording being filed.
  const struct timeval old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  for (const char* day : {"/20261102", "/20261103"})
    ASSERT_EQ(utimes(QFile::encodeName(host_->root + day).constData(), old), 0);
  QDir().mkpath(host_->root + "/20261104");
  const QString today = host_->root + "/" + host_->now().toString("yyyyMMdd");
  QDir().mkpath(today);
  std::vector<QXLocalRecordManager::OldFile> oldest;
  EXPECT_EQ(manager().usedStorageOfFolderOrFile(host_->root, &oldest), 0u);
  EXPECT_TRUE(oldest.empty());
  // Over quota with files of its own: those go, what the links lead to stays.
  host_->s.folderSize = 1;
  for (int i = 0; i < 6; ++i) addFile(host_->now().toString("yyyyMMdd"), recordName(i), 200);
  EXPECT_EQ(manager().checkStorage().deleted, 1);
  EXPECT_TRUE(QFile::exists(victim));
  EXPECT_FALSE(QFileInfo::exists(host_->root + "/20261102"));
  EXPECT_FALSE(QFileInfo::exists(host_->root + "/20261103"));
  EXPECT_TRUE(QFileInfo::exists(host_->root + "/20261104"));
  EXPECT_TRUE(QFileInfo::exists(today));
  EXPECT_TRUE(QFileInfo(host_->root + "/20261101").isSymLink());
}

TEST_F(LocalRecordStorage, LittleFreeSpaceOrNoRecordFolderStopsLocalRecording) {
  QStringList reported;
  QObject scope;
  QObject::connect(&manager(), &QXLocalRecordManager::storageProblem, &scope,
                   [&](const QString& t) { reported << t; });
  setAll(0);
  host_->s.enableLocalRecord = true;
  manager().startRecordSchedule();
  ASSERT_TRUE(st(0).recording);
  host_->free = [] { return uint64_t(1023) << 20; };
  manager().checkStorage();
  EXPECT_TRUE(manager().isNotEnoughStorage());
  // The user hears why recording stopped, once while the space stays short.
  ASSERT_EQ(reported.size(), 1);
  EXPECT_TRUE(reported[0].contains("less than 1 GiB free")) << qPrintable(reported[0]);
  EXPECT_TRUE(reported[0].contains(host_->root)) << qPrintable(reported[0]);
  advance(3);
  EXPECT_FALSE(st(0).recording);
  manager().checkStorage();
  advance(9);
  EXPECT_FALSE(st(0).recording);
  EXPECT_EQ(reported.size(), 1);
  host_->free = [] { return uint64_t(1) << 30; };
  manager().checkStorage();
  EXPECT_FALSE(manager().isNotEnoughStorage());
  advance(3);
  EXPECT_TRUE(st(0).recording);
  // Short again: told again. With local recording off nothing stopped.
  host_->free = [] { return uint64_t(1023) << 20; };
  manager().checkStorage();
  EXPECT_EQ(reported.size(), 2);
  host_->free = [] { return uint64_t(1) << 30; };
  manager().checkStorage();
  host_->s.enableLocalRecord = false;
  host_->free = [] { return uint64_t(1023) << 20; };
  manager().checkStorage();
  EXPECT_TRUE(manager().isNotEnoughStorage());
  EXPECT_EQ(reported.size(), 2);
  reported.clear();

  // A record folder that cannot be made is reported, not a silent stop.
  QFile blocker(dir_.path() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  host_->root = dir_.path() + "/file/Record";
  auto r = manager().checkStorage();
  EXPECT_TRUE(r.folderMissing);
  EXPECT_FALSE(reported.isEmpty());
  EXPECT_TRUE(manager().isNotEnoughStorage());
  advance(3);
  EXPECT_FALSE(st(0).recording);
}

TEST_F(LocalRecordStorage, TheMonitorChecksEveryFiveSecondsOffTheMainThread) {
  host_->s.folderSize = 1;
  for (int i = 0; i < 8; ++i) addFile("20261120", recordName(i), 200);
  manager().startStorageMonitor();
  EXPECT_TRUE(manager().isStorageMonitorRunning());
  // 1600 MiB: three of the oldest go to come under 1024.
  ASSERT_TRUE(pumpUntil([&] { return !QFile::exists(files_[2]); }));
  EXPECT_TRUE(QFile::exists(files_[3]));
  for (int i = 8; i < 11; ++i) addFile("20261121", recordName(i), 200);
  // A tick while the last check still runs is skipped: the next one comes.
  ASSERT_TRUE(pumpUntil([&] {
    host_->timers->advance(5);
    return !QFile::exists(files_[5]);
  }));
  EXPECT_TRUE(QFile::exists(files_[6]));
  manager().stopStorageMointor();
  EXPECT_FALSE(manager().isStorageMonitorRunning());
}

}  // namespace

// What an edited or damaged settings file may hold as the quota. None of it
// deletes a recording (the unchecked reading made each a quota of 0, which
// emptied the folder), each refusal is logged once however often the value
// is read, and a quota of the user's choosing still deletes.
TEST_F(LocalRecordStorage, ABadStoredQuotaDeletesNothing) {
  for (int i = 0; i < 6; ++i) addFile("20261120", recordName(i), 10240);  // 60 GiB, sparse
  const QVariant bad[] = {QStringLiteral("fifty"), 0, -5, qlonglong(1) << 40, 1e300, 2.5, true,
                          QVariantList{50}, QString(), QVariant()};
  for (const QVariant& v : bad) {
    SCOPED_TRACE(v.toString().toStdString());
    const QVariantMap stored{{"folderSize", v}, {"enableLocalRecord", false}};
    QXLocalRecordSettings s = QXLocalRecordSettings::fromVariantMap(stored);
    EXPECT_EQ(s.folderSize, 50);
    EXPECT_FALSE(s.folderSizeTrusted);
    EXPECT_TRUE(s.isInRange());
    host_->s = s;
    EXPECT_EQ(manager().checkStorage().deleted, 0);
  }
  host_->s.folderSize = 0;
  host_->s.folderSizeTrusted = true;
  EXPECT_EQ(manager().checkStorage().deleted, 0);
  for (const QString& f : files_) EXPECT_TRUE(QFile::exists(f)) << qPrintable(f);

  {
    CapturedLog log;
    for (int i = 0; i < 3; ++i) QXLocalRecordSettings::fromVariantMap({{"folderSize", "fifty-one"}});
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find("fifty-one"); at != std::string::npos; at = text.find("fifty-one", at + 1)) ++n;
    EXPECT_EQ(n, 1u) << text;
  }

  host_->s = QXLocalRecordSettings::fromVariantMap({{"folderSize", 50}});
  EXPECT_TRUE(host_->s.folderSizeTrusted);
  EXPECT_EQ(manager().checkStorage().deleted, 2);  // 60 -> 40 GiB, under 50
  EXPECT_FALSE(QFile::exists(files_[1]));
  EXPECT_TRUE(QFile::exists(files_[2]));
}

// Every value is read within its range, of the right type, else as its
// default; the schedule comes as the 168 numbers the preferences page
// stores (or in the older form of 7 rows).
TEST(LocalRecordSettings, StoredValuesAreCheckedAndTheScheduleIsReadAsStored) {
  struct Case {
    const char* key;
    QVariant value;
    int QXLocalRecordSettings::*field;
    int expected;
  };
  const Case cases[] = {
      {"fileDuration", 7, &QXLocalRecordSettings::fileDuration, 7},
      {"fileDuration", 0, &QXLocalRecordSettings::fileDuration, 5},
      {"fileDuration", "ten", &QXLocalRecordSettings::fileDuration, 5},
      {"fileDuration", "8", &QXLocalRecordSettings::fileDuration, 8},
      {"folderSize", qlonglong(150), &QXLocalRecordSettings::folderSize, 150},
      {"spaceWarning", -1, &QXLocalRecordSettings::spaceWarning, 10},
      {"spaceWarning", 20.0, &QXLocalRecordSettings::spaceWarning, 20},
      {"streamType", 4, &QXLocalRecordSettings::streamType, 4},
      {"streamType", 2, &QXLocalRecordSettings::streamType, 1},
      {"postRecordTime", 15, &QXLocalRecordSettings::postRecordTime, 15},
      {"postRecordTime", qlonglong(1) << 33, &QXLocalRecordSettings::postRecordTime, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value.toString().toStdString());
    const QXLocalRecordSettings s = QXLocalRecordSettings::fromVariantMap({{c.key, c.value}});
    EXPECT_EQ(s.*c.field, c.expected);
  }
  EXPECT_TRUE(QXLocalRecordSettings::fromVariantMap({{"enableLocalRecord", true}}).enableLocalRecord);
  EXPECT_FALSE(QXLocalRecordSettings::fromVariantMap({{"enableLocalRecord", "maybe"}}).enableLocalRecord);

  QVariantList flat;
  for (int i = 0; i < 168; ++i) flat << -1;
  flat[2 * 24 + 10] = 0;
  flat[6 * 24 + 23] = 1;
  flat[5] = 7;  // no such kind: no recording
  const QXLocalRecordSettings s = QXLocalRecordSettings::fromVariantMap({{"timeTable", flat}});
  EXPECT_EQ(s.timeTable[2][10], 0);
  EXPECT_EQ(s.timeTable[6][23], 1);
  EXPECT_EQ(s.timeTable[0][5], -1);
  EXPECT_EQ(s.toVariantMap().value("timeTable").toList().size(), 168);
  const QXLocalRecordSettings back = QXLocalRecordSettings::fromVariantMap(s.toVariantMap());
  EXPECT_EQ(back.timeTable, s.timeTable);

  QVariantList rows;
  for (int d = 0; d < 7; ++d) {
    QVariantList day;
    for (int h = 0; h < 24; ++h) day << (d == 3 && h == 4 ? 1 : -1);
    rows << QVariant(day);
  }
  EXPECT_EQ(QXLocalRecordSettings::fromVariantMap({{"timeTable", rows}}).timeTable[3][4], 1);
}
