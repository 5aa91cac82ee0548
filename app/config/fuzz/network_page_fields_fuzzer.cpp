// What the network and disk pages take from a device: address texts, record
// fields without their NUL, access-point lists and disk lists with any
// count. None may read outside its record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ConfigFieldText.h"
#include "DottedQuad.h"
#include "HddDiskRules.h"
#include "WifiAccessPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fixed-size fields, heap-allocated to their exact size so any overread shows.
  const size_t n = size < 128 ? size : 128;
  auto field = std::make_unique<char[]>(n == 0 ? 1 : n);
  if (n) std::memcpy(field.get(), data, n);
  const QString gb = configtext::fieldText(field.get(), n, configtext::Encoding::Gb18030);
  const QString utf8 = configtext::fieldText(field.get(), n, configtext::Encoding::Utf8);
  dottedquad::isValid(dottedquad::parse(gb));
  dottedquad::parse(utf8);
  configtext::portFieldText(utf8);
  configtext::leadingInteger(utf8);
  char out[32];
  std::memset(out, 0, sizeof out);
  configtext::setFieldText(out, gb, configtext::Encoding::Gb18030);
  configtext::setFieldText(out, utf8, configtext::Encoding::Utf8);

  auto scan = std::make_unique<tagQX_SCAN_AP>();
  std::memcpy(scan.get(), data, size < sizeof *scan ? size : sizeof *scan);
  const auto list = std::make_unique<tagQX_SCAN_AP>(wifiaccesspoints::refreshedList(*scan));
  for (int32_t i = 0; i < list->udidList.size; ++i) {
    configtext::fieldText(list->udidList.udids[i].udid, configtext::Encoding::Utf8);
    wifiaccesspoints::signalImageName(list->udidList.udids[i].iSignal);
  }

  tagQX_HDD_CFG hdd{};
  std::memcpy(&hdd, data, size < sizeof hdd ? size : sizeof hdd);
  const tagQX_HDD_CFG kept = hdddisks::normalised(hdd);
  for (int32_t i = 0; i < kept.iTotal; ++i) {
    hdddisks::labelText(kept.hdd[i]);
    hdddisks::freeSpaceText(kept.hdd[i]);
  }
  hdddisks::initRecordForAll(hdd);
  hdddisks::initRecordForRows(hdd, std::vector<bool>(200, true));
  return 0;
}
