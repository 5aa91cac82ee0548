// The bookkeeping of one copy-to run of a page whose copy does more than one
// write per target, or refuses some targets before writing: the writes still
// open, and the failed targets, each listed once as "%02d " after
// "Copy to channel:" and shown with "failed." at the end.
//
// Thread use: GUI thread; running() is also read by the request queue.
#pragma once

#include <QString>
#include <atomic>
#include <set>

class CopyToProgress {
 public:
  void start();
  // One more write started.
  void add() { ++open_; running_.store(true); }
  // A target that failed (written or refused); listed once.
  void fail(int index);
  // A write ended; true when it was the last one, which ends the run.
  bool finish();
  // No write was started: ends the run.
  void end();

  bool running() const { return running_.load(); }
  int open() const { return open_; }
  bool anyFailed() const { return !failed_.empty(); }
  QString failureText() const;

 private:
  int open_ = 0;
  std::atomic<bool> running_{false};
  std::set<int> failed_;
  QString list_;
};
