/*
 * Takes a device through login and logout, leaving the real work to the delegate and reporting
 * each state to the changed callback. A login starts only from closed or open-failed. After a
 * password error open() does nothing until close() has brought the state back to closed, so
 * repeated opens do not send a refused password again.
 */
#include "QXDeviceContext.h"

#include "QXModelLog.h"

QXDeviceContext::QXDeviceContext(QXDeviceStateDelegate* delegate, std::function<void(QXDeviceStatus)> changed)
    : delegate_(delegate), changed_(std::move(changed)) {}

// The state is stored before the callback runs, so a handler that reads status() finds the new
// value.
void QXDeviceContext::enter(QXDeviceStatus s) {
  status_.store(s);
  if (changed_) changed_(s);
}

void QXDeviceContext::login() {
  if (delegate_ == nullptr) return;
  enter(QXDeviceStatusOpening);
  const int r = delegate_->openWithoutLogic();
  enter(r == 0 ? QXDeviceStatusOpenSuccess : r == -2 ? QXDeviceStatusPasswordError : QXDeviceStatusOpenFailed);
}

void QXDeviceContext::open() {
  switch (status_.load()) {
    case QXDeviceStatusClosed:
    case QXDeviceStatusOpenFailed:
      login();
      break;
    case QXDeviceStatusOpenSuccess:
      qCInfo(lcModel, "device is already opened. cancel login");
      break;
    case QXDeviceStatusPasswordError:
      qCInfo(lcModel, "device password error, cancel login.");
      break;
    default:  // opening, closing: the transition under way decides
      break;
  }
}

void QXDeviceContext::close() {
  switch (status_.load()) {
    case QXDeviceStatusOpenSuccess:
      if (delegate_ == nullptr) return;
      enter(QXDeviceStatusClosing);
      delegate_->closeWithoutLogic();
      enter(QXDeviceStatusClosed);
      break;
    case QXDeviceStatusOpenFailed:
    case QXDeviceStatusPasswordError:
      enter(QXDeviceStatusClosed);
      break;
    case QXDeviceStatusClosed:
      qCInfo(lcModel, "device is already closed");
      break;
    default:
      break;
  }
}
