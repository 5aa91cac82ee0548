// Stream, transfer, configuration, PTZ and search operations of the device
// object that are not built yet: each reports itself unavailable. The
// operation's own file replaces its line here when it is written.
#include "Device/QalvexDevice.h"

int32_t QalvexDevice::downloadFileByName(DOWNLOAD_REQUEST*) { return E_QX_ERR_NOT_AVAILABLE; }
void QalvexDevice::stopDownloadFileByName() {}
int32_t QalvexDevice::playbackStreamOpen(const PLAYBACK_REQUEST*, const char*) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::playbackStreamClose(uint32_t) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::playbackStreamRead(MEDIA_FRAME*, uint32_t) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::playbackStreamFlush(uint32_t) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::playbackStreamStart(uint32_t) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::playbackStreamStop(uint32_t) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::downloadStreamRead(MEDIA_FRAME*) { return E_QX_ERR_NOT_AVAILABLE; }
int32_t QalvexDevice::downloadStreamStop() { return E_QX_ERR_NOT_AVAILABLE; }
