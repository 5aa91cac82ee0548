/*
 * Runs LAN searches on the shared pool and passes their replies on to the registered handlers. A
 * start queues a job that opens the search if needed and restarts the probe; a reply enters
 * through the plain callback, is copied, and goes from there to each handler. Two separate locks
 * are used: one for the handler list, the other for the count of running starts and the last open
 * failure.
 */
#include "DeviceSearchHelper.h"

#include <algorithm>
#include <cstring>

#include "DispatchQueue.h"
#include "QXModelLog.h"
#include "device/LanSearch.h"

DeviceSearchHelper& DeviceSearchHelper::sharedInstance() {
  static DeviceSearchHelper* helper = new DeviceSearchHelper;  // lives to the end of the process
  return *helper;
}

void DeviceSearchHelper::addDeviceSearchHandler(std::shared_ptr<DeviceSearchDelegate> handler) {
  if (!handler) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& h : handlers_)
    if (h.get() == handler.get()) return;
  handlers_.push_back(std::move(handler));
}

void DeviceSearchHelper::removeDeviceSearchHandler(const DeviceSearchDelegate* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(),
                                 [handler](const auto& h) { return h.get() == handler; }),
                  handlers_.end());
}

void DeviceSearchHelper::startDeviceSearch() {
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    // Counted before the job is queued, so a waitForStartedSearches called right after this
    // already waits for it.
    ++startsInFlight_;
  }
  DispatchPool::global().async([this] {
    // An open search counts as success; one that failed to open is tried again at every start.
    const int32_t opened = lanSearchIsOpened() ? 0 : lanSearchOpen(searchResultCallback, this);
    QString failure;
    if (opened == 0) {
      lanSearchStop();
      if (lanSearchStart() != 0) qCInfo(lcModel, "the LAN search probe could not be sent");
    } else if (opened == E_QX_ERR_ADDRESS_IN_USE) {
      failure = QString("The reply port %1 is in use by another program.").arg(lanSearchReplyPort());
    } else {
      failure = QString("The LAN search could not be opened (error %1).").arg(opened);
    }
    std::lock_guard<std::mutex> lock(startMutex_);
    // Every start tries again; the log says it once, not every 15 s.
    if (!failure.isEmpty() && failure != openFailure_)
      qCWarning(lcModel, "the LAN search could not be opened: %s", qPrintable(failure));
    // A successful start clears the text, so the same failure is logged again if it returns later.
    openFailure_ = failure;
    --startsInFlight_;
    startDone_.notify_all();
  });
}

void DeviceSearchHelper::stopDeviceSearch() { lanSearchStop(); }

void DeviceSearchHelper::waitForStartedSearches() {
  std::unique_lock<std::mutex> lock(startMutex_);
  startDone_.wait(lock, [this] { return startsInFlight_ == 0; });
}

QString DeviceSearchHelper::openFailure() const {
  std::lock_guard<std::mutex> lock(startMutex_);
  return openFailure_;
}

void DeviceSearchHelper::onDeviceFound(const DEVICE_LOCATION_DESC* found) {
  if (found == nullptr) return;
  std::vector<std::shared_ptr<DeviceSearchDelegate>> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handlers run without the lock, so one may add or remove handlers from inside its callback.
    snapshot = handlers_;
  }
  for (const auto& h : snapshot) h->deviceSearchHelperDidFoundDevice(this, found);
}

extern "C" void searchResultCallback(DEVICE_LOCATION_DESC* found, void* context) {
  if (found == nullptr || context == nullptr) return;
  // A copy of our own whose strings end inside their fields, whatever came.
  DEVICE_LOCATION_DESC copy;
  std::memcpy(&copy, found, sizeof copy);
  copy.name[sizeof copy.name - 1] = '\0';
  copy.ip[sizeof copy.ip - 1] = '\0';
  copy.uid[sizeof copy.uid - 1] = '\0';
  copy.mac[sizeof copy.mac - 1] = '\0';
  static_cast<DeviceSearchHelper*>(context)->onDeviceFound(&copy);
}
