/*
 * Implements the session objects behind the SDK handles: each open asks the component factory for
 * a component, opens it, and stores it in the session only once that open has succeeded. On a
 * failed open the new component is freed here and the error returned, so the member keeps its
 * earlier value. Device and search components are closed before that freeing, while those made
 * through openComponent are not. A download of file type 0 also gets a media session as recorder,
 * which has to be stopped before the download is closed. Destructors free what is held but call no
 * close.
 */
#include "device/DeviceSessions.h"

#include "device/MediaSessionBridge.h"
#include "device/SdkListeners.h"
#include "device/SurveillanceComponentFactory.h"

namespace {

SurveillanceComponentFactory* factory(int32_t* error) { return SurveillanceComponentFactory::getInstance(error); }

// Opens a freshly made component; a failed open frees it. These components
// start nothing of their own in open, and a refused download open must not
// be closed: its close would stop the download that made it refuse.
template <typename T, typename Spec, typename Make>
int32_t openComponent(T*& slot, Spec* spec, Make makeFn) {
  int32_t error = 0;
  SurveillanceComponentFactory* f = factory(&error);
  // A factory that gives no error code of its own still has to yield a failure, so 0 is replaced
  // here and after makeFn.
  if (!f) return error ? error : E_QX_ERR_FAILED;
  T* made = makeFn(f, &error);
  if (!made) return error ? error : E_QX_ERR_FAILED;
  int32_t r = made->open(spec);
  if (r != 0) {
    delete made;
    return r;
  }
  slot = made;
  return 0;
}

}  // namespace

Device* sdkDeviceFromHandle(DeviceSession* handle) { return handle ? handle->device : nullptr; }

DeviceSession::~DeviceSession() {
  delete device;
  device = nullptr;
}

int32_t DeviceSession::deviceOpen(DEVICE_OPEN_PARAM* param) {
  int32_t error = 0;
  SurveillanceComponentFactory* f = factory(&error);
  if (!f) return error ? error : E_QX_ERR_FAILED;
  Device* made = f->createDevice(nullptr, &error);
  if (!made) return error ? error : E_QX_ERR_FAILED;
  int32_t r = made->deviceOpen(param);
  if (r != 0) {
    // deviceOpen may have started the device's threads before it failed.
    made->deviceClose();
    delete made;
    return r;
  }
  device = made;
  return 0;
}

ConfigSession::~ConfigSession() {
  delete config;
  config = nullptr;
}

int32_t ConfigSession::configOpen(CONFIG_OPEN_SPEC* spec) {
  return openComponent(config, spec, [](SurveillanceComponentFactory* f, int32_t* e) { return f->createConfig(nullptr, e); });
}

RFSSession::~RFSSession() {
  delete rfs;
  rfs = nullptr;
}

int32_t RFSSession::rfsOpen(RFS_OPEN_SPEC* spec) {
  return openComponent(rfs, spec, [](SurveillanceComponentFactory* f, int32_t* e) { return f->createRFS(nullptr, e); });
}

PTZSession::~PTZSession() {
  delete ptz;
  ptz = nullptr;
}

int32_t PTZSession::ptzOpen(PTZ_OPEN_SPEC* spec) {
  return openComponent(ptz, spec, [](SurveillanceComponentFactory* f, int32_t* e) { return f->createPTZ(nullptr, e); });
}

// The search goes first because it was given the listener at open; the listener must outlive it.
DeviceSearchSession::~DeviceSearchSession() {
  delete search;
  search = nullptr;
  delete listener;
  listener = nullptr;
}

int32_t DeviceSearchSession::deviceSearchOpen(int32_t, void* argument, DeviceFoundCallbackFn callback,
                                              void* context) {
  int32_t error = 0;
  SurveillanceComponentFactory* f = factory(&error);
  if (!f) return error ? error : E_QX_ERR_FAILED;
  DeviceSearch* made = f->createDeviceSearch(argument, &error);
  if (!made) return error ? error : E_QX_ERR_FAILED;
  // The adapter has to exist before open, which may start a thread that reports through it. For
  // the same reason a failed open closes and deletes the search before the adapter.
  auto* adapter = new CocoaOnDeviceFoundListener(callback, context);
  int32_t r = made->open(argument, adapter);
  if (r != 0) {
    // The search may have started its thread before it failed.
    made->close();
    delete made;
    delete adapter;
    return r;
  }
  search = made;
  listener = adapter;
  return 0;
}

DownloadSession::~DownloadSession() {
  // After downloadClose the recorder is already null, and destroy then deletes a null pointer,
  // which does nothing.
  qx::media::destroy(recorder);
  recorder = nullptr;
  delete download;
  download = nullptr;
}

int32_t DownloadSession::downloadOpen(DOWNLOAD_OPEN_PARAM* param) {
  int32_t r = openComponent(download, param,
                            [](SurveillanceComponentFactory* f, int32_t* e) { return f->createDownload(nullptr, e); });
  if (r != 0) return r;
  // Only file type 0 goes on to a recorder; for other types the open is complete here and recorder
  // stays null.
  if (param->fileType != 0) return 0;

  MediaSession* media = qx::media::create();
  bool opened = false, started = false;
  r = media ? qx::media::open(media, param, 2) : E_QX_ERR_NOT_AVAILABLE;
  // Each step stores its own result as the last error, because the caller only gets
  // E_QX_ERR_FAILED when a recorder step fails.
  sdkSetLastError(r);
  if (r == 0) {
    opened = true;
    r = qx::media::start(media);
    sdkSetLastError(r);
  }
  if (r == 0) {
    started = true;
    r = qx::media::addRecordListener(media, param->recordCallback, param->recordContext);
    sdkSetLastError(r);
  }
  if (r != 0) {
    // The flags undo just the steps that succeeded. If start fails, opened is true and started
    // false, so the session is closed and destroyed but not stopped.
    if (started) qx::media::stop(media);
    if (opened) qx::media::close(media);
    qx::media::destroy(media);
    // Close before freeing: the device already queued the transfer and
    // would refuse every later download while it believes one runs.
    download->close();
    delete download;
    download = nullptr;
    return E_QX_ERR_FAILED;
  }
  recorder = media;
  return 0;
}

// Stops the recorder before the device ends the transfer. The download object itself stays
// allocated until the destructor, so a repeated call skips the recorder and calls close on the
// download again.
void DownloadSession::downloadClose() {
  if (recorder) {
    qx::media::stop(recorder);
    qx::media::close(recorder);
    qx::media::destroy(recorder);
    recorder = nullptr;
  }
  if (download) download->close();
}
