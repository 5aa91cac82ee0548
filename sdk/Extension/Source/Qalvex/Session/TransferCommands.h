// The commands of remote playback and download: the two-step playback start
// (2094) and download start (2096), the download stop (2097), and the bodies
// of the playback stop (2095) and seek (2072) for the generic write builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Session/QXResponsedProc.h"
#include "Session/SessionBuf.h"

class NetMsgClient;

namespace qx {

inline constexpr size_t kPlaybackRequestSize = 264;
inline constexpr size_t kDownloadRequestSize = 536;
inline constexpr size_t kSeekRequestSize = 40;
inline constexpr size_t kSeekBodySizeV10 = 32;
inline constexpr size_t kDownloadTimeRecordSize = 328;

// Bodies of the write builders' cases.
int encodePlaybackStopV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t deviceSize);
int encodePlaybackStopV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodePlaybackSeekV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t deviceSize);
int encodePlaybackSeekV20(const uint8_t* record, uint32_t channel, std::string* payload);

// Generation 2, message 143: the description of a download by time.
ReplyEnd downloadTimeInfoReplyV20(ReplyContext& ctx);

}  // namespace qx

// Bound to the command tables: 0 when the message went to the transport (the
// step is then lowered), -1 otherwise.
int _QX_PlayBackContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_PlayBackContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_DownloadContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_DownloadContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_DownloadStopContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_DownloadStopContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
