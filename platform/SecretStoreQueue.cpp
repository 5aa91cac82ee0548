#include "SecretStoreQueue.h"

#include "MainQueue.h"

SecretStoreQueue& SecretStoreQueue::shared() {
  // Never destroyed: work still queued at exit must not run on a queue
  // whose static neighbours (the session bus connection) are gone.
  static SecretStoreQueue* queue = new SecretStoreQueue("secretStoreQueue");
  return *queue;
}

SecretStoreQueue::SecretStoreQueue(std::string label) : queue_(std::move(label)) {}

void SecretStoreQueue::store(std::shared_ptr<SecretStore> store, std::string account, std::string secret,
                             Stored done) {
  queue_.async([store = std::move(store), account = std::move(account), secret = std::move(secret),
                done = std::move(done)] {
    SecretStoreResult result;
    if (store) {
      result = store->storeWithResult(account, secret);
    } else {
      result.status = SecretStoreResult::Status::NoService;
    }
    if (done) MainQueue::post([done, result] { done(result); });
  });
}

void SecretStoreQueue::lookup(std::shared_ptr<SecretStore> store, std::string account, Found done) {
  queue_.async([store = std::move(store), account = std::move(account), done = std::move(done)] {
    std::optional<std::string> secret;
    if (store) secret = store->lookup(account);
    if (done) MainQueue::post([done, secret] { done(secret); });
  });
}

void SecretStoreQueue::async(DispatchQueue::Work work) { queue_.async(std::move(work)); }

void SecretStoreQueue::wait() {
  queue_.sync([] {});
}
