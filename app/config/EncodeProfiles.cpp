/*
 * Translates between a device's profile table and selector positions. channelProfiles cuts the
 * table to its used entries, streamEntries picks those a stream may offer, ratesFor or
 * applyResolution turns an entry into rate lists, and editedRecord follows the chosen positions
 * back to values. Positions are therefore only good together with the total and entries vectors
 * they were made from. streamEntries also adjusts the top main-stream rate inside total, so it has
 * to run before rates are listed.
 */
#include "EncodeProfiles.h"

#include <algorithm>

#include "RecordBytes.h"
#include <array>

namespace EncodeProfiles {

namespace {

// The position is the resolution code, so the order must stay: code 0 is D1, 15 is 1080P, 42 is
// 896*512. Codes 17 and 26 share the text 2048*1152, so a text cannot be turned back into its
// code.
constexpr std::array<const char*, QX_RESO_CODE_MAX + 1> kResolutionNames = {
    "D1",        "HD1",       "2CIF",      "CIF",       "QCIF",      "1024*768",  "720P",      "1280*800",
    "1280*1024", "1366*768",  "1400*1050", "1440*900",  "1600*900",  "1600*1200", "1680*1050", "1080P",
    "1920*1200", "2048*1152", "960H",      "960*540",   "800*600",   "Q720p",     "Q960H",     "480*270",
    "480*256",   "320*180",   "2048*1152", "854*480",   "640*480",   "640*352",   "2560*1600", "960P",
    "2048*1536", "512*384",   "2304*1296", "1152*648",  "768*432",   "2512*1520", "1536*1536", "1024*576",
    "928*512",   "2560*1440", "896*512"};

// Taking the array by reference keeps its length N, so a list that fills the array without a
// closing 0 still ends in bounds. {30, 15, 0, 10} gives {30, 15}.
template <size_t N>
std::vector<int64_t> upToZero(const int64_t (&values)[N]) {
  std::vector<int64_t> out;
  for (int64_t v : values) {
    if (v == 0) break;
    out.push_back(v);
  }
  return out;
}

bool validIndex(int index, size_t count) { return index >= 0 && size_t(index) < count; }

// The list's item equal to *value, else the default's item, which then
// becomes the value.
int chooseOrDefault(const std::vector<int64_t>& values, int64_t* value, int64_t fallback) {
  int at = indexOf(values, *value);
  if (at < 0) {
    *value = fallback;
    // With the list 30, 15, a value of 25 and the default 15, the value becomes 15 and item 1 is
    // returned. A default the list lacks still becomes the value, and the result is -1.
    at = indexOf(values, fallback);
  }
  return at;
}

}  // namespace

QString resolutionName(int code) {
  if (code < 0 || code > QX_RESO_CODE_MAX) return QStringLiteral("E_QX_RESO_BUTT");
  return QString::fromLatin1(kResolutionNames[size_t(code)]);
}

// This and profileValueForItem undo each other, and their item order must match the texts the page
// adds: Main is item 1 with value 3, High is item 2 with value 2.
int profileItemForValue(int value) {
  switch (value) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return -1;
  }
}

int profileValueForItem(int item) {
  switch (item) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    default: return 0;
  }
}

std::vector<tagQX_ENC_PROFILE> channelProfiles(const tagQX_ENC_PROFILE_TABLE& table) {
  // A count of 40 is cut to 32 and a negative one to 0.
  const int n = std::clamp(table.profileNum, 0, QX_ENC_PROFILE_MAX);
  return std::vector<tagQX_ENC_PROFILE>(table.profile, table.profile + n);
}

// Under NTSC a list 60, 15 becomes 30, 15, while a top rate of 20 stays. A second pass with the
// same norm changes nothing, which matters because the page hands streamEntries the same vector at
// each refresh.
void adjustForNorm(tagQX_ENC_PROFILE& profile, bool noTrans, int norm) {
  int64_t& top = profile.mainstream.lFrameRate[0];
  if (noTrans || top < 25) return;
  if (norm == QX_NORM_NTSC) top = 30;
  else if (norm == QX_NORM_PAL) top = 25;
}

std::vector<int> streamEntries(std::vector<tagQX_ENC_PROFILE>& total, bool sub, int mainResolution, bool noTrans,
                               int norm) {
  // With main resolutions 6, 6, 15 the main stream gets entries 0 and 2, and the sub stream under
  // main resolution 6 gets 0 and 1.
  std::vector<int> taken;
  for (size_t i = 0; i < total.size(); ++i) {
    const int code = total[i].mainstream.eResolution;
    bool take;
    if (sub) {
      take = code == mainResolution;
    } else {
      take = std::none_of(taken.begin(), taken.end(),
                          [&](int t) { return total[size_t(t)].mainstream.eResolution == code; });
    }
    if (!take) continue;
    adjustForNorm(total[i], noTrans, norm);
    taken.push_back(int(i));
  }
  return taken;
}

const tagQX_RESO_PROFILE& streamOf(const tagQX_ENC_PROFILE& entry, bool sub) {
  return sub ? entry.substream : entry.mainstream;
}
tagQX_ENC_CFG& streamOf(tagQX_CHN_ENC_INFO& record, bool sub) { return sub ? record.substream : record.mainstream; }
const tagQX_ENC_CFG& streamOf(const tagQX_CHN_ENC_INFO& record, bool sub) {
  return sub ? record.substream : record.mainstream;
}

