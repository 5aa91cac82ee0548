// Passwords in the desktop's secret service (through libsecret). There is
// no plain-text fallback: when the service cannot be reached, store() fails
// and lookup() finds nothing.
//
// Thread use: any thread; calls block on the session bus.
#pragma once

#include <memory>
#include <optional>
#include <string>

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // account names the entry, e.g. a device identify.
  virtual bool store(const std::string& account, const std::string& secret) = 0;
  virtual std::optional<std::string> lookup(const std::string& account) = 0;
  // True when no entry remains.
  virtual bool remove(const std::string& account) = 0;

  // The store the model uses: the secret service unless a program set another.
  static std::shared_ptr<SecretStore> shared();
  static void setShared(std::shared_ptr<SecretStore> store);
};

// The secret service. Entries carry the attributes "application" =
// "tessarin" and "account" = the account, with a label naming the account.
class LibsecretStore : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override;
  std::optional<std::string> lookup(const std::string& account) override;
  bool remove(const std::string& account) override;
};
