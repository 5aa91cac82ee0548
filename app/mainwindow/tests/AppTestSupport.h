// Shared pieces of the application-shell tests: a private settings file,
// data, Downloads and Documents folders for one test, a secret store that
// lives in memory and can be switched off like a missing service, and a
// local-record host that counts the storage checks.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QXLocalRecordManager.h"
#include "SecretStore.h"

class MemorySecretStore : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override;
  std::optional<std::string> lookup(const std::string& account) override;
  bool remove(const std::string& account) override;

  void setAvailable(bool on);
  std::map<std::string, std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  bool available_ = true;
  std::map<std::string, std::string> entries_;
};

// While it lives: settings in <tmp>/config/Tessarin/Tessarin.ini, the data
// folder under <tmp>/data, Downloads and Documents under <tmp>, and the
// memory secret store. Everything is put back when it goes.
class AppTestEnvironment {
 public:
  AppTestEnvironment();
  ~AppTestEnvironment();

  QString root() const { return dir_.path(); }
  QString downloads() const { return root() + "/Downloads"; }
  QString documents() const { return root() + "/Documents"; }
  QString dataFolder() const;  // <tmp>/data/Tessarin
  QString settingsFile() const;
  QByteArray settingsFileBytes() const;
  MemorySecretStore& secrets() { return *secrets_; }

 private:
  QTemporaryDir dir_;
  QByteArray oldDataHome_, oldConfigHome_;
  bool hadDataHome_ = false, hadConfigHome_ = false;
  QString oldSettingsPath_;
  std::shared_ptr<SecretStore> oldStore_;
  std::shared_ptr<MemorySecretStore> secrets_;
};

// The local record manager's folders from the test, no channels, plenty of
// free space; counts the storage checks (made on the manager's own queue).
class CountingRecordHost : public QXLocalRecordHost {
 public:
  explicit CountingRecordHost(QString record) : record_(std::move(record)) {}
  std::vector<QXChannelPtr> channels() const override { return {}; }
  QString recordPath() const override { return record_; }
  uint64_t freeBytes(const QString&) const override {
    ++checks;
    return uint64_t(100) << 30;
  }
  QString record_;
  mutable std::atomic<int> checks{0};
};
