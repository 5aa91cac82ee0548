#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // lives to the end of the process
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender,
                                                           Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Token token = next_++;
  entries_.push_back(Entry{token, name, sender, std::make_shared<Observer>(std::move(observer)),
                           std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
  if (it == entries_.end()) return;
  it->alive->store(false);
  entries_.erase(it);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
  std::vector<Entry> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
      if (e.name == name && (e.sender == nullptr || e.sender == object)) targets.push_back(e);
  }
  const Notification n{name, object, userInfo};
  for (const Entry& e : targets)
    if (e.alive->load()) (*e.observer)(n);
}
