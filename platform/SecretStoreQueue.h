// The one queue on which the program asks the secret store for callers that
// must not wait on it: a keyring may ask its user and hold a call for as
// long as the user takes. Requests run one at a time, in the order given,
// so a later request for an account sees what an earlier one left; their
// answers come back on the GUI thread (MainQueue::post), in that order.
//
// Thread use: any thread. The queue owns its thread; the destructor runs
// what is queued, then joins it. The shared queue lives to the end of the
// process and is never joined: at the process's exit, before the statics
// its work uses go, it lets the running request end and drops the rest
// (a program that must not lose them waits for them first).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DispatchQueue.h"
#include "SecretStore.h"

class SecretStoreQueue {
 public:
  using Stored = std::function<void(const SecretStoreResult&)>;
  using Found = std::function<void(const std::optional<std::string>&)>;

  static SecretStoreQueue& shared();

  explicit SecretStoreQueue(std::string label);

  // Stores the secret; done, when given, gets the outcome on the GUI thread.
  void store(std::shared_ptr<SecretStore> store, std::string account, std::string secret, Stored done);
  // Looks the account up; done gets the secret (none when absent or when
  // the store could not be asked) on the GUI thread.
  void lookup(std::shared_ptr<SecretStore> store, std::string account, Found done);
  // Work of several steps that asks the store (a move of an old copy);
  // it reports back itself when it needs to.
  void async(DispatchQueue::Work work);
  // Returns once everything queued before it has run. It waits on the
  // keyring: tests and the program's exit only, never the GUI thread of a
  // running window.
  void wait();
  bool isCurrent() const { return queue_.isCurrent(); }
  // Waits for the request that runs; what is still queued, or given
  // afterwards, is dropped.
  void close();

 private:
  std::atomic<bool> closed_{false};  // before the queue: its last work reads it
  DispatchQueue queue_;
};
