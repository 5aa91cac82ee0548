// Timers of the main thread behind an interface, so that tests drive time
// by hand. The default source uses QTimer on the Qt event loop (which also
// fires while a menu or a modal dialog runs its own loop).
//
// Thread use: start() and the handle's destruction on the main thread; the
// action runs on the main thread (for the manual source: inside advance()).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TimerHandle {
 public:
  virtual ~TimerHandle() = default;  // stops the timer
};

class TimerSource {
 public:
  virtual ~TimerSource() = default;
  // A timer that fires action every interval seconds (once when !repeats).
  virtual std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> action) = 0;

  // The source timers are made with; the Qt source unless a test set another.
  static TimerSource& current();
  static void setCurrent(std::shared_ptr<TimerSource> source);  // null: back to Qt
};

// Time moves only when the test says so.
class ManualTimerSource : public TimerSource {
 public:
  std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> action) override;
  // Moves the clock and fires every timer that came due, in time order.
  void advance(double seconds);
  double now() const;
  size_t activeTimers() const;

 private:
  struct Entry {
    int id;
    double due;
    double interval;
    bool repeats;
    std::function<void()> action;
  };
  class Handle;
  void cancel(int id);

  mutable std::mutex mutex_;
  double now_ = 0;
  int nextId_ = 1;
  std::vector<Entry> entries_;
};
