#include "QXModelStartup.h"

#include <malloc.h>

#include <atomic>

#include "DeviceConnectionHelper.h"
#include "DispatchQueue.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXModelServices.h"
#include "SurveillanceSDK.h"

void qxModelSetAllocatorPolicy() {
  // Left to itself the allocator raises both thresholds each time a large
  // mapped block is freed (a live channel's buffers, at every reconnect):
  // such blocks then come from the per-thread arenas, and free space at the
  // top of an arena below the raised trim threshold (megabytes) is never
  // returned, not even by malloc_trim. With 16 live channels that kept about
  // 14 MB resident after the first reconnects. The starting values, fixed,
  // keep every arena's top small and give large blocks their own mapping.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

namespace {
std::atomic<bool> gStreamEnded{false};
std::atomic<int> gReleases{0};
}  // namespace

void qxModelNoteStreamEnded() { gStreamEnded.store(true); }

void qxModelReleaseFreedStreamMemory() {
  if (!gStreamEnded.exchange(false)) return;
  // One walk of the arenas releases what every caller freed so far; more at
  // once would only contend for the arenas' locks with the media threads.
  static std::atomic<bool> running{false};
  if (running.exchange(true)) {
    // The running walk may have passed this caller's arenas already.
    gStreamEnded.store(true);
    return;
  }
  malloc_trim(0);
  gReleases.fetch_add(1);
  running.store(false);
}

int qxModelFreedMemoryReleasesForTesting() { return gReleases.load(); }

bool qxModelStart(std::shared_ptr<QXModelServices> services) {
  qxModelSetAllocatorPolicy();
  QXModelServices::install(std::move(services));
  sdkInit();
  const bool loaded = QXDeviceManager::shared().initAllUserDevices();
  DeviceConnectionHelper::sharedInstance().start();
  return loaded;
}

void qxModelCloseDevices() {
  DeviceConnectionHelper::sharedInstance().stop();
  QXDeviceManager& manager = QXDeviceManager::shared();
  const std::vector<QXDevicePtr> devices = manager.allDevices();
  for (const QXDevicePtr& d : devices) d->closeAsync();
  // Each queue runs its close before this empty block.
  for (const QXDevicePtr& d : devices) d->deviceRequestQueue().sync([] {});
  manager.waitForScheduledWrites();
}

void qxModelStop() {
  DeviceConnectionHelper::sharedInstance().stop();
  DispatchPool::stopGlobal();
  QXDevice::stopTransferWatch();
  qxModelCloseDevices();
  // A password changed just before the quit still reaches the keyring.
  QXDeviceManager::shared().waitForSecretRequests();
  DispatchQueue::joinOrphans();
}
