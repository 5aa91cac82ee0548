// The sdk* handle API over the component sessions. Forwarding rule: a null
// handle stores -102 and returns -1; otherwise the component's result is
// stored and any non-zero result returns -1.
#include "SurveillanceSDK.h"
#include "device/SdkLastError.h"
#include "device/DeviceSessions.h"

namespace {

using qx::sdkForward;
using qx::sdkNullHandle;

// Shared body of the sdk*Open calls. It leaves openFn's result in the last error on success too,
// so a good open resets it to 0. A returned session belongs to the caller until the matching close
// call; a null return leaves nothing to close.
template <typename Session, typename Spec, typename Open>
Session* openSession(Spec* spec, Open openFn) {
  if (!spec) {
    sdkSetLastError(E_QX_ERR_INVALID_PARAM);
    return nullptr;
  }
  auto* session = new Session();
  // Any non-zero result counts as a failure, positive ones included.
  int32_t r = openFn(session, spec);
  sdkSetLastError(r);
  if (r != 0) {
    // No close is called here: what a failed open has built is left to that open and to the
    // session's destructor.
    delete session;
    return nullptr;
  }
  return session;
}

}  // namespace

extern "C" {

DeviceSession* sdkDeviceOpen(DEVICE_OPEN_PARAM* param) {
  return openSession<DeviceSession>(param, [](DeviceSession* s, DEVICE_OPEN_PARAM* p) { return s->deviceOpen(p); });
}

void sdkDeviceClose(DeviceSession* handle) {
  if (!handle) return;
  // The component is closed while its session still exists; only then is the session deleted. The
  // other close calls keep the same order.
  if (handle->device) handle->device->deviceClose();
  delete handle;
}

ConfigSession* sdkConfigOpen(CONFIG_OPEN_SPEC* spec) {
  return openSession<ConfigSession>(spec, [](ConfigSession* s, CONFIG_OPEN_SPEC* p) { return s->configOpen(p); });
}

int32_t sdkConfigRead(ConfigSession* handle, CONFIG_PARAM* param) {
  // A session without its component is answered like a null handle: -102 stored, -1 returned. A
  // component result of 5 would be stored as 5 and also return -1.
  if (!handle || !handle->config) return sdkNullHandle();
  return sdkForward(handle->config->read(param));
}

int32_t sdkConfigWrite(ConfigSession* handle, CONFIG_PARAM* param) {
  if (!handle || !handle->config) return sdkNullHandle();
  return sdkForward(handle->config->write(param));
}

void sdkConfigClose(ConfigSession* handle) {
  if (!handle) return;
  if (handle->config) handle->config->close();
  delete handle;
}

RFSSession* sdkRfsOpen(RFS_OPEN_SPEC* spec) {
  return openSession<RFSSession>(spec, [](RFSSession* s, RFS_OPEN_SPEC* p) { return s->rfsOpen(p); });
}

int32_t sdkRfsSearch(RFSSession* handle, void* request) {
  // A null request is reported with the same -102 as a null handle, so the last error does not
  // tell the two apart.
  if (!handle || !handle->rfs || !request) return sdkNullHandle();
  return sdkForward(handle->rfs->search(request));
}

void sdkRfsClose(RFSSession* handle) {
  if (!handle) return;
  if (handle->rfs) handle->rfs->close();
  delete handle;
}

PTZSession* sdkPtzOpen(PTZ_OPEN_SPEC* spec) {
  return openSession<PTZSession>(spec, [](PTZSession* s, PTZ_OPEN_SPEC* p) { return s->ptzOpen(p); });
}

int32_t sdkPtzControl(PTZSession* handle, PTZ_CONTROL_PARAM* param) {
  if (!handle || !handle->ptz || !param) return sdkNullHandle();
  return sdkForward(handle->ptz->control(param));
}

void sdkPtzClose(PTZSession* handle) {
  if (!handle) return;
  if (handle->ptz) handle->ptz->close();
  delete handle;
}

DeviceSearchSession* sdkSearchOpen(DEVICE_SEARCH_OPEN_SPEC* spec) {
  return openSession<DeviceSearchSession>(spec, [](DeviceSearchSession* s, DEVICE_SEARCH_OPEN_SPEC* p) {
    // The callback and context are handed over as separate values, so the spec itself need not
    // outlive the call.
    return s->deviceSearchOpen(0, nullptr, p->callback, p->context);
  });
}

int32_t sdkSearchStart(DeviceSearchSession* handle) {
  if (!handle || !handle->search) return sdkNullHandle();
  return sdkForward(handle->search->search());
}

void sdkSearchStop(DeviceSearchSession* handle) {
  // Stopping does not release the handle; sdkSearchClose is still needed.
  if (handle && handle->search) handle->search->stopSearch();
}

void sdkSearchClose(DeviceSearchSession* handle) {
  if (!handle) return;
  if (handle->search) handle->search->close();
  delete handle;
}

DownloadSession* sdkDownloadOpen(DOWNLOAD_OPEN_PARAM* param) {
  return openSession<DownloadSession>(param,
                                      [](DownloadSession* s, DOWNLOAD_OPEN_PARAM* p) { return s->downloadOpen(p); });
}

void sdkDownloadClose(DownloadSession* handle) {
  if (!handle) return;
  // The session closes itself here, so there is no component pointer to check first.
  handle->downloadClose();
  delete handle;
}

}  // extern "C"
