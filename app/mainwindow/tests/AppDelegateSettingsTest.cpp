// The user's local preferences: keys and defaults, the one-key setters of
// the local-record dictionary, the schedule read within bounds, folders
// and their bookmarks, volume sizes, and the auto-add password that only
// the secret store may hold.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "AppDelegateSettings.h"
#include "AppTestSupport.h"
#include "MainQueue.h"
#include "Settings.h"
#include "WaitFor.h"

namespace {

class AppDelegateSettingsTest : public ::testing::Test {
 protected:
  AppTestEnvironment env;
  AppDelegateSettings settings{"Northwind Viewer"};

  QVariantMap storedDictionary() const { return Settings::value(AppDelegateSettings::kLocalRecordSettingsKey).toMap(); }
};

QVariantMap customDictionary() {
  QVariantList table;
  for (int i = 0; i < 168; ++i) table << (i % 3) - 1;
  return QVariantMap{{"enableLocalRecord", true}, {"fileDuration", 7},   {"folderSize", 80},
                     {"spaceWarning", 3},         {"streamType", 4},     {"postRecordTime", 9},
                     {"timeTable", table}};
}

}  // namespace

TEST_F(AppDelegateSettingsTest, FreshInstallReadsTheDefaults) {
  EXPECT_FALSE(settings.isAutoAddDevice());
  EXPECT_EQ(settings.usernameForAutoAdd(), "admin");
  EXPECT_EQ(settings.passwordForAutoAdd(), "");
  EXPECT_FALSE(settings.passwordForAutoAdd().isNull());

  EXPECT_FALSE(settings.enableLocalRecord());
  EXPECT_EQ(settings.fileDurationOfLocalRecord(), 5);
  EXPECT_EQ(settings.folderSizeOfLocalRecord(), 50);
  EXPECT_EQ(settings.spaceWarningOfLocalRecord(), 10);
  EXPECT_EQ(settings.streamTypeOfLocalRecord(), 1);
  EXPECT_EQ(settings.postRecordTimeOfLocalRecord(), 5);
  const QXLocalRecordTimeTable table = settings.timeTableOfLocalRecord();
  for (const auto& day : table.iTimeTable) {
    for (int32_t cell : day) ASSERT_EQ(cell, -1);
  }
  EXPECT_EQ(AppDelegateSettings::enableOfDefaultLocalRecord(), 0);
  EXPECT_EQ(AppDelegateSettings::spaceWarningOfDefaultLocalRecord(), 10);
  // Nothing was written by reading.
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kLocalRecordSettingsKey));

  // Default folders lie under Downloads, named after the display name, and
  // are made when asked for.
  const QString base = env.downloads() + "/Northwind Viewer";
  EXPECT_EQ(settings.snapPath(), base + "/Snap");
  EXPECT_EQ(settings.downloadPath(), base + "/Download");
  EXPECT_EQ(settings.recordPath(), base + "/Record");
  for (const char* leaf : {"Snap", "Download", "Record"}) EXPECT_TRUE(QFileInfo(base + "/" + leaf).isDir()) << leaf;

  EXPECT_EQ(settings.cachFilesFolderPath(), env.dataFolder());
  EXPECT_EQ(settings.tempFilesFolderPath(), env.dataFolder() + "/TEMPFILES");
  EXPECT_EQ(settings.recordFolderPathForToday(), base + "/Record/" + QDate::currentDate().toString("yyyyMMdd"));
  EXPECT_FALSE(QFileInfo(settings.recordFolderPathForToday()).exists());
}

