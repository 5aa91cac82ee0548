/*
 * Creates the SDK's components: every create method takes a snapshot of the registered creators
 * and passes the matching one to make, which calls it if set and otherwise builds the default
 * Qalvex class. The result goes back as a raw pointer that the caller has to delete, with the
 * error set to 0 or E_QX_ERR_NOT_AVAILABLE. The creators are shared by the whole process and
 * guarded by a mutex, so they can be replaced while other threads create components.
 */
#include "device/QalvexComponentFactory.h"

#include <mutex>

#include "device/QalvexComponents.h"
#include "device/QalvexStreams.h"
#include "log/QxLog.h"

#include "Device/QalvexDevice.h"

// The LAN search joins the factory as soon as its folder provides it; until
// then the factory reports it as unavailable. (A build directory made before
// the header existed needs this file rebuilt.)
#if __has_include("Device/QalvexDeviceSearch.h")
#include "Device/QalvexDeviceSearch.h"
#define QX_HAVE_QALVEX_DEVICE_SEARCH 1
#endif

namespace {

std::mutex gCreatorsMutex;
QalvexComponentFactory::Creators gCreators;

// Returns a copy so that the creator runs after the lock is released; a creator may therefore call
// setCreators or the factory without deadlock.
QalvexComponentFactory::Creators creators() {
  std::lock_guard<std::mutex> lock(gCreatorsMutex);
  return gCreators;
}

void setError(int32_t* error, int32_t value) {
  if (error) *error = value;
}

template <typename T, typename Fn, typename Default>
T* make(const Fn& custom, void* argument, int32_t* error, Default fallback) {
  // A custom creator that returns null does not fall back to the default; the caller gets null and
  // E_QX_ERR_NOT_AVAILABLE. The argument reaches custom creators only.
  T* made = custom ? custom(argument) : fallback();
  setError(error, made ? 0 : E_QX_ERR_NOT_AVAILABLE);
  return made;
}

}  // namespace

SurveillanceComponentFactory* SurveillanceComponentFactory::getInstance(int32_t* error) {
  // Built on the first call, which the language makes thread-safe, and shared from then on.
  // Callers must not delete it.
  static QalvexComponentFactory factory;
  setError(error, 0);
  return &factory;
}

// Replaces the whole set, not single members: setting only ptz and later only device puts ptz back
// to its default. Components already made are unaffected.
void QalvexComponentFactory::setCreators(Creators c) {
  std::lock_guard<std::mutex> lock(gCreatorsMutex);
  gCreators = std::move(c);
}

DeviceSearch* QalvexComponentFactory::createDeviceSearch(void* argument, int32_t* error) {
  // Without the search header the default yields null, so make reports E_QX_ERR_NOT_AVAILABLE, yet
  // a custom creator still works.
  return make<DeviceSearch>(creators().deviceSearch, argument, error, []() -> DeviceSearch* {
#ifdef QX_HAVE_QALVEX_DEVICE_SEARCH
    return new QalvexDeviceSearch();
#else
    qx::log("QalvexDevice", "createDeviceSearch", "no LAN search in this build");
    return nullptr;
#endif
  });
}

Device* QalvexComponentFactory::createDevice(void* argument, int32_t* error) {
  return make<Device>(creators().device, argument, error, []() -> Device* { return new QalvexDevice(); });
}

PTZ* QalvexComponentFactory::createPTZ(void* argument, int32_t* error) {
  return make<PTZ>(creators().ptz, argument, error, [] { return new QalvexPTZ(); });
}

MediaStream* QalvexComponentFactory::createLiveStream(void* argument, int32_t* error) {
  return make<MediaStream>(creators().liveStream, argument, error, [] { return new QalvexLiveStream(); });
}

MediaStream* QalvexComponentFactory::createRecordStream(void* argument, int32_t* error) {
  return make<MediaStream>(creators().recordStream, argument, error, [] { return new QalvexRecordStream(); });
}

MediaStream* QalvexComponentFactory::createDownloadStream(void* argument, int32_t* error) {
  return make<MediaStream>(creators().downloadStream, argument, error, [] { return new QalvexDownloadStream(); });
}

MediaStream* QalvexComponentFactory::createRemotePlaybackStream(void* argument, int32_t* error) {
  return make<MediaStream>(creators().remotePlaybackStream, argument, error,
                           [] { return new QalvexRemotePlaybackStream(); });
}

Config* QalvexComponentFactory::createConfig(void* argument, int32_t* error) {
  return make<Config>(creators().config, argument, error, [] { return new QalvexConfig(); });
}

Download* QalvexComponentFactory::createDownload(void* argument, int32_t* error) {
  return make<Download>(creators().download, argument, error, [] { return new QalvexDownload(); });
}

RFS* QalvexComponentFactory::createRFS(void* argument, int32_t* error) {
  return make<RFS>(creators().rfs, argument, error, [] { return new QalvexRFS(); });
}
