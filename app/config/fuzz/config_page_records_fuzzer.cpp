// The pages' choices over device records of any bytes: an encode profile
// table and an encode record, an output record and an OSD name field. Counts
// must stay within their arrays and every index a choice gives must be
// usable in the list it came with.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EncodeProfiles.h"
#include "OsdPositions.h"
#include "OutputResolutions.h"

namespace {

// Lays the input bytes from offset at over a zeroed T. Input that ends early leaves the rest of
// the record zero, and an offset at or past the end gives an all-zero record, so no input is too
// short to run. T must be a plain record that may be filled by memcpy.
template <class T>
std::unique_ptr<T> recordFrom(const uint8_t* data, size_t size, size_t at) {
  auto r = std::make_unique<T>();
  std::memset(r.get(), 0, sizeof(T));
  if (at < size) std::memcpy(r.get(), data + at, std::min(sizeof(T), size - at));
  return r;
}

// A negative index passes, as it stands for no choice; for an empty list it is the only one that
// does. The sizes are cast to int because in an unsigned comparison -1 would become huge and
// abort.
void checkChoice(const EncodeProfiles::RateChoice& c) {
  if (c.frameRates.size() > 25 || c.bitRates.size() > 16) std::abort();
  if (c.frameIndex >= int(c.frameRates.size()) || c.bitIndex >= int(c.bitRates.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace EncodeProfiles;
  auto table = recordFrom<tagQX_ENC_PROFILE_TABLE>(data, size, 0);
  auto record = recordFrom<tagQX_CHN_ENC_INFO>(data, size, sizeof(tagQX_ENC_PROFILE_TABLE));
  std::vector<tagQX_ENC_PROFILE> total = channelProfiles(*table);
  if (total.size() > size_t(QX_ENC_PROFILE_MAX)) std::abort();
  const int norm = size > 0 ? data[0] % 3 : 0;
  for (bool sub : {false, true}) {
    const auto entries = streamEntries(total, sub, record->mainstream.eResolution, record->bNoTrans, norm);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] < 0 || size_t(entries[i]) >= total.size()) std::abort();
      const tagQX_ENC_PROFILE& entry = total[size_t(entries[i])];
      checkChoice(ratesFor(entry, sub, *record));
      // The lists as shown may hold one more item each: the record's own.
      const RateChoice shown = withRecordsRates(ratesFor(entry, sub, *record), streamOf(*record, sub));
      if (shown.frameRates.size() > 26 || shown.bitRates.size() > 17) std::abort();
      if (shown.frameIndex >= int(shown.frameRates.size()) || shown.bitIndex >= int(shown.bitRates.size())) std::abort();
      // A fresh copy for each entry, so nothing done to it here carries over to the next entry or
      // into record.
      tagQX_CHN_ENC_INFO working;
      std::memcpy(&working, record.get(), sizeof working);
      checkChoice(applyResolution(working, entry, sub));
      StreamSelection s;
      s.sub = sub;
      s.resolution = int(i);
      // Picks run past both ends of the lists on purpose: this gives -2 to 27 where a shown list
      // has at most 26 items. A byte of 59 gives 59 % 30 - 2 = 27.
      s.frameRate = size > i ? data[i] % 30 - 2 : 0;
      s.bitRate = size > i + 1 ? data[i + 1] % 20 - 2 : 0;
      s.profileShown = true;
      s.profileItem = int(i % 5) - 1;
      editedRecord(working, total, entries, s);
    }
    (void)resolutionName(record->mainstream.eResolution);
  }
  (void)profilesOffer(total, *record, record->bNoTrans, norm);

  // Starts again at offset 0, sharing bytes with the profile table, so short inputs reach these
  // checks too.
  auto output = recordFrom<tagQX_OUTPUT_CFG>(data, size, 0);
  const QStringList names = OutputResolutions::names(*output);
  if (names.size() > OutputResolutions::kMaxEntries) std::abort();
  if (OutputResolutions::currentItem(*output) >= int(names.size())) std::abort();

  char field[OsdPositions::kNameFieldBytes];
  std::memset(field, 0, sizeof field);
  // Long input fills the field to its last byte, possibly with no NUL for nameFromField to stop
  // at.
  std::memcpy(field, data, std::min(size, sizeof field));
  const QString name = OsdPositions::nameFromField(field);
  const QString limited = OsdPositions::limitName(name);
  if (auto n = OsdPositions::gb18030Length(limited); n && *n > OsdPositions::kNameMaxBytes) std::abort();
  // Writes back the name before limiting, so an overlong one is tried as well; a reported success
  // must leave the last byte NUL.
  if (OsdPositions::nameToField(name, field) && field[OsdPositions::kNameFieldBytes - 1] != '\0') std::abort();
  return 0;
}