TEST_F(AppDelegateSettingsTest, KeysAreWrittenAsNamed) {
  settings.setIsAutoAddDevice(true);
  settings.setUsernameForAutoAdd("viewer");
  settings.setUsernameForAutoAdd(QString());  // ignored
  settings.setRecordPath(env.root());
  settings.setSpaceWarningOfLocalRecord(12);
  EXPECT_TRUE(env.settingsFile().startsWith(env.root()));
  EXPECT_TRUE(env.settingsFileBytes().contains("QalvexUsernameForAutoAddKey=viewer"));
  EXPECT_TRUE(Settings::value("QalvexIsAutoAddDevicesKey").toBool());
  EXPECT_EQ(Settings::value("QalvexUsernameForAutoAddKey").toString(), "viewer");
  EXPECT_EQ(Settings::value("QalvexRecrodFileFolder").toString(), env.root());
  EXPECT_EQ(Settings::value("QalvexRecrodFolderBookmark").toByteArray(), env.root().toUtf8());
  EXPECT_EQ(Settings::value("LocalRecordSettingsDictionaryKey").toMap().value("spaceWarning").toLongLong(), 12);
  EXPECT_TRUE(settings.isAutoAddDevice());
  EXPECT_EQ(settings.usernameForAutoAdd(), "viewer");
}

