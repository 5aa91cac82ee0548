#include "SecretStore.h"

#include <libsecret/secret.h>

#include <mutex>

namespace {

const SecretSchema* schema() {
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
  if (!gShared) gShared = std::make_shared<LibsecretStore>();
  return gShared;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared = std::move(store);
}

bool LibsecretStore::store(const std::string& account, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Tessarin password " + account;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &error, "application", "tessarin", "account",
                                                 account.c_str(), nullptr);
  if (error) g_error_free(error);
  return ok != FALSE;
}

std::optional<std::string> LibsecretStore::lookup(const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", "tessarin", "account",
                                              account.c_str(), nullptr);
  if (error) g_error_free(error);
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

bool LibsecretStore::remove(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "application", "tessarin", "account", account.c_str(),
                             nullptr);
  const bool failed = error != nullptr;
  if (error) g_error_free(error);
  return !failed;
}
