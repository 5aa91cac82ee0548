// Passwords in the desktop's secret service (through libsecret). There is
// no plain-text fallback: when the service cannot be reached, store() fails
// and lookup() finds nothing.
//
// Thread use: any thread; calls block on the session bus (a keyring that
// asks the user blocks until it is answered), so the GUI thread asks
// through SecretStoreQueue, never directly.
#pragma once

#include <memory>
#include <optional>
#include <string>

// What became of a store, in words the user can act on.
struct SecretStoreResult {
  enum class Status {
    Stored,
    NoService,  // no secret service answers on the session bus
    Locked,     // the keyring is locked and was not unlocked
    Refused,    // the keyring (or the user at its prompt) declined
    Failed,     // any other error of the service
  };
  Status status = Status::Failed;
  std::string detail;  // the service's own message, when it gave one

  bool ok() const { return status == Status::Stored; }
  // One sentence for a dialog: why the password could not be kept.
  std::string reason() const;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // account names the entry, e.g. a device identify.
  virtual bool store(const std::string& account, const std::string& secret) = 0;
  // The same, saying why a store failed. Stores that cannot tell give
  // Failed for every refusal.
  virtual SecretStoreResult storeWithResult(const std::string& account, const std::string& secret);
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
  SecretStoreResult storeWithResult(const std::string& account, const std::string& secret) override;
  std::optional<std::string> lookup(const std::string& account) override;
  bool remove(const std::string& account) override;
};
