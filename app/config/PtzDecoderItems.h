// The PTZ config page's choices: the protocol items a device offers and the
// decoder address rule. Every setting of the decoder record is stored as the
// index of its item.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "QXAlarmPtzRecords.h"

namespace PtzDecoderItems {

// "TC_PELCO_D", "TC_PELCO_P", and "TC_PELCO_C" only when the device offers it.
QStringList protocolItems(int32_t supportPelcoC);

// The address typed in the field, or nothing outside 0 to 255 (or no number).
std::optional<int32_t> parseDecoderAddress(const QString& text);

// The selected items of the page's combos, -1 where none is selected.
struct Selection {
  int dataBit = -1, stopBit = -1, baudRate = -1, parity = -1, flowControl = -1, decoderType = -1;
  int32_t address = 0;
};
// The record with the selection applied; a combo without a selection keeps
// the record's own value, so -1 never reaches the device.
tagQX_PTZ_DECODER editedRecord(const tagQX_PTZ_DECODER& record, const Selection& selection);

}  // namespace PtzDecoderItems
