// Messages that start and stop a channel's live stream on the device. The
// three start commands (live view, local recording, settings preview) share
// one request record and one builder per generation; the stop is a case of
// the generic configuration write builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Session/SessionBuf.h"

class NetMsgClient;

namespace qx {

inline constexpr uint32_t kStreamRequestSize = 16;
inline constexpr uint32_t kPreviewBodySizeV10 = 12;

// The request record: channel, stream kind, stream handle, pre-record flag (low byte).
struct PreviewRequest {
  uint32_t channel;
  uint32_t streamKind;
  uint32_t handle;
  uint32_t preRecord;
};
PreviewRequest decodePreviewRequest(const uint8_t record[kStreamRequestSize]);

// The stream type names of the XML start; null for a kind it cannot ask for.
const char* previewStreamTypeName(uint32_t streamKind);

// Whole start messages (header and body) for a request; -1 when the kind is refused.
int composePreviewStartV10(const PreviewRequest& r, uint32_t msgHandle, std::vector<uint8_t>* out);
int composePreviewStartV20(const PreviewRequest& r, uint32_t msgHandle, std::vector<uint8_t>* out);

// The stop's body for the configuration write builders: the 12-byte record
// {channel, handle, 0} (-1 for kind 5 or a short device record), and the
// printed "Preview" payload of generation 2.
int encodePreviewStopV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t deviceSize);
int encodePreviewStopV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx

// Bound to the command tables' preview start rows: 0 when the message went to
// the transport (a positive step is then lowered), -1 otherwise.
int _QX_PreviewContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_PreviewContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
