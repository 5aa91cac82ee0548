// The command cases of the encoding and recording settings in both protocol
// generations: a channel's stream encoding (2019/2020), the encode profile
// table (2024), the general recording settings (2027/2028) and a channel's
// weekly recording schedule (2029/2030). Each turns the configuration record
// into the device's form (a legacy record or an XML body) and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/EncodingParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"
#include "Session/ConfigBuilders.h"
#include "Session/QXResponsedProc.h"

namespace qx {

using EncodingReplyCase = ReplyCaseRow;

// The cases the builders and reply processors are set up with.
std::span<const ConfigWriteCase> encodingWriteCases();
std::span<const EncodingReplyCase> encodingReplyCases();

// Sizes of the legacy records.
enum : size_t {
  kEncRecordV10 = 96,
  kEncProfileEntryV10 = 420,
  kRecordGeneralV10 = 24,
  kRecordScheduleV10 = 1356,
};

// Legacy record -> configuration record.
void encodingFromV10(const uint8_t* device, tagQX_CHN_ENC_INFO* out);
void recordGeneralFromV10(const uint8_t* device, tagQX_RECORD_GENERAL_CFG* out);
void recordScheduleFromV10(const uint8_t* device, tagQX_RECORD_SCHEDULE_CFG* out);
// A legacy profile list (entries back to back) into a table; false when the
// length is not a whole count of at most 64 entries.
bool encProfileTableFromV10(const uint8_t* entries, size_t length, int ntsc, tagQX_ENC_PROFILE_TABLE* out);
// Stream information entries (628 bytes each) into a table; false when the
// length is not a whole multiple of an entry.
bool encProfileTableFromV20(const uint8_t* entries, size_t length, tagQX_ENC_PROFILE_TABLE* out);

// Parameter record -> configuration record.
void encodingFromV20(const COMPRESSION_PARAM& p, tagQX_CHN_ENC_INFO* out);
void recordGeneralFromV20(const RECORD_CFG_PARAM& p, tagQX_RECORD_GENERAL_CFG* out);
void recordScheduleFromV20(const RECORD_PARAM& p, tagQX_RECORD_SCHEDULE_CFG* out);

// The alarm type an hour is sent under: its own value when the protocol has a
// word for it (0-7, 32768); the record's invalid value as 32768; any other
// value as the alarm bits it holds (or 32768 without any), so that no hour
// drops out of the schedule.
int scheduleHourType(int value, int invalid);

// Configuration record (raw bytes of its exact size) -> device form: the
// write cases' encoders. 0 / -1.
int encodeEncodingV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeRecordGeneralV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeRecordScheduleV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodeEncodingV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeRecordGeneralV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodeRecordScheduleV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
