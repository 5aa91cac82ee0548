// Named notifications with a sender and a user-info map, delivered
// synchronously on the posting thread to every observer of that name
// (and of that sender, when the observer names one).
//
// Thread use: any thread. Observers are called outside the centre's lock,
// from a snapshot, so an observer may post, add or remove observers. After
// removeObserver() returns, the observer is not called again from a post
// that starts later.
#pragma once

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct Notification {
  QString name;
  const void* object = nullptr;  // the sender; compared by identity only
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = uint64_t;

  static NotificationCenter& defaultCenter();

  // sender null: from any sender.
  Token addObserver(const QString& name, const void* sender, Observer observer);
  void removeObserver(Token token);
  void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

 private:
  struct Entry {
    Token token;
    QString name;
    const void* sender;
    std::shared_ptr<Observer> observer;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  std::mutex mutex_;
  Token next_ = 1;
  std::vector<Entry> entries_;
};

// Removes its observer when it goes.
class NotificationObservation {
 public:
  NotificationObservation() = default;
  NotificationObservation(const QString& name, const void* sender, NotificationCenter::Observer observer,
                          NotificationCenter& center = NotificationCenter::defaultCenter())
      : center_(&center), token_(center.addObserver(name, sender, std::move(observer))) {}
  NotificationObservation(NotificationObservation&& o) noexcept : center_(o.center_), token_(o.token_) {
    o.center_ = nullptr;
  }
  NotificationObservation& operator=(NotificationObservation&& o) noexcept {
    if (this != &o) {
      reset();
      center_ = o.center_;
      token_ = o.token_;
      o.center_ = nullptr;
    }
    return *this;
  }
  ~NotificationObservation() { reset(); }
  void reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
  }

 private:
  NotificationCenter* center_ = nullptr;
  NotificationCenter::Token token_ = 0;
};
