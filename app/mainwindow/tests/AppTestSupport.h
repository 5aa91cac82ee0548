// Shared pieces of the application-shell tests: a private settings file,
// data, Downloads and Documents folders for one test, and a secret store
// that lives in memory and can be switched off like a missing service.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
