// The file transfers of the command layer: firmware upgrade (2091) and
// configuration import (2100) send a local file after a header, one chunk per
// acknowledgement; configuration export (2099) and the device log (2098) ask
// the device for a file whose data the receive path writes. Also the bodies
// and answers of the push (2109, 2110) and I-frame (2117, 2118) commands and
// the legacy alarm report start (2142) for the generic write builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Session/AlarmCommands.h"
#include "Session/ConfigBuilders.h"
#include "Session/QXResponsedProc.h"
#include "Session/SessionBuf.h"

class NetMsgClient;

namespace qx {

inline constexpr size_t kUpgradeRecordSize = 268;
inline constexpr size_t kTransferRecordSize = 520;
inline constexpr size_t kLegacyConfigFileInfoSize = 272;
inline constexpr size_t kLegacyChunk = 20480;
inline constexpr size_t kXmlChunkRoom = 37976;  // chunk and its Extension together
inline constexpr size_t kPushRecordSize = 768;
inline constexpr size_t kPushResultSize = 388;

// Reply cases of both generations (acknowledgements, file descriptions, push answers).
std::span<const ReplyCaseRow> fileTransferReplyCases();
// Write cases of the push, I-frame and alarm-report commands.
std::span<const ConfigWriteCase> fileTransferWriteCases();

}  // namespace qx

// Bound to the command tables: 0 when the message went to the transport, -1 otherwise.
int _QX_UpgradeContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_UpgradeContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_ImportContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_ImportContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_ExportConfigFileContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_ExportConfigFileContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetLogContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetLogContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_StartAlarmReportContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
