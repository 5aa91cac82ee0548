/*
 * Reads and writes the user's preferences straight through Settings, and the auto-add password
 * through SecretStore. The object itself holds just a display name and a failure handler, so
 * copies of it act on the same data. Folder getters fall back to a default folder, which they make
 * on the way. The local-record values share one dictionary: typed getters pass it through a
 * checked reader, and one-key setters rewrite it whole under a mutex. The blocking password calls
 * have asynchronous forms that work on the secret store's queue and post their answer to the main
 * queue.
 */
#include "AppDelegateSettings.h"

#include <sys/statvfs.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <mutex>

#include "MainWindowLog.h"
#include "QXLocalRecordManager.h"
#include "QXLocalize.h"
#include "MainQueue.h"
#include "SecretStore.h"
#include "SecretStoreQueue.h"
#include "Settings.h"
#include "XdgFolders.h"

namespace {

// One read-modify-write of the local-record dictionary at a time, so that
// two setters on two threads cannot lose each other's key.
std::mutex gLocalRecordMutex;

// The model reads the password on every LAN reply while auto-add is on: the
// user hears of a legacy copy that cannot move once per run.
std::atomic<bool> gLegacyStayReported{false};

// Qt returns an empty string when it cannot determine the location; the home folder's Documents
// then stands in, whether or not it exists.
QString documentsFolder() {
  const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return d.isEmpty() ? QDir::homePath() + "/Documents" : d;
}

// Fills st for the volume that holds the folder. The isDir test comes first because statvfs would
// also answer for a plain file; on false, st must not be used.
bool volumeOf(const QString& path, struct statvfs* st) {
  const QString folder = path.isEmpty() ? documentsFolder() : path;
  if (!QFileInfo(folder).isDir()) return false;
  return ::statvfs(QFile::encodeName(folder).constData(), st) == 0;
}

// Gives the path a bookmark holds, stored as UTF-8 bytes by setFolderPath. A key that was never
// written gives a null string, which the caller skips.
QString bookmarkPath(const char* key) {
  const QVariant v = Settings::value(key);
  if (!v.isValid()) return {};
  return QString::fromUtf8(v.toByteArray());
}

// Stores the auto-add password; a copy of an earlier version left in clear
// in the settings would win over it at the next read, so it goes too.
SecretStoreResult storeAutoAddPassword(const QString& password) {
  const std::shared_ptr<SecretStore> store = SecretStore::shared();
  SecretStoreResult result;
  // The result starts as NoService, so a missing store comes back as a failure with a reason
  // instead of a default-made result.
  result.status = SecretStoreResult::Status::NoService;
  if (store) result = store->storeWithResult(QXModelServices::kAutoAddPasswordAccount, password.toStdString());
  if (result.ok()) {
    Settings::remove(AppDelegateSettings::kLegacyPasswordForAutoAddKey);
  } else {
    qCWarning(lcMainWindow, "the secret store did not take the auto-add password: %s", result.reason().c_str());
  }
  return result;
}

// Reads a number out of a variant map, with 0 for a missing key or a value that does not convert.
// A bool converts too, so false gives 0 and true gives 1.
int64_t numberIn(const QVariantMap& map, const char* key) {
  bool ok = false;
  const qlonglong v = map.value(key).toLongLong(&ok);
  return ok ? v : 0;
}

}  // namespace

AppDelegateSettings::AppDelegateSettings(QString displayName)
    : displayName_(displayName.isEmpty() ? QGuiApplication::applicationDisplayName() : std::move(displayName)) {
  // The application's display name can be empty as well. The name becomes a path component, and
  // without it the default folders would be "/Snap", "/Download" and "/Record" directly under
  // Downloads.
  if (displayName_.isEmpty()) displayName_ = QStringLiteral("Tessarin");
}

const char* AppDelegateSettings::secretStoreUnavailableMessage() {
  return "The auto-add password was not saved: the desktop's secret service is not available.";
}