// Writing one local-record setting leaves the other six exactly as stored.
TEST_F(AppDelegateSettingsTest, OneKeyWrittenLeavesSix) {
  QXLocalRecordTimeTable table{};
  table.iTimeTable[6][23] = 1;
  struct Case {
    const char* key;
    std::function<void(const AppDelegateSettings&)> set;
    QVariant expected;
  };
  QVariantList expectedTable = AppDelegateSettings::listFromTimeTable(table);
  const Case cases[] = {
      {"enableLocalRecord", [](const AppDelegateSettings& s) { s.setEnableOfLocalRecord(false); }, false},
      {"fileDuration", [](const AppDelegateSettings& s) { s.setFileDurationOfLocalRecord(30); }, 30},
      {"folderSize", [](const AppDelegateSettings& s) { s.setFolderSizeOfLocalRecord(500); }, 500},
      {"spaceWarning", [](const AppDelegateSettings& s) { s.setSpaceWarningOfLocalRecord(20); }, 20},
      {"streamType", [](const AppDelegateSettings& s) { s.setStreamTypeOfLocalRecord(0); }, 0},
      {"postRecordTime", [](const AppDelegateSettings& s) { s.setPostRecordTimeOfLocalRecord(15); }, 15},
      {"timeTable", [table](const AppDelegateSettings& s) { s.setTimeTableOfLocalRecord(table); }, expectedTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const QVariantMap before = customDictionary();
    settings.setLocalRecordSettings(before);
    c.set(settings);
    const QVariantMap after = storedDictionary();
    ASSERT_EQ(after.size(), 7);
    for (auto it = before.begin(); it != before.end(); ++it) {
      if (it.key() == c.key) {
        if (it.key() == "timeTable") {
          EXPECT_EQ(after.value(it.key()).toList(), c.expected.toList());
        } else {
          EXPECT_EQ(after.value(it.key()).toLongLong(), c.expected.toLongLong());
        }
      } else {
        EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
      }
    }
  }
}

TEST_F(AppDelegateSettingsTest, PartialDictionaryIsNotFilledFromTheDefaults) {
  settings.setLocalRecordSettings(QVariantMap{{"fileDuration", 9}});
  EXPECT_EQ(settings.fileDurationOfLocalRecord(), 9);
  EXPECT_EQ(settings.spaceWarningOfLocalRecord(), 10);  // missing reads as the default
  settings.setFolderSizeOfLocalRecord(70);
  const QVariantMap stored = storedDictionary();
  EXPECT_EQ(stored.keys(), (QStringList{"fileDuration", "folderSize"}));

  // No dictionary at all: a setter starts from the defaults.
  Settings::remove(AppDelegateSettings::kLocalRecordSettingsKey);
  settings.setPostRecordTimeOfLocalRecord(30);
  EXPECT_EQ(storedDictionary().size(), 7);
  EXPECT_EQ(settings.folderSizeOfLocalRecord(), 50);
  EXPECT_EQ(settings.postRecordTimeOfLocalRecord(), 30);
}

// Values of the wrong type or out of range read as the defaults, as the
// recorder reads them; good values beside them are kept.
TEST_F(AppDelegateSettingsTest, BadStoredValuesReadAsTheDefaults) {
  settings.setLocalRecordSettings(QVariantMap{{"enableLocalRecord", "yes please"},
                                              {"fileDuration", -3},
                                              {"folderSize", "fifty"},
                                              {"spaceWarning", qlonglong(1) << 40},
                                              {"streamType", 3},
                                              {"postRecordTime", 10}});
  EXPECT_FALSE(settings.enableLocalRecord());
  EXPECT_EQ(settings.fileDurationOfLocalRecord(), 5);
  EXPECT_EQ(settings.folderSizeOfLocalRecord(), 50);
  EXPECT_EQ(settings.spaceWarningOfLocalRecord(), 10);
  EXPECT_EQ(settings.streamTypeOfLocalRecord(), 1);
  EXPECT_EQ(settings.postRecordTimeOfLocalRecord(), 10);
  // Reading repairs nothing on disk: the user's file stays as it is.
  EXPECT_EQ(storedDictionary().value("folderSize").toString(), "fifty");
}

// An edited or damaged file may hold a schedule of any length or content;
// it is read within its bounds, what is missing or no number means "none".
TEST_F(AppDelegateSettingsTest, StoredScheduleIsReadWithinBounds) {
  struct Case {
    const char* what;
    QVariantList list;
    int firstCell;
    int cell5;
    int lastCell;
  };
  QVariantList longList, shortList, junk;
  for (int i = 0; i < 200; ++i) longList << 1;
  for (int i = 0; i < 6; ++i) shortList << 0;
  junk << "x" << QVariantMap{} << 1 << 0 << qlonglong(1) << qlonglong(1) + INT32_MAX;
  const Case cases[] = {
      {"longer than 168", longList, 1, 1, 1},
      {"shorter", shortList, 0, 0, -1},
      {"empty", {}, -1, -1, -1},
      {"not numbers", junk, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QVariantMap dict = customDictionary();
    dict.insert("timeTable", c.list);
    settings.setLocalRecordSettings(dict);
    const QXLocalRecordTimeTable t = settings.timeTableOfLocalRecord();
    EXPECT_EQ(t.iTimeTable[0][0], c.firstCell);
    EXPECT_EQ(t.iTimeTable[0][5], c.cell5);
    EXPECT_EQ(t.iTimeTable[6][23], c.lastCell);
  }
  // Something else than a dictionary under the key counts as none.
  Settings::setValue(AppDelegateSettings::kLocalRecordSettingsKey, "garbage");
  EXPECT_EQ(settings.fileDurationOfLocalRecord(), 5);
  EXPECT_EQ(settings.timeTableOfLocalRecord().iTimeTable[3][3], -1);
}

TEST_F(AppDelegateSettingsTest, ScheduleTravelsDayByDayHourZeroFirst) {
  QXLocalRecordTimeTable t{};
  t.iTimeTable[0][1] = 1;
  t.iTimeTable[1][0] = -1;
  settings.setTimeTableOfLocalRecord(t);
  const QVariantList list = storedDictionary().value("timeTable").toList();
  ASSERT_EQ(list.size(), 168);
  EXPECT_EQ(list[1].toInt(), 1);
  EXPECT_EQ(list[24].toInt(), -1);
  const QXLocalRecordTimeTable back = settings.timeTableOfLocalRecord();
  EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
}

TEST_F(AppDelegateSettingsTest, FolderSettersKeepBookmarksAsPlainPaths) {
  const QString first = env.root() + "/first", second = env.root() + "/second";
  QDir().mkpath(first);
  QDir().mkpath(second);
  settings.setRecordPath(first);
  settings.setSnapPath(second);
  EXPECT_EQ(settings.startAccessingSecurityFolders(), (QStringList{second, first}));

  // A new folder replaces path and bookmark; the next launch opens only it.
  settings.setRecordPath(second);
  EXPECT_EQ(Settings::value(AppDelegateSettings::kRecordFolderBookmarkKey).toByteArray(), second.toUtf8());

  // A bookmark that cannot be made leaves the old one beside the new path.
  const QString missing = env.root() + "/not-there";
  settings.setRecordPath(missing);
  EXPECT_EQ(settings.recordPath(), missing);
  EXPECT_EQ(Settings::value(AppDelegateSettings::kRecordFolderBookmarkKey).toByteArray(), second.toUtf8());
  EXPECT_FALSE(QFileInfo(missing).exists());  // not made
  EXPECT_EQ(settings.getFileSystemFreeSize(missing), 0u);

  // A stored folder that was deleted stays as stored; its bookmark is skipped.
  settings.setDownloadPath(first);
  QDir(first).removeRecursively();
  EXPECT_EQ(settings.downloadPath(), first);
  EXPECT_EQ(settings.startAccessingSecurityFolders(), (QStringList{second, second}));
}

TEST_F(AppDelegateSettingsTest, VolumeSizesComeFromStatvfs) {
  struct statvfs st {};
  ASSERT_EQ(::statvfs(QFile::encodeName(env.root()).constData(), &st), 0);
  EXPECT_EQ(settings.getFileSystemSize(env.root()), uint64_t(st.f_blocks) * st.f_frsize);
  const uint64_t free = settings.getFileSystemFreeSize(env.root());
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, settings.getFileSystemSize(env.root()));

  QFile file(env.root() + "/plain");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(settings.getFileSystemFreeSize(file.fileName()), 0u);  // not a folder
  EXPECT_EQ(settings.getFileSystemSize(env.root() + "/missing"), 0u);
  // An empty path asks for the Documents folder.
  EXPECT_EQ(settings.getFileSystemSize(QString()), settings.getFileSystemSize(env.documents()));
  QDir(env.documents()).removeRecursively();
  EXPECT_EQ(settings.getFileSystemSize(QString()), 0u);
}

TEST_F(AppDelegateSettingsTest, HelpAddressOpensOnlyForTheWeb) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"http://help.example.com/viewer", true},
      {"https://help.example.com/viewer?page=1", true},
      {"", false},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://help.example.com/", false},
      {"httpx://help.example.com/", false},
      {"help.example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AppDelegateSettings::isOpenableHelpURL(c.url), c.opens) << c.url;
  EXPECT_EQ(settings.helpWebpageURL(), "");
}

