// The command cases of the alarm settings: video loss, motion, the hide
// alarm, the four exceptions, alarm inputs and outputs and the RF alarm, in
// both protocol generations. Each turns the command's configuration record
// into the device's form (a legacy record or an XML body) and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/AlarmPtzParams.h"
#include "QXConfigRecords.h"
#include "Session/ConfigBuilders.h"
#include "Session/QXResponsedProc.h"

namespace qx {

struct ReplyCaseRow {
  int generation;
  uint32_t msgId;
  ReplyCaseFn fn;
};

// The cases the builders and reply processors are set up with.
std::span<const ConfigWriteCase> alarmWriteCases();
std::span<const ReplyCaseRow> alarmReplyCases();

// The legacy message 54 answers every per-channel image and alarm read; the
// case of a command that this area does not convert is bound here by the
// area that does (null: the reply ends as success without data).
ReplyCaseFn bindChannelRecordCaseV10(uint32_t qxCmd, ReplyCaseFn fn);

// Alarm actions: record coding <-> the XML protocol's bits. The four record
// bits translate; the protocol's other bits ride above them (see
// QX_ALARM_ACTION_KEPT_SHIFT) so that a read and a write keep them.
uint32_t alarmActionsToProtocol(int32_t recordBits);
int32_t alarmActionsFromProtocol(uint32_t protocolBits);

// Sizes of the legacy records.
enum : size_t {
  kChannelRecordV10 = 8732,
  kExceptionRecordV10 = 144,
  kAlarmInRecordV10 = 1072,
  kAlarmOutRecordV10 = 716,
  kRfAlarmRecordV10 = 40,
};

// Legacy record -> configuration record (device holds the legacy record).
void videoLossFromV10(const uint8_t* device, bool hideAlarm, tagQX_VILOST_CFG* out);
void motionFromV10(const uint8_t* device, tagQX_MOTION_CFG* out);
void exceptionFromV10(const uint8_t* device, tagQX_EXCEPTION_CFG* out);
void alarmInFromV10(const uint8_t* device, tagQX_ALARM_IN* out);
void alarmOutFromV10(const uint8_t* device, tagQX_ALARM_OUT_CFG* out);
void rfAlarmFromV10(const uint8_t* device, tagQX_RF_ALARM_CFG* out);

// Parameter record -> configuration record.
void videoLossFromV20(const CHANNEL_ALARM_PARAM& p, tagQX_VILOST_CFG* out);
void motionFromV20(const MD_PARAM& p, tagQX_MOTION_CFG* out);
void exceptionFromV20(const HANDLE_EXCEPTION_PARAM& p, tagQX_EXCEPTION_CFG* out);
void alarmInFromV20(const IO_INPUT_PORT_PARAM& p, const PTZ_ALARM_OUT_PARAM& ptz, tagQX_ALARM_IN* out);
void alarmOutFromV20(const IO_OUTPUT_PORT_PARAM& p, tagQX_ALARM_OUT_CFG* out);
void rfAlarmFromV20(const RF_ALARM_PARAM& p, tagQX_RF_ALARM_CFG* out);

// Configuration record (raw bytes of its exact size) -> device form: the
// write cases' encoders. 0 / -1.
int encodeVideoLossV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeHideAlarmV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeMotionV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeExceptionV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeAlarmInV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeAlarmOutV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeRfAlarmV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeVideoLossV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeHideAlarmV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeMotionV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeExceptionV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeAlarmInV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeAlarmOutV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeRfAlarmV20(const uint8_t* record, uint32_t channel, std::string* payload);

// The motion area as the base64 valueTable of a rows x columns grid, row by
// row, zero bits padding the last byte; no line breaks.
std::string motionAreaToBase64(const bool (*area)[96], int rows, int columns);

}  // namespace qx