void AppDelegateSettings::reportSecretStoreFailure(const QString& message) const {
  qCWarning(lcMainWindow).noquote() << message;
  if (secretStoreFailed_) secretStoreFailed_(message);
}

// Auto-add

bool AppDelegateSettings::isAutoAddDevice() const { return Settings::value(kIsAutoAddDevicesKey, false).toBool(); }

void AppDelegateSettings::setIsAutoAddDevice(bool on) const { Settings::setValue(kIsAutoAddDevicesKey, on); }

QString AppDelegateSettings::usernameForAutoAdd() const {
  return Settings::value(kUsernameForAutoAddKey, QStringLiteral("admin")).toString();
}

void AppDelegateSettings::setUsernameForAutoAdd(const QString& name) const {
  // Null and empty differ here: QString() is ignored, while "" is stored and then read back as an
  // empty name instead of the "admin" default.
  if (name.isNull()) return;
  Settings::setValue(kUsernameForAutoAddKey, name);
}

QString AppDelegateSettings::passwordForAutoAdd() const {
  const std::shared_ptr<SecretStore> store = SecretStore::shared();
  // A clear copy left in the settings takes precedence over the secret store, so each read first
  // tries to move it. The old password is returned whether or not the move worked, and auto-add
  // keeps working without a secret service.
  if (Settings::contains(kLegacyPasswordForAutoAddKey)) {
    const QString legacy = Settings::value(kLegacyPasswordForAutoAddKey).toString();
    // The clear copy goes only once the store holds the password.
    if (store && store->store(kAutoAddPasswordAccount, legacy.toStdString())) {
      Settings::remove(kLegacyPasswordForAutoAddKey);
    } else if (!gLegacyStayReported.exchange(true)) {
      reportSecretStoreFailure(QStringLiteral("The auto-add password of an earlier version stays in the settings file "
                                              "until the desktop's secret service is available."));
    }
    return legacy;
  }
  const std::optional<std::string> secret = store ? store->lookup(kAutoAddPasswordAccount) : std::nullopt;
  // No store and no entry in the store both end as "", so a caller cannot tell them apart from an
  // empty password.
  return secret ? QString::fromStdString(*secret) : QString("");
}

bool AppDelegateSettings::setPasswordForAutoAdd(const QString& password) const {
  if (password.isNull()) return false;
  // The result's reason goes to the log inside storeAutoAddPassword; the handler gets the fixed
  // message.
  if (!storeAutoAddPassword(password).ok()) {
    reportSecretStoreFailure(secretStoreUnavailableMessage());
    return false;
  }
  return true;
}

void AppDelegateSettings::lookUpPasswordForAutoAdd(PasswordFound done) const {
  // A copy is the same settings, and may outlive this object on the queue.
  const AppDelegateSettings settings = *this;
  // The wait for the keyring happens on the queue; only the finished password crosses to the main
  // queue. An empty done is allowed: the look-up, with its move of a clear copy, still takes
  // place.
  SecretStoreQueue::shared().async([settings, done = std::move(done)] {
    const QString password = settings.passwordForAutoAdd();
    MainQueue::post([done, password] {
      if (done) done(password);
    });
  });
}

void AppDelegateSettings::storePasswordForAutoAdd(const QString& password, PasswordStored done) const {
  if (password.isNull()) return;
  // Calls the helper instead of setPasswordForAutoAdd, so that the full result reaches done.
  // Nothing of this object is captured, so it may be gone before the job runs.
  SecretStoreQueue::shared().async([password, done = std::move(done)] {
    const SecretStoreResult result = storeAutoAddPassword(password);
    MainQueue::post([done, result] {
      if (done) done(result);
    });
  });
}

QString AppDelegateSettings::defaultDeviceName() const {
  return QXLocalize::QXLocalFormatString(QXLocalize::kDefaultDeviceNameKey);
}

