/*
 * Maps between the decoder record's stored numbers and what the page shows or the user types.
 */
#include "PtzDecoderItems.h"

#include "RecordBytes.h"

namespace PtzDecoderItems {

// The third protocol is appended last so that the first two keep positions 0 and 1, the values
// stored in the record.
QStringList protocolItems(int32_t supportPelcoC) {
  QStringList items = {QStringLiteral("TC_PELCO_D"), QStringLiteral("TC_PELCO_P")};
  if (supportPelcoC != 0) items << QStringLiteral("TC_PELCO_C");
  return items;
}

std::optional<int32_t> parseDecoderAddress(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // "255" passes, while "256", "-1", "abc" and an empty field give nothing.
  if (!ok || value < 0 || value > 255) return std::nullopt;
  return value;
}

tagQX_PTZ_DECODER editedRecord(const tagQX_PTZ_DECODER& record, const Selection& s) {
  tagQX_PTZ_DECODER out = RecordBytes::copyOf(record);
  auto take = [](int32_t& field, int item) {
    if (item >= 0) field = item;
  };
  take(out.iDataBit, s.dataBit);
  take(out.iStopBit, s.stopBit);
  take(out.iBaudRate, s.baudRate);
  take(out.eParity, s.parity);
  take(out.eFlowcontrol, s.flowControl);
  take(out.eDecoderType, s.decoderType);
  // The address has no "keep" value: the default 0 would overwrite the stored one, so the caller
  // must fill it in.
  out.iDecoderAddress = s.address;
  return out;
}

}  // namespace PtzDecoderItems