// An auto-add password stored in the clear by an earlier version is moved
// into the secret store on the first read; the clear copy goes only once the
// store holds it.
TEST_F(AppDelegateSettingsTest, LegacyPasswordMovesIntoTheSecretStore) {
  Settings::setValue(AppDelegateSettings::kLegacyPasswordForAutoAddKey, "old-secret-1");
  QStringList told;
  settings.setSecretStoreFailureHandler([&](const QString& m) { told << m; });

  env.secrets().setAvailable(false);
  EXPECT_EQ(settings.passwordForAutoAdd(), "old-secret-1");
  EXPECT_EQ(settings.passwordForAutoAdd(), "old-secret-1");
  EXPECT_TRUE(Settings::contains(AppDelegateSettings::kLegacyPasswordForAutoAddKey));
  EXPECT_EQ(told.size(), 1);  // once per run
  EXPECT_FALSE(told.value(0).contains("old-secret-1"));

  env.secrets().setAvailable(true);
  EXPECT_EQ(settings.passwordForAutoAdd(), "old-secret-1");
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kLegacyPasswordForAutoAddKey));
  EXPECT_EQ(env.secrets().entries().at(QXModelServices::kAutoAddPasswordAccount), "old-secret-1");
  EXPECT_EQ(settings.passwordForAutoAdd(), "old-secret-1");
  EXPECT_FALSE(env.settingsFileBytes().contains("old-secret-1"));
}

TEST_F(AppDelegateSettingsTest, PasswordGoesOnlyToTheSecretStore) {
  QStringList told;
  settings.setSecretStoreFailureHandler([&](const QString& m) { told << m; });
  settings.setUsernameForAutoAdd("finder");
  EXPECT_TRUE(settings.setPasswordForAutoAdd("auto-pass-7"));
  EXPECT_EQ(settings.passwordForAutoAdd(), "auto-pass-7");
  EXPECT_FALSE(settings.setPasswordForAutoAdd(QString()));  // ignored
  EXPECT_EQ(settings.passwordForAutoAdd(), "auto-pass-7");

  // No secret service: a message, and the password is stored nowhere.
  env.secrets().setAvailable(false);
  EXPECT_FALSE(settings.setPasswordForAutoAdd("auto-pass-8"));
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0], AppDelegateSettings::secretStoreUnavailableMessage());
  EXPECT_EQ(settings.passwordForAutoAdd(), "");
  const QByteArray file = env.settingsFileBytes();
  EXPECT_TRUE(file.contains("finder"));
  EXPECT_FALSE(file.contains("auto-pass-7"));
  EXPECT_FALSE(file.contains("auto-pass-8"));
}

