#pragma once
// Lets the code of an object run on another thread (a settings page's send
// hook on its device's queue) only while the object is still there: each
// run enters and leaves the gate, and the object closes it before it goes,
// which waits for a run in progress and keeps every later one out.
//
// Thread use: enter() and leave() on the thread that runs the work; close()
// on the owner's thread, never from inside a run. Shared by the owner and
// the work it handed out, so it outlives both.

#include <condition_variable>
#include <mutex>

class QXRequestGate {
 public:
  // False once closed: the work must not run.
  bool enter();
  void leave();
  // Waits until no run is in progress; later enter()s fail.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;  // guards the two below
  std::condition_variable left_;
  int running_ = 0;
  bool closed_ = false;
};
