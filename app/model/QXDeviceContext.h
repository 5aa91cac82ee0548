// The open/close state machine of one device.
//
// Thread use: open() and close() only on the device's queue (so transitions
// of one device never overlap); status() from any thread.
#pragma once

#include <atomic>
#include <functional>

enum QXDeviceStatus {
  QXDeviceStatusNone = 0,
  QXDeviceStatusOpening = 1,
  QXDeviceStatusOpenSuccess = 2,
  QXDeviceStatusOpenFailed = 3,
  QXDeviceStatusPasswordError = 4,
  QXDeviceStatusClosing = 6,
  QXDeviceStatusClosed = 7,
};

// Does the real work of a transition.
class QXDeviceStateDelegate {
 public:
  virtual ~QXDeviceStateDelegate() = default;
  // 0 logged in, -2 wrong user or password, anything else a failure.
  virtual int openWithoutLogic() = 0;
  virtual void closeWithoutLogic() = 0;
};

class QXDeviceContext {
 public:
  // changed runs on the transition's thread after every change of state.
  QXDeviceContext(QXDeviceStateDelegate* delegate, std::function<void(QXDeviceStatus)> changed);

  void open();
  void close();
  QXDeviceStatus status() const { return status_.load(); }

 private:
  void enter(QXDeviceStatus s);
  void login();

  QXDeviceStateDelegate* delegate_;
  std::function<void(QXDeviceStatus)> changed_;
  std::atomic<QXDeviceStatus> status_{QXDeviceStatusClosed};
};
