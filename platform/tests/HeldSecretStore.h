// A keyring in memory that holds every store and look-up until the test lets
// it go, and notes the threads it was asked on. Shared by the tests of the
// keyring queue and of the device manager's passwords.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SecretStore.h"

class HeldSecretStore : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override {
    asked(account);
    std::unique_lock<std::mutex> lock(mutex);
    if (holdStores) hold(lock);
    if (refuse) return false;
    entries[account] = secret;
    return true;
  }
  std::optional<std::string> lookup(const std::string& account) override {
    asked(account);
    std::unique_lock<std::mutex> lock(mutex);
    hold(lock);
    auto it = entries.find(account);
    return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool remove(const std::string& account) override {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.erase(account) > 0;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    wake.notify_all();
  }
  // Waits until `count` calls are held (or were let through).
  bool waitAsked(size_t count, std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, within, [&] { return threads.size() >= count; });
  }

  // Runs on the asking thread before the call is held, outside the lock.
  std::function<void(const std::string& account)> onAsk;
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, std::string> entries;
  std::vector<std::thread::id> threads;
  bool released = false, refuse = false;
  bool holdStores = true;  // false: only look-ups are held

 private:
  void asked(const std::string& account) {
    if (onAsk) onAsk(account);
  }
  void hold(std::unique_lock<std::mutex>& lock) {
    threads.push_back(std::this_thread::get_id());
    wake.notify_all();
    wake.wait(lock, [this] { return released; });
  }
};
