/*
 * Counts a copy run's open writes down to its end and gathers the failed targets into one message.
 */
#include "CopyToProgress.h"

void CopyToProgress::start() {
  open_ = 0;
  failed_.clear();
  list_ = QStringLiteral("Copy to channel:");
  running_.store(true);
}

void CopyToProgress::fail(int index) {
  if (!failed_.insert(index).second) return;
  // Targets are shown counting from 1: index 4 adds "05 ".
  list_ += QString::asprintf("%02d ", index + 1);
}

bool CopyToProgress::finish() {
  if (open_ > 0) --open_;
  if (open_ > 0) return false;
  running_.store(false);
  return true;
}

void CopyToProgress::end() {
  open_ = 0;
  running_.store(false);
}

QString CopyToProgress::failureText() const { return list_ + QStringLiteral("failed."); }