// Folders

QString AppDelegateSettings::snapDefaultPath() const {
  // With the display name "Tessarin" this gives Downloads/Tessarin/Snap. The folder is made on
  // each call, so one that was deleted during the run comes back at the next request.
  const QString path = XdgFolders::downloadsFolder() + QString("/%1/Snap").arg(displayName_);
  makedirectory(path);
  return path;
}

QString AppDelegateSettings::downloadDefaultPath() const {
  const QString path = XdgFolders::downloadsFolder() + QString("/%1/Download").arg(displayName_);
  makedirectory(path);
  return path;
}

QString AppDelegateSettings::recordDefaultPath() const {
  const QString path = XdgFolders::downloadsFolder() + QString("/%1/Record").arg(displayName_);
  makedirectory(path);
  return path;
}

QString AppDelegateSettings::snapPath() const {
  const QString stored = Settings::value(kSnapFileFolderKey).toString();
  // An empty stored path counts as unset, so setSnapPath with an empty string returns to the
  // default. A stored folder is neither checked nor made here; the download and record getters
  // work alike.
  return stored.isEmpty() ? snapDefaultPath() : stored;
}

QString AppDelegateSettings::downloadPath() const {
  const QString stored = Settings::value(kDownloadFileFolderKey).toString();
  return stored.isEmpty() ? downloadDefaultPath() : stored;
}

QString AppDelegateSettings::recordPath() const {
  const QString stored = Settings::value(kRecordFileFolderKey).toString();
  return stored.isEmpty() ? recordDefaultPath() : stored;
}

void AppDelegateSettings::setFolderPath(const char* pathKey, const char* bookmarkKey, const QString& path) const {
  // A bookmark can be made only of a folder that exists; a failed one leaves
  // the old bookmark in place beside the new path.
  const QFileInfo info(path);
  // A relative path would be resolved against the current directory, which can differ in another
  // run, so it gets no bookmark.
  if (!path.isEmpty() && info.isAbsolute() && info.isDir()) Settings::setValue(bookmarkKey, path.toUtf8());
  Settings::setValue(pathKey, path);
}

void AppDelegateSettings::setSnapPath(const QString& path) const {
  setFolderPath(kSnapFileFolderKey, kSnapFolderBookmarkKey, path);
}

void AppDelegateSettings::setDownloadPath(const QString& path) const {
  setFolderPath(kDownloadFileFolderKey, kDownloadFolderBookmarkKey, path);
}

void AppDelegateSettings::setRecordPath(const QString& path) const {
  setFolderPath(kRecordFileFolderKey, kRecordFolderBookmarkKey, path);
}

QStringList AppDelegateSettings::startAccessingSecurityFolders() const {
  QStringList opened;
  for (const char* key : {kSnapFolderBookmarkKey, kRecordFolderBookmarkKey, kDownloadFolderBookmarkKey}) {
    const QString path = bookmarkPath(key);
    if (!path.isEmpty() && QFileInfo(path).isDir()) opened << path;
  }
  return opened;
}

QString AppDelegateSettings::recordFolderPathForToday() const {
  // The date is local time, taken anew on each call: on 5 March 2025 the name ends in "/20250305",
  // and a call after midnight gives the next day's folder.
  return recordPath() + "/" + QDateTime::currentDateTime().toString("yyyyMMdd");
}

QString AppDelegateSettings::cachFilesFolderPath() const { return XdgFolders::dataFolder(); }

QString AppDelegateSettings::tempFilesFolderPath() const { return cachFilesFolderPath() + "/TEMPFILES"; }

void AppDelegateSettings::makedirectory(const QString& path) const {
  if (!path.isEmpty()) XdgFolders::makeFolder(path);
}

