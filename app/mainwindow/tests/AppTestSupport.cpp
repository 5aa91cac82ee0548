/*
 * Gives a test its own data, config, Downloads and Documents folders and an in-memory secret store
 * by swapping process-wide state: two environment variables, the QSettings path and the shared
 * secret store. The constructor saves the old values before it overwrites them, and the destructor
 * writes them back. The whole process shares that state, so two environments must not overlap
 * unless they nest.
 */
#include "AppTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "Settings.h"

bool MemorySecretStore::store(const std::string& account, const std::string& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Switched off, store, lookup and remove fail but the entries stay, so they are there again once
  // it is switched on.
  if (!available_) return false;
  entries_[account] = secret;
  return true;
}

std::optional<std::string> MemorySecretStore::lookup(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!available_) return std::nullopt;
  const auto it = entries_.find(account);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool MemorySecretStore::remove(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!available_) return false;
  // An account that was not there still counts as removed; false means only that the store is off.
  entries_.erase(account);
  return true;
}

void MemorySecretStore::setAvailable(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  available_ = on;
}

std::map<std::string, std::string> MemorySecretStore::entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

namespace {
QString userConfigFolder() {
  const QByteArray env = qgetenv("XDG_CONFIG_HOME");
  return env.isEmpty() ? QDir::homePath() + "/.config" : QString::fromLocal8Bit(env);
}
}  // namespace

AppTestEnvironment::AppTestEnvironment() : secrets_(std::make_shared<MemorySecretStore>()) {
  // An unset variable and an empty one both read as empty bytes, so this flag tells the destructor
  // whether to set or unset.
  hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  oldDataHome_ = qgetenv("XDG_DATA_HOME");
  hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
  // Taken before XDG_CONFIG_HOME changes below, or the destructor would point QSettings at the
  // test's own folder.
  oldSettingsPath_ = userConfigFolder();

  QDir().mkpath(root() + "/data");
  QDir().mkpath(root() + "/config");
  QDir().mkpath(downloads());
  QDir().mkpath(documents());
  QFile dirs(root() + "/config/user-dirs.dirs");
  if (dirs.open(QIODevice::WriteOnly)) {
    dirs.write(QString("XDG_DOWNLOAD_DIR=\"%1\"\nXDG_DOCUMENTS_DIR=\"%2\"\n").arg(downloads(), documents()).toUtf8());
  }
  qputenv("XDG_DATA_HOME", (root() + "/data").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (root() + "/config").toLocal8Bit());
  // QSettings takes its folder once per process; this moves it for the test.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root() + "/config");

  oldStore_ = SecretStore::shared();
  SecretStore::setShared(secrets_);
}

AppTestEnvironment::~AppTestEnvironment() {
  SecretStore::setShared(oldStore_);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, oldSettingsPath_);
  if (hadDataHome_) {
    qputenv("XDG_DATA_HOME", oldDataHome_);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  if (hadConfigHome_) {
    qputenv("XDG_CONFIG_HOME", oldConfigHome_);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
}

QString AppTestEnvironment::dataFolder() const { return root() + "/data/Tessarin"; }

QString AppTestEnvironment::settingsFile() const { return Settings::filePath(); }

QByteArray AppTestEnvironment::settingsFileBytes() const {
  QFile f(settingsFile());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
