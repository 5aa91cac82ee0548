/*
 * Turns the resolution table of an output record into rows for a list, and applies a chosen row to
 * a record again. Row numbers are table positions, and they are tested against the clamped count
 * before an entry is read.
 */
#include "OutputResolutions.h"

#include <algorithm>

#include "RecordBytes.h"
#include <cstring>

namespace OutputResolutions {

int listedCount(const tagQX_OUTPUT_CFG& record) {
  // A stored count of 40 gives 32 and a negative one gives 0, so loops over the table stay inside
  // it.
  return int(std::clamp<int64_t>(record.reso.lValidNum, 0, kMaxEntries));
}

QStringList names(const tagQX_OUTPUT_CFG& record) {
  QStringList out;
  for (int i = 0; i < listedCount(record); ++i) {
    const char* name = record.reso.list[i].cName;
    out << QString::fromUtf8(name, qsizetype(strnlen(name, sizeof record.reso.list[i].cName)));
  }
  return out;
}

// The first match wins if a code is listed twice. The -1 for an unlisted code is ignored as an
// item by editedRecord and takeWholeEntry.
int currentItem(const tagQX_OUTPUT_CFG& record) {
  for (int i = 0; i < listedCount(record); ++i) {
    if (record.reso.list[i].reso == record.reso.cur.reso) return i;
  }
  return -1;
}

bool validRange(int64_t max, int64_t min) { return max > min && min >= 0; }

bool validRanges(const tagQX_OUTPUT_CFG& r) {
  return validRange(r.trans.lMax, r.trans.lMin) && validRange(r.mouseSense.lMax, r.mouseSense.lMin);
}

tagQX_OUTPUT_CFG editedRecord(const tagQX_OUTPUT_CFG& record, int item, int64_t transparency, int64_t mouseSense,
                              bool audio) {
  tagQX_OUTPUT_CFG out = RecordBytes::copyOf(record);
  // Only the code changes here; the rest of cur still describes the earlier entry until
  // takeWholeEntry replaces it.
  if (item >= 0 && item < listedCount(record)) out.reso.cur.reso = record.reso.list[item].reso;
  out.trans.lCur = transparency;
  out.mouseSense.lCur = mouseSense;
  out.bAudio = audio;
  return out;
}

void takeWholeEntry(tagQX_OUTPUT_CFG& record, int item) {
  if (item >= 0 && item < listedCount(record)) record.reso.cur = record.reso.list[item];
}

}  // namespace OutputResolutions
