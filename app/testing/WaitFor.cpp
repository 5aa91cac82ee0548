#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace testsupport {

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  while (!pred()) {
    if (deadline.hasExpired()) return pred();
    // Wakes on the next event, at the latest after 10 ms for a condition
    // that another thread changes without posting anything.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

void pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace testsupport
