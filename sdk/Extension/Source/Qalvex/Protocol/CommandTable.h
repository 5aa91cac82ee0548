// The two command tables: for each command number that can be queued, the
// builder that writes its messages, how many steps it takes, the class of pool
// slot it occupies and the message numbers it sends, one table per protocol
// generation. The session layer binds each builder id to its function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "Protocol/QxCommand.h"

// The message builders that table rows name. Rows sharing a builder share its
// function; the function decides by the command number.
enum class QxBuilder : uint8_t {
  LoginContinueV10,
  LogoutContinueV10,
  LogoutContinueV20,
  PreviewContinueV10,
  PreviewContinueV20,
  UpgradeContinueV10,
  UpgradeContinueV20,
  PlayBackContinueV10,
  PlayBackContinueV20,
  DownloadContinueV10,
  DownloadContinueV20,
  DownloadStopContinueV10,
  DownloadStopContinueV20,
  GetLogContinueV10,
  GetLogContinueV20,
  ExportConfigFileContinueV10,
  ExportConfigFileContinueV20,
  ImportContinueV10,
  ImportContinueV20,
  GetRecFileDateV10,
  GetRecFileDateV20,
  GetSearchRecFilesContinueV10,
  GetSearchRecFilesContinueV20,
  GetAbilityContinueV20,
  StartAlarmReportContinueV20,
  EmptyV20,  // sends nothing and succeeds
  GetConfigContinueV10,
  SetConfigContinueV10,
  SetConfigMultiContinueV10,
  GetConfigContinueV20,
  SetConfigContinueV20,
  Count
};

// The Extension child that a generation-2 configuration message carries.
enum class QxExtChild : uint8_t { None, ChannelId, InputId, OutputId };

struct SESSION_CMD_ENTRY {
  uint32_t qxCmd;
  QxBuilder builder;
  uint8_t steps;        // 1 or 2 messages, each awaiting its reply
  uint8_t slotClass;    // 0 (login, logout, upgrade) or 2
  QxExtChild extChild;  // generation-2 configuration rows only
  uint32_t msgId;       // first message; 0: the builder refuses the number
  uint32_t msgId2;      // the second step's message (or, for 2142 in generation 2,
                        // the second message of its one step); 0 when none
};

inline constexpr size_t QX_SESSION_CMD_COUNT_V10 = 120;
inline constexpr size_t QX_SESSION_CMD_COUNT_V20 = 134;

namespace qx {

// The table of a generation: 2 selects generation 2, anything else generation 1
// (also while the generation is not yet known).
std::span<const SESSION_CMD_ENTRY> sessionCmdTable(int netVersion);

// First row of the generation's table with that command number, or null when
// the number is not in it (such a request is refused when queued).
const SESSION_CMD_ENTRY* findSessionCmd(uint32_t qxCmd, int netVersion);

// Commands whose run suspends the connection's silence timer.
bool isLongRunningCmd(uint32_t qxCmd);

// Event numbers that are never queued: the device object raises them itself.
bool isEventOnlyCmd(uint32_t qxCmd);

// "E_QX_CMD_LOGIN" and so on; "" for a number without a name.
const char* qxCmdName(uint32_t qxCmd);

// "_QX_LoginContinueV10" and so on, for log lines.
const char* qxBuilderName(QxBuilder builder);

}  // namespace qx
