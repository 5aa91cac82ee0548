/*
 * Keeps one process-wide password store behind a mutex and implements it on libsecret's blocking
 * calls. LibsecretStore passes the same schema and attribute pair to each call, so a look-up or
 * removal matches what a store with that account wrote. Stores go through storeWithResult(), which
 * sorts libsecret's outcome into a Status that reason() turns into a sentence; lookup() and
 * remove() reduce errors to an empty or false result.
 */
#include "SecretStore.h"

#include <libsecret/secret.h>

#include <mutex>

namespace {

const SecretSchema* schema() {
  // Static, so the pointer given out stays valid. With SECRET_SCHEMA_NONE the schema name takes
  // part in matching: under another name, passwords already stored would not be found. The null
  // name ends the attribute list.
  static const SecretSchema s = {"org.tessarin.Password",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::mutex gSharedMutex;
std::shared_ptr<SecretStore> gShared;

}  // namespace

std::shared_ptr<SecretStore> SecretStore::shared() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // Made on first use, and again after setShared(nullptr); callers that hold the previous store
  // keep it alive.
  if (!gShared) gShared = std::make_shared<LibsecretStore>();
  return gShared;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared = std::move(store);
}

std::string SecretStoreResult::reason() const {
  switch (status) {
    case Status::Stored:
      return "The password was stored.";
    case Status::NoService:
      return "No secret service (keyring) is running in this desktop session.";
    case Status::Locked:
      return "The keyring is locked.";
    case Status::Refused:
      return "The keyring refused to store it.";
    case Status::Failed:
      break;
  }
  return detail.empty() ? std::string("The keyring reported an error.") : "The keyring reported an error: " + detail;
}

SecretStoreResult SecretStore::storeWithResult(const std::string& account, const std::string& secret) {
  SecretStoreResult r;
  r.status = store(account, secret) ? SecretStoreResult::Status::Stored : SecretStoreResult::Status::Failed;
  return r;
}

// The base storeWithResult() calls store() and this store() calls storeWithResult(), so without
// the override below the two would call each other without end.
bool LibsecretStore::store(const std::string& account, const std::string& secret) {
  return storeWithResult(account, secret).ok();
}

SecretStoreResult LibsecretStore::storeWithResult(const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Tessarin password " + account;
  // The account is an attribute, so storing it again replaces the secret; the label is for display
  // and plays no part in matching.
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "application", "tessarin", "account",
                                                 account.c_str(), nullptr);
  SecretStoreResult r;
  using Status = SecretStoreResult::Status;
  if (ok != FALSE) {
    r.status = Status::Stored;
  } else if (error == nullptr) {
    r.status = Status::Refused;  // a dismissed prompt ends the call without an error
  } else {
    r.detail = error->message ? error->message : "";
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
      r.status = Status::Locked;
    } else if (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED) {
      r.status = Status::Refused;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
      // Tested before the next branch, which takes G_IO_ERROR codes other than a time-out and
      // would report a cancelled call as NoService.
      r.status = Status::Refused;
    } else if ((error->domain == G_DBUS_ERROR &&
                (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                 error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
                 error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
                 error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) ||
               (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_TIMED_OUT)) {
      // No bus, or nothing on it that serves secrets.
      r.status = Status::NoService;
    } else {
      r.status = Status::Failed;
    }
  }
  if (error) g_error_free(error);
  return r;
}

std::optional<std::string> LibsecretStore::lookup(const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", "tessarin", "account",
                                              account.c_str(), nullptr);
  if (error) g_error_free(error);
  // A missing entry and an error both arrive as null, so the caller cannot tell them apart.
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  // The buffer belongs to libsecret's own allocator, so it goes back through this call, after the
  // copy is made.
  secret_password_free(secret);
  return value;
}

bool LibsecretStore::remove(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "application", "tessarin", "account", account.c_str(),
                             nullptr);
  // The call also returns FALSE when nothing matched, so the error decides: removing an unknown
  // account gives true.
  const bool failed = error != nullptr;
  if (error) g_error_free(error);
  return !failed;
}
