#include "SecretStoreQueue.h"

#include "MainQueue.h"

#include <cstdlib>

SecretStoreQueue& SecretStoreQueue::shared() {
  // Never destroyed. Work left at exit would otherwise run while the
  // statics it uses (the shared store, the main queue) are being destroyed:
  // a handler registered after them runs before they go, and closes it.
  static SecretStoreQueue* queue = [] {
    auto* q = new SecretStoreQueue("secretStoreQueue");
    std::atexit([] { shared().close(); });
    return q;
  }();
  return *queue;
}

void SecretStoreQueue::close() {
  closed_.store(true);
  wait();
}

SecretStoreQueue::SecretStoreQueue(std::string label) : queue_(std::move(label)) {}

void SecretStoreQueue::store(std::shared_ptr<SecretStore> store, std::string account, std::string secret,
                             Stored done) {
  async([store = std::move(store), account = std::move(account), secret = std::move(secret),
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
  async([store = std::move(store), account = std::move(account), done = std::move(done)] {
    std::optional<std::string> secret;
    if (store) secret = store->lookup(account);
    if (done) MainQueue::post([done, secret] { done(secret); });
  });
}

void SecretStoreQueue::async(DispatchQueue::Work work) {
  if (closed_.load()) return;
  queue_.async([this, work = std::move(work)] {
    if (!closed_.load()) work();
  });
}

void SecretStoreQueue::wait() {
  queue_.sync([] {});
}