uint64_t AppDelegateSettings::getFileSystemFreeSize(const QString& path) const {
  struct statvfs st {};
  if (!volumeOf(path, &st)) return 0;
  // f_bavail counts the blocks an unprivileged process may use, leaving out those reserved for
  // root, and f_frsize is the unit of that count. Widening before the product keeps it from
  // overflowing: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more than 32 bits hold.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

uint64_t AppDelegateSettings::getFileSystemSize(const QString& path) const {
  struct statvfs st {};
  if (!volumeOf(path, &st)) return 0;
  // f_blocks is the whole volume in the same unit, reserved blocks included, so size minus free
  // can exceed the space that files take up.
  return uint64_t(st.f_blocks) * uint64_t(st.f_frsize);
}

// Help page

QString AppDelegateSettings::helpWebpageURL() const { return Settings::value(kHelpWebpageURLKey, QString()).toString(); }

void AppDelegateSettings::setHelpWebpageURL(const QString& url) const { Settings::setValue(kHelpWebpageURLKey, url); }

bool AppDelegateSettings::isOpenableHelpURL(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Local-record settings

QVariantMap AppDelegateSettings::localRecordDefaultSettings() {
  // The struct has no initialisers, so every cell must be written before the table is read. With
  // -1 throughout, switching recording on schedules nothing until the user fills in hours.
  QXLocalRecordTimeTable none;
  for (auto& day : none.iTimeTable) {
    for (int32_t& cell : day) cell = -1;
  }
  return QVariantMap{
      {kEnableLocalRecord, false},
      {kFileDuration, qlonglong(5)},
      {kFolderSize, qlonglong(50)},
      {kSpaceWarning, qlonglong(10)},
      {kStreamType, int32_t(1)},
      {kPostRecordTime, qlonglong(5)},
      {kTimeTable, listFromTimeTable(none)},
  };
}

QVariantMap AppDelegateSettings::localRecordSettings() const {
  const QVariant stored = Settings::value(kLocalRecordSettingsKey);
  // Something else under the key (an edited file) counts as no dictionary.
  if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap) return localRecordDefaultSettings();
  return stored.toMap();
}

void AppDelegateSettings::setLocalRecordSettings(const QVariantMap& settings) const {
  Settings::setValue(kLocalRecordSettingsKey, settings);
}

// The getters read through the model's checked reader, so the page, the
// disk alert and the recorder see the same values.
namespace {
// Each call reads and checks the whole dictionary again. Two getters called in a row can therefore
// see different states if a setter runs between them.
QXLocalRecordSettings checkedLocalRecord(const AppDelegateSettings& s) {
  return QXLocalRecordSettings::fromVariantMap(s.localRecordSettings());
}
}  // namespace

bool AppDelegateSettings::enableLocalRecord() const { return checkedLocalRecord(*this).enableLocalRecord; }
int64_t AppDelegateSettings::fileDurationOfLocalRecord() const { return checkedLocalRecord(*this).fileDuration; }
int64_t AppDelegateSettings::folderSizeOfLocalRecord() const { return checkedLocalRecord(*this).folderSize; }
int64_t AppDelegateSettings::spaceWarningOfLocalRecord() const { return checkedLocalRecord(*this).spaceWarning; }
int32_t AppDelegateSettings::streamTypeOfLocalRecord() const { return checkedLocalRecord(*this).streamType; }
int64_t AppDelegateSettings::postRecordTimeOfLocalRecord() const { return checkedLocalRecord(*this).postRecordTime; }
QXLocalRecordTimeTable AppDelegateSettings::timeTableOfLocalRecord() const {
  const QXLocalRecordSettings checked = checkedLocalRecord(*this);
  QXLocalRecordTimeTable table;
  for (size_t d = 0; d < 7; ++d)
    for (size_t h = 0; h < 24; ++h) table.iTimeTable[d][h] = checked.timeTable[d][h];
  return table;
}

int64_t AppDelegateSettings::enableOfDefaultLocalRecord() { return numberIn(localRecordDefaultSettings(), kEnableLocalRecord); }
int64_t AppDelegateSettings::fileDurationOfDefaultLocalRecord() {
  return numberIn(localRecordDefaultSettings(), kFileDuration);
}
int64_t AppDelegateSettings::folderSizeOfDefaultLocalRecord() { return numberIn(localRecordDefaultSettings(), kFolderSize); }
int64_t AppDelegateSettings::spaceWarningOfDefaultLocalRecord() {
  return numberIn(localRecordDefaultSettings(), kSpaceWarning);
}
int32_t AppDelegateSettings::streamTypeOfDefaultLocalRecord() {
  return int32_t(numberIn(localRecordDefaultSettings(), kStreamType));
}
int64_t AppDelegateSettings::postRecordTimeOfDefaultLocalRecord() {
  return numberIn(localRecordDefaultSettings(), kPostRecordTime);
}
QXLocalRecordTimeTable AppDelegateSettings::timeTableOfDefaultLocalRecord() {
  return timeTableFromList(localRecordDefaultSettings().value(kTimeTable).toList());
}

// The lock spans the read and the write: if two threads each read the old map, the later write
// would drop the other's key. std::mutex is not recursive, so nothing called from here may take it
// again.
void AppDelegateSettings::setLocalRecordValue(const char* key, const QVariant& value) const {
  std::lock_guard<std::mutex> lock(gLocalRecordMutex);
  QVariantMap settings = localRecordSettings();
  settings.insert(key, value);
  setLocalRecordSettings(settings);
}

void AppDelegateSettings::setEnableOfLocalRecord(bool on) const { setLocalRecordValue(kEnableLocalRecord, on); }
void AppDelegateSettings::setFileDurationOfLocalRecord(int64_t minutes) const {
  setLocalRecordValue(kFileDuration, qlonglong(minutes));
}
void AppDelegateSettings::setFolderSizeOfLocalRecord(int64_t gigabytes) const {
  setLocalRecordValue(kFolderSize, qlonglong(gigabytes));
}
void AppDelegateSettings::setSpaceWarningOfLocalRecord(int64_t gigabytes) const {
  setLocalRecordValue(kSpaceWarning, qlonglong(gigabytes));
}
void AppDelegateSettings::setStreamTypeOfLocalRecord(int32_t streamType) const {
  setLocalRecordValue(kStreamType, streamType);
}
void AppDelegateSettings::setPostRecordTimeOfLocalRecord(int64_t seconds) const {
  setLocalRecordValue(kPostRecordTime, qlonglong(seconds));
}
void AppDelegateSettings::setTimeTableOfLocalRecord(QXLocalRecordTimeTable table) const {
  setLocalRecordValue(kTimeTable, listFromTimeTable(table));
}

// Cell i belongs to day i / 24 and hour i % 24, so entry 30 is hour 6 of day 1. Missing entries,
// text that is no number and values outside int32_t become -1. Other integers pass unchanged,
// because the limit to -1, 0 and 1 is not applied here.
QXLocalRecordTimeTable AppDelegateSettings::timeTableFromList(const QVariantList& list) {
  QXLocalRecordTimeTable table;
  for (int i = 0; i < kTimeTableCells; ++i) {
    int32_t cell = -1;
    if (i < list.size()) {
      bool ok = false;
      const qlonglong v = list[i].toLongLong(&ok);
      if (ok && v >= INT32_MIN && v <= INT32_MAX) cell = int32_t(v);
    }
    table.iTimeTable[i / 24][i % 24] = cell;
  }
  return table;
}

// The inverse of timeTableFromList: 168 entries, day after day, so that a table written and read
// back keeps its cells.
QVariantList AppDelegateSettings::listFromTimeTable(const QXLocalRecordTimeTable& table) {
  QVariantList list;
  list.reserve(kTimeTableCells);
  for (const auto& day : table.iTimeTable) {
    for (int32_t cell : day) list << cell;
  }
  return list;
}
