/*
 * Answers the model's questions about settings, folders and free space, and keeps the process-wide
 * instance that does the answering. Values come from the settings on each call, with a fallback
 * for an unset one; the password comes from the secret store instead. The folder getters build on
 * virtual calls, so replacing recordPath also moves the day folder. The instance sits in
 * gServices, guarded by gMutex and made on first use unless one was installed.
 */
#include "QXModelServices.h"

#include <sys/statvfs.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "SecretStore.h"
#include "Settings.h"
#include "XdgFolders.h"

namespace {
std::mutex gMutex;
std::shared_ptr<QXModelServices> gServices;
}  // namespace

bool QXModelServices::isAutoAddDevice() const { return Settings::value("QalvexIsAutoAddDevicesKey", false).toBool(); }

QString QXModelServices::usernameForAutoAdd() const {
  return Settings::value("QalvexUsernameForAutoAddKey", "admin").toString();
}

QString QXModelServices::passwordForAutoAdd() const {
  auto secret = SecretStore::shared()->lookup(kAutoAddPasswordAccount);
  return secret ? QString::fromStdString(*secret) : QString();
}

QString QXModelServices::defaultDeviceName() const { return QStringLiteral("Device"); }

QString QXModelServices::recordPath() const {
  QString path = Settings::value("QalvexRecrodFileFolder", QString()).toString();
  if (path.isEmpty()) path = XdgFolders::downloadsFolder() + "/Tessarin/Record";
  makedirectory(path);
  return path;
}

QString QXModelServices::recordFolderPathForToday() const {
  return recordPath() + "/" + QDate::currentDate().toString("yyyyMMdd");
}

QString QXModelServices::downloadPath() const {
  QString path = Settings::value("QalvexDownloadFileFolder", QString()).toString();
  if (path.isEmpty()) path = XdgFolders::downloadsFolder();
  makedirectory(path);
  return path;
}

QString QXModelServices::tempFilesFolderPath() const { return XdgFolders::dataFolder() + "/TEMPFILES"; }

QString QXModelServices::cachFilesFolderPath() const {
  const QString folder = XdgFolders::cacheFolder();
  XdgFolders::makeFolder(folder);
  return folder;
}

void QXModelServices::makedirectory(const QString& path) const { XdgFolders::makeFolder(path); }

// An empty path means the home folder. A failed statvfs also gives 0, so 0 doesn't prove a full
// volume.
uint64_t QXModelServices::getFileSystemFreeSize(const QString& path) const {
  const QString folder = path.isEmpty() ? QDir::homePath() : path;
  if (!QFileInfo(folder).isDir()) return 0;
  struct statvfs st {};
  if (::statvfs(folder.toUtf8().constData(), &st) != 0) return 0;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000. Widening first keeps the product in 64 bits.
  return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

QXModelServices& QXModelServices::current() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gServices) gServices = std::make_shared<QXModelServices>();
  return *gServices;
}

std::shared_ptr<QXModelServices> QXModelServices::currentShared() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gServices) gServices = std::make_shared<QXModelServices>();
  // The returned copy holds a reference of its own, so a later install can't destroy the object
  // under its user.
  return gServices;
}

void QXModelServices::install(std::shared_ptr<QXModelServices> services) {
  std::lock_guard<std::mutex> lock(gMutex);
  gServices = std::move(services);
}
