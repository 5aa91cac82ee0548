// The conversion of LAN search replies into rows of the search list, over
// any bytes: each 684 bytes are one record as the search thread hands it
// over, fields unterminated or not, the name in any encoding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SearchResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = sizeof(DEVICE_LOCATION_DESC);
  for (size_t at = 0; at == 0 || at < size; at += kRecord) {
    DEVICE_LOCATION_DESC record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data + at, std::min(kRecord, size - at));
    const std::optional<SearchResult> r = searchResultFromLocation(record);
    if (!r) continue;
    if (r->chanNum < 0 || r->chanNum > SearchResult::kMaxChannels) std::abort();
    if (r->port != QString::number(record.port)) std::abort();
    if (r->ip.toUtf8().size() > qsizetype(sizeof record.ip) || r->uid.toUtf8().size() > qsizetype(sizeof record.uid) ||
        r->mac.toUtf8().size() > qsizetype(sizeof record.mac))
      std::abort();
    const SearchRowTexts t = searchRowTexts(*r);
    if (!t.host.startsWith(QLatin1String("IP: ")) || !t.mac.startsWith(QLatin1String("Mac: "))) std::abort();
    if (r->uid.isEmpty() != t.port.isEmpty()) std::abort();
    if (r->toDictionary().size() != 7) std::abort();
    if (size == 0) break;
  }
  return 0;
}
