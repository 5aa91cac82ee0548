#pragma once
// The application's one entry to the SDK's LAN search: opens it once,
// sends a probe at every start and hands each reply to every handler.
//
// Thread use: handlers are added and removed on any thread; replies are
// delivered on the SDK's search thread to a snapshot of the handler set,
// one reply after another.

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"

class DeviceSearchHelper;

class DeviceSearchDelegate {
 public:
  virtual ~DeviceSearchDelegate() = default;
  // The record is valid during the call only; its strings are terminated
  // within their fields.
  virtual void deviceSearchHelperDidFoundDevice(DeviceSearchHelper* helper, const DEVICE_LOCATION_DESC* found) = 0;
};

class DeviceSearchHelper {
 public:
  static DeviceSearchHelper& sharedInstance();

  // Each handler is held once; a removal affects only later replies.
  void addDeviceSearchHandler(std::shared_ptr<DeviceSearchDelegate> handler);
  void removeDeviceSearchHandler(const DeviceSearchDelegate* handler);

  // Returns at once; the search opens (first time) and probes on the pool.
  void startDeviceSearch();
  void stopDeviceSearch();
  // Waits until the searches started so far have sent their probe (tests).
  void waitForStartedSearches();
  // Why the last start could not open the search (the reply port taken,
  // for one), in words for the user; empty once a start opened it.
  QString openFailure() const;

  void onDeviceFound(const DEVICE_LOCATION_DESC* found);

 private:
  DeviceSearchHelper() = default;

  std::mutex mutex_;
  std::vector<std::shared_ptr<DeviceSearchDelegate>> handlers_;
  mutable std::mutex startMutex_;
  QString openFailure_;  // under startMutex_
  std::condition_variable startDone_;
  int startsInFlight_ = 0;
};

// The plain callback given to the SDK; context is the helper.
extern "C" void searchResultCallback(DEVICE_LOCATION_DESC* found, void* context);
