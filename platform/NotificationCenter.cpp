/*
 * Keeps observers in order of registration, each in a shared slot that a post holds on to even
 * after its entry is erased. A slot has its own lock, under which call() marks a running call and
 * removeObserver() turns the slot off and waits for the marks of other threads to clear. The
 * centre's lock and a slot's lock are not held together.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // lives to the end of the process
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender,
                                                           Observer observer) {
  auto slot = std::make_shared<Slot>();
  slot->observer = std::move(observer);
  std::lock_guard<std::mutex> lock(mutex_);
  const Token token = next_++;
  entries_.push_back(Entry{token, name, sender, std::move(slot)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
    if (it == entries_.end()) return;
    slot = std::move(it->slot);
    entries_.erase(it);
  }
  const std::thread::id self = std::this_thread::get_id();
  // Declared before the lock, so the function and what it captured are destroyed after the lock is
  // released.
  Observer dropped;
  {
    std::unique_lock<std::mutex> lock(slot->mutex);
    slot->alive = false;
    // Calls on this thread are below us on the stack: waiting for them
    // would never end; the last of them drops the function.
    slot->idle.wait(lock, [&] {
      return std::all_of(slot->calling.begin(), slot->calling.end(), [&](std::thread::id id) { return id == self; });
    });
    if (slot->calling.empty())
      dropped = std::move(slot->observer);
    else
      slot->dropAfterCalls = true;
  }
}

void NotificationCenter::call(Slot& slot, const Notification& n) {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.alive) return;
    // An observer that posts its own name again enters its thread twice; each call takes out one
    // entry as it ends, so only the outermost leaves the list empty.
    slot.calling.push_back(self);
  }
  // Read without the lock: the entry in calling keeps removeObserver() from moving the function
  // away meanwhile.
  slot.observer(n);
  Observer dropped;
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.calling.erase(std::find(slot.calling.begin(), slot.calling.end(), self));
  if (slot.dropAfterCalls && slot.calling.empty()) dropped = std::move(slot.observer);
  slot.idle.notify_all();
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Slot>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e.name == name && (e.sender == nullptr || e.sender == object)) targets.push_back(e.slot);
  }
  const Notification n{name, object, userInfo};
  for (const auto& slot : targets) call(*slot, n);
}
