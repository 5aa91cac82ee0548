// The command cases of pan-tilt-zoom: the serial settings of a channel's PTZ
// decoder, one PTZ command, the presets and the cruises of a channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "Body/AlarmPtzParams.h"
#include "QXConfigRecords.h"
#include "Session/AlarmCommands.h"

namespace qx {

std::span<const ConfigWriteCase> ptzWriteCases();
std::span<const ReplyCaseRow> ptzReplyCases();

enum : size_t { kPtzDecoderRecordV10 = 788, kPtzCommandRecordV10 = 32 };

void ptzDecoderFromV10(const uint8_t* device, tagQX_PTZ_DECODER* out);
void ptzDecoderFromV20(const SERIAL_PARAM& p, tagQX_PTZ_DECODER* out);
// A preset or cruise reply's items into the channel's table; 0, or -1 (a
// count, a number or a range the table cannot take) with *out untouched.
int ptzPresetsFromV20(const PTZ_PRESET_ITEM* items, size_t count, tagQX_PTZ_PRESET_CFG* out);
int ptzCruisesFromV20(const PTZ_CRUISE_ITEM* items, size_t count, tagQX_PTZ_CRUISE_CFG* out);

int encodePtzDecoderV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodePtzDecoderV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodePtzCommandV10(const uint8_t* record, uint32_t channel, uint8_t* device, size_t size);
int encodePtzCommandV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodePtzPresetsV20(const uint8_t* record, uint32_t channel, std::string* payload);
int encodePtzCruiseV20(const uint8_t* record, uint32_t channel, std::string* payload);

}  // namespace qx