std::vector<int64_t> frameRates(const tagQX_RESO_PROFILE& stream) { return upToZero(stream.lFrameRate); }
std::vector<int64_t> bitRates(const tagQX_RESO_PROFILE& stream) { return upToZero(stream.lBitRate); }

int indexOf(const std::vector<int64_t>& values, int64_t value) {
  auto it = std::find(values.begin(), values.end(), value);
  return it == values.end() ? -1 : int(it - values.begin());
}

// Leaves the record alone: a rate the entry lacks gives index -1, which withRecordsRates can then
// fill in.
RateChoice ratesFor(const tagQX_ENC_PROFILE& entry, bool sub, const tagQX_CHN_ENC_INFO& working) {
  RateChoice c;
  const tagQX_RESO_PROFILE& s = streamOf(entry, sub);
  c.frameRates = frameRates(s);
  c.bitRates = bitRates(s);
  c.frameIndex = indexOf(c.frameRates, streamOf(working, sub).lFrameRate);
  c.bitIndex = indexOf(c.bitRates, streamOf(working, sub).lBitRate);
  return c;
}

RateChoice withRecordsRates(RateChoice choice, const tagQX_ENC_CFG& stream) {
  auto own = [](std::vector<int64_t>& values, int& index, int64_t value) {
    // For a rate of 12 and the list 30, 15 the index becomes 2. The entry's own list has only 0
    // and 1, so editedRecord finds 2 out of range and keeps 12.
    if (index >= 0 || value <= 0) return;
    index = int(values.size());
    values.push_back(value);
  };
  own(choice.frameRates, choice.frameIndex, stream.lFrameRate);
  own(choice.bitRates, choice.bitIndex, stream.lBitRate);
  return choice;
}

RateChoice applyResolution(tagQX_CHN_ENC_INFO& working, const tagQX_ENC_PROFILE& entry, bool sub) {
  RateChoice c;
  const tagQX_RESO_PROFILE& s = streamOf(entry, sub);
  tagQX_ENC_CFG& w = streamOf(working, sub);
  w.eResolution = s.eResolution;
  // The sub stream's choices hang on the main resolution, so its old settings may not exist under
  // the new one.
  if (!sub) {
    working.substream.eResolution = entry.substream.eResolution;
    working.substream.lFrameRate = entry.substream.lDefFrameRate;
    working.substream.lBitRate = entry.substream.lDefBitRate;
  }
  c.frameRates = frameRates(s);
  c.bitRates = bitRates(s);
  // The rates are passed by address, so a default chosen here is written into the working record
  // as well.
  c.frameIndex = chooseOrDefault(c.frameRates, &w.lFrameRate, s.lDefFrameRate);
  c.bitIndex = chooseOrDefault(c.bitRates, &w.lBitRate, s.lDefBitRate);
  return c;
}

tagQX_CHN_ENC_INFO editedRecord(const tagQX_CHN_ENC_INFO& working, const std::vector<tagQX_ENC_PROFILE>& total,
                                const std::vector<int>& entries, const StreamSelection& sel) {
  tagQX_CHN_ENC_INFO out = RecordBytes::copyOf(working);
  tagQX_ENC_CFG& w = streamOf(out, sel.sub);
  // The position goes through entries into total, and both steps are checked. Rates are looked up
  // only under a valid resolution, since their positions mean nothing without its lists.
  if (validIndex(sel.resolution, entries.size()) && validIndex(entries[size_t(sel.resolution)], total.size())) {
    const tagQX_RESO_PROFILE& s = streamOf(total[size_t(entries[size_t(sel.resolution)])], sel.sub);
    w.eResolution = s.eResolution;
    const auto rates = frameRates(s);
    if (validIndex(sel.frameRate, rates.size())) w.lFrameRate = rates[size_t(sel.frameRate)];
    const auto bits = bitRates(s);
    if (validIndex(sel.bitRate, bits.size())) w.lBitRate = bits[size_t(sel.bitRate)];
  }
  w.bAudio = sel.audio;
  if (sel.profileShown && sel.profileItem >= 0 && sel.profileItem <= 2) {
    w.eEncProfile = profileValueForItem(sel.profileItem);
  }
  return out;
}

// The profiles come by value because adjustForNorm changes them. Matching needs that adjustment: a
// record at 30 fits a target whose table starts at 60 only after NTSC turns the 60 into 30.
bool profilesOffer(std::vector<tagQX_ENC_PROFILE> profiles, const tagQX_CHN_ENC_INFO& record, bool noTrans,
                   int norm) {
  bool mainOffered = false, subOffered = false;
  for (tagQX_ENC_PROFILE& p : profiles) {
    if (p.mainstream.eResolution != record.mainstream.eResolution) continue;
    adjustForNorm(p, noTrans, norm);
    if (indexOf(frameRates(p.mainstream), record.mainstream.lFrameRate) >= 0 &&
        indexOf(bitRates(p.mainstream), record.mainstream.lBitRate) >= 0) {
      mainOffered = true;
    }
    // The sub stream may be matched by another entry than the main stream, as long as both have
    // the record's main resolution, so the two results are gathered over the whole loop.
    if (p.substream.eResolution == record.substream.eResolution &&
        indexOf(frameRates(p.substream), record.substream.lFrameRate) >= 0 &&
        indexOf(bitRates(p.substream), record.substream.lBitRate) >= 0) {
      subOffered = true;
    }
  }
  return mainOffered && subOffered;
}

}  // namespace EncodeProfiles
