// Named notifications with a sender and a user-info map, delivered
// synchronously on the posting thread to every observer of that name
// (and of that sender, when the observer names one).
//
// Thread use: any thread. Observers are called outside the centre's lock,
// from a snapshot, so an observer may post, add or remove observers. When
// removeObserver() returns, the observer is not called again, no call of it
// runs on another thread any more and its function is destroyed; a call on
// the removing thread itself (an observer that removes itself) finishes
// first and drops the function when it ends. So the remover must not hold a
// lock that the observer's call takes.
#pragma once

#include <QString>
#include <QVariantMap>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
  // One observer, shared with the posts calling it.
  struct Slot {
    std::mutex mutex;
    std::condition_variable idle;
    Observer observer;
    bool alive = true;
    std::vector<std::thread::id> calling;  // one entry per call running now
    bool dropAfterCalls = false;           // removed from inside its own call
  };
  struct Entry {
    Token token;
    QString name;
    const void* sender;
    std::shared_ptr<Slot> slot;
  };
  static void call(Slot& slot, const Notification& n);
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
