#include "KeyringTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "QXDeviceManager.h"
#include "Settings.h"
#include "XdgFolders.h"

namespace windowtest {

SecretStoreResult SlowKeyring::storeWithResult(const std::string& account, const std::string& secret) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++stores_;
  woken_.wait_for(lock, std::chrono::seconds(3), [this] { return cut_; });
  lock.unlock();
  const SecretStoreResult result = LibsecretStore::storeWithResult(account, secret);
  lock.lock();
  ++answered_;
  return result;
}

int SlowKeyring::answered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_;
}

int SlowKeyring::stores() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_;
}

void SlowKeyring::cut() {
  std::lock_guard<std::mutex> lock(mutex_);
  cut_ = true;
  woken_.notify_all();
}

QStringList filesHolding(const QByteArray& text) {
  QStringList found;
  QStringList roots = {QDir::homePath(), XdgFolders::dataFolder(), QFileInfo(Settings::filePath()).path(),
                       QXDeviceManager::shared().userDevicesMessageFolderPath()};
  roots.removeDuplicates();
  for (const QString& root : roots) {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) found << f.fileName();
    }
  }
  return found;
}

}  // namespace windowtest
