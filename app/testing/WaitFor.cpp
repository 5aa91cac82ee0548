#include "WaitFor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace testsupport {

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  // Wakes the wait at the latest after 10 ms, for a condition that another
  // thread changes without posting anything. processEvents with a time
  // limit would not sleep at all: it drops WaitForMoreEvents.
  std::optional<QTimer> tick;
  if (QAbstractEventDispatcher::instance() != nullptr) {
    tick.emplace();
    tick->start(10);
  }
  while (!pred()) {
    if (deadline.hasExpired()) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace testsupport
