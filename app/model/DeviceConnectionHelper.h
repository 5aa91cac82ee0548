#pragma once
// Keeps the user's devices connected: a timer (15 s at launch) searches the
// LAN and opens every device that is neither open, opening nor refused for
// its password; LAN replies mark listed devices local and, when the user
// turned auto-add on, add unknown ones; added, edited, removed, lost and
// rebooting devices are closed and opened again.
//
// Thread use: start() and the timer on the main thread; the search matching
// on the SDK's search thread; notifications on their posting threads. Every
// open and close is queued, in order, on the device's queue: nothing here
// waits for a device or spins an event loop.

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "DeviceSearchHelper.h"
#include "NotificationCenter.h"
#include "QXDevice.h"
#include "TimerSource.h"

class DeviceConnectionHelper : public DeviceSearchDelegate {
 public:
  static DeviceConnectionHelper& sharedInstance();

  // Start-up: registers with the LAN search helper and observes the
  // notifications. Safe to call more than once.
  void start();
  // Stops observing and the timer (tests).
  void stop();

  void startConnectionTimerWithTimeInterval(double seconds, bool repeats);
  void stopConnectionTimer();
  double timeInterval() const { return timeInterval_.load(); }
  // The timer's action: a LAN search, then an open of every device whose
  // status is not 1, 2 or 4.
  void connectionTimerAction();

  // Starts a new bound for auto-added devices (each tick does).
  void newSearchRound() { autoAddedThisSearch_.store(0); }

  // Queues an open unless the device is opening or open.
  void makeSureConnectionForDevice(const QXDevicePtr& device);

  void deviceSearchHelperDidFoundDevice(DeviceSearchHelper* helper, const DEVICE_LOCATION_DESC* found) override;
  // Unique name, channel count, registration, then the add notification.
  bool addDeviceByAutoSearch(const QXDevicePtr& device, long channelCount);

  // Auto-added devices per search at most; a flood of forged replies adds
  // no more than this.
  static constexpr int kMaxAutoAddPerSearch = 8;

 private:
  DeviceConnectionHelper() = default;
  void handleNotification(const Notification& n);
  void closeStreamsAndDevice(const QXDevicePtr& device);

  std::mutex mutex_;
  bool started_ = false;
  std::vector<NotificationObservation> observations_;
  std::unique_ptr<TimerHandle> timer_;
  std::atomic<double> timeInterval_{15.0};
  std::atomic<int> autoAddedThisSearch_{0};
  std::mutex autoAddMutex_;  // one auto-add decision at a time
};