// The windows' forms: asked on the secret store's queue, answered on the
// GUI thread; a refusal says why and leaves the stored password; a password
// set while an earlier version's clear copy remains takes its place.
TEST_F(AppDelegateSettingsTest, TheWindowsAskTheKeyringOffTheGuiThread) {
  Settings::setValue(AppDelegateSettings::kLegacyPasswordForAutoAddKey, "old-secret-2");
  std::optional<QString> found;
  bool foundOnGui = false;
  settings.lookUpPasswordForAutoAdd([&](const QString& p) {
    foundOnGui = MainQueue::isMainThread();
    found = p;
  });
  ASSERT_TRUE(testsupport::waitFor([&] { return found.has_value(); }));
  EXPECT_TRUE(foundOnGui);
  EXPECT_EQ(*found, "old-secret-2");
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kLegacyPasswordForAutoAddKey));

  std::optional<SecretStoreResult> stored;
  auto store = [&](const QString& password) {
    stored.reset();
    settings.storePasswordForAutoAdd(password, [&](const SecretStoreResult& r) {
      EXPECT_TRUE(MainQueue::isMainThread());
      stored = r;
    });
    return testsupport::waitFor([&] { return stored.has_value(); });
  };
  ASSERT_TRUE(store("new-secret-3"));
  EXPECT_TRUE(stored->ok());
  EXPECT_EQ(settings.passwordForAutoAdd(), "new-secret-3");

  env.secrets().setAvailable(false);
  ASSERT_TRUE(store("refused-secret-4"));
  EXPECT_FALSE(stored->ok());
  EXPECT_FALSE(stored->reason().empty());
  env.secrets().setAvailable(true);
  EXPECT_EQ(settings.passwordForAutoAdd(), "new-secret-3");

  // An earlier version's copy that could not move yet does not come back
  // over a password set since.
  Settings::setValue(AppDelegateSettings::kLegacyPasswordForAutoAddKey, "old-secret-5");
  ASSERT_TRUE(store("newer-secret-6"));
  EXPECT_EQ(settings.passwordForAutoAdd(), "newer-secret-6");
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kLegacyPasswordForAutoAddKey));
  const QByteArray file = env.settingsFileBytes();
  EXPECT_FALSE(file.contains("secret-"));
}

// The model reads the same settings through its services interface.
TEST_F(AppDelegateSettingsTest, ServesTheModel) {
  QXModelServices::install(std::make_shared<AppDelegateSettings>("Northwind Viewer"));
  settings.setIsAutoAddDevice(true);
  settings.setUsernameForAutoAdd("finder");
  ASSERT_TRUE(settings.setPasswordForAutoAdd("found-pass"));
  QXModelServices& model = QXModelServices::current();
  EXPECT_TRUE(model.isAutoAddDevice());
  EXPECT_EQ(model.usernameForAutoAdd(), "finder");
  EXPECT_EQ(model.passwordForAutoAdd(), "found-pass");
  EXPECT_EQ(model.defaultDeviceName(), "Device");
  EXPECT_EQ(model.recordPath(), env.downloads() + "/Northwind Viewer/Record");
  EXPECT_EQ(model.downloadPath(), env.downloads() + "/Northwind Viewer/Download");
  EXPECT_EQ(model.tempFilesFolderPath(), env.dataFolder() + "/TEMPFILES");
  // Other programs write to the disk meanwhile: the figure itself moves.
  EXPECT_GT(model.getFileSystemFreeSize(env.root()), 0u);
  EXPECT_EQ(model.getFileSystemFreeSize(env.root() + "/missing"), 0u);
  QXModelServices::install(nullptr);
}
