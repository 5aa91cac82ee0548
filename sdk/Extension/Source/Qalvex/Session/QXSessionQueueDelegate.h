// What the command queue and its transport tell the device object.
#pragma once

#include <cstdint>

// Declares pure callbacks and holds no state, so an implementer supplies each one. The record-file
// code hands sessionDidReceiveDownloadInfo a buffer local to the caller, so an implementer must
// copy whatever has to outlast the call.
class QXSessionQueueDelegate {
 public:
  virtual ~QXSessionQueueDelegate() = default;
  virtual int sessionDidLogin(int channelCount) = 0;
  virtual void sessionDidLogout() = 0;
  virtual void sessionDidCompleteUpgrade(int result) = 0;
  virtual void sessionDidCompleteLongTimeCmd() = 0;
  virtual void sessionDidCompleteExportConfig(int result) = 0;
  virtual int sessionDidCompletePreview(uint32_t msgHandle, int result) = 0;
  virtual void sessionDidCompleteGetLog(int result) = 0;
  virtual int sessionDidReceiveDownloadInfo(const uint8_t* info, int length) = 0;
  virtual int sessionDidReceiveDownloadTimeInfo(const uint8_t* info, int length) = 0;
};
