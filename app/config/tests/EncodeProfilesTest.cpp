// The encode page's choices from a synthetic profile table.
#include <gtest/gtest.h>

#include <cstring>

#include "EncodeProfiles.h"
#include "RecordBytes.h"

using namespace EncodeProfiles;

namespace {

// Builds one table entry for the tests. Each default is the last rate given, not the first, so a
// test can tell a fallback to the default from a fallback to the top of the list: the standard
// main stream defaults to 15 fps and 2048.
tagQX_ENC_PROFILE entry(int mainCode, int subCode, std::vector<int64_t> mainRates = {25, 20, 15},
                        std::vector<int64_t> mainBits = {4096, 2048}, std::vector<int64_t> subRates = {15, 10},
                        std::vector<int64_t> subBits = {512, 256}) {
  tagQX_ENC_PROFILE p;
  // Rate lists end at their first zero, so the unused slots after the copied rates must be zero or
  // they would be offered as rates.
  std::memset(&p, 0, sizeof p);
  p.iChnBits = 1;
  p.mainstream.eResolution = mainCode;
  p.substream.eResolution = subCode;
  for (size_t i = 0; i < mainRates.size(); ++i) p.mainstream.lFrameRate[i] = mainRates[i];
  for (size_t i = 0; i < mainBits.size(); ++i) p.mainstream.lBitRate[i] = mainBits[i];
  for (size_t i = 0; i < subRates.size(); ++i) p.substream.lFrameRate[i] = subRates[i];
  for (size_t i = 0; i < subBits.size(); ++i) p.substream.lBitRate[i] = subBits[i];
  // The empty checks are needed because back() on an empty vector is undefined; an empty list gets
  // 0 as its default.
  p.mainstream.lDefFrameRate = mainRates.empty() ? 0 : mainRates.back();
  p.mainstream.lDefBitRate = mainBits.empty() ? 0 : mainBits.back();
  p.substream.lDefFrameRate = subRates.empty() ? 0 : subRates.back();
  p.substream.lDefBitRate = subBits.empty() ? 0 : subBits.back();
  return p;
}

// Builds a channel's settings with bNoTrans set, so these records stand for a device whose top
// rate is not adjusted to the norm.
tagQX_CHN_ENC_INFO record(int mainCode, int64_t mainRate, int64_t mainBits, int subCode, int64_t subRate,
                          int64_t subBits) {
  tagQX_CHN_ENC_INFO r;
  RecordBytes::clear(r);
  r.bNoTrans = true;
  r.mainstream.eResolution = mainCode;
  r.mainstream.lFrameRate = mainRate;
  r.mainstream.lBitRate = mainBits;
  r.substream.eResolution = subCode;
  r.substream.lFrameRate = subRate;
  r.substream.lBitRate = subBits;
  return r;
}

}  // namespace

TEST(EncodeProfiles, ResolutionAndProfileTexts) {
  struct Case {
    // Codes 17 and 26 share one text, so a code cannot be recovered from the text shown. 43 and -1
    // lie outside the named codes and get the fallback text.
    int code;
    const char* text;
  } cases[] = {{0, "D1"},        {3, "CIF"},   {15, "1080P"},     {17, "2048*1152"}, {21, "Q720p"},
               {26, "2048*1152"}, {42, "896*512"}, {43, "E_QX_RESO_BUTT"}, {-1, "E_QX_RESO_BUTT"}};
  for (const Case& c : cases) EXPECT_EQ(resolutionName(c.code), QString::fromLatin1(c.text)) << c.code;
  // Items and values are in different orders: items 0, 1 and 2 stand for the values 1, 3 and 2, so
  // an item index must not be written to the record directly.
  EXPECT_EQ(profileItemForValue(1), 0);
  EXPECT_EQ(profileItemForValue(3), 1);
  EXPECT_EQ(profileItemForValue(2), 2);
  EXPECT_EQ(profileItemForValue(0), -1);
  EXPECT_EQ(profileItemForValue(4), -1);
  for (int item = 0; item < 3; ++item) EXPECT_EQ(profileItemForValue(profileValueForItem(item)), item);
  // Without a chosen item the value is 0, which profileItemForValue in turn maps to no item.
  EXPECT_EQ(profileValueForItem(-1), 0);
}

TEST(EncodeProfiles, ProfileCountFromTheDeviceIsCapped) {
  auto table = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memset(table.get(), 0, sizeof *table);
  // The count comes from the device and bounds a walk over a fixed array, so 1000 is cut to
  // QX_ENC_PROFILE_MAX and a negative count gives an empty list.
  table->profileNum = 1000;
  EXPECT_EQ(channelProfiles(*table).size(), size_t(QX_ENC_PROFILE_MAX));
  table->profileNum = -3;
  EXPECT_TRUE(channelProfiles(*table).empty());
}

TEST(EncodeProfiles, MainStreamOffersOneEntryPerResolutionAndSubStreamTheCurrentMainsEntries) {
  std::vector<tagQX_ENC_PROFILE> total = {entry(15, 3), entry(15, 21), entry(6, 3), entry(15, 4)};
  // The results are indices into total, not resolution codes. Entries 0, 1 and 3 share main code
  // 15, so the main stream lists only the first of them, plus entry 2; the sub stream lists all
  // three, as each has its own sub resolution.
  EXPECT_EQ(streamEntries(total, false, 15, true, 0), (std::vector<int>{0, 2}));
  EXPECT_EQ(streamEntries(total, true, 15, true, 0), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(streamEntries(total, true, 6, true, 0), (std::vector<int>{2}));
  // No entry has main code 41, so there is no sub stream to offer.
  EXPECT_TRUE(streamEntries(total, true, 41, true, 0).empty());
}

TEST(EncodeProfiles, NormAdjustsTheTopMainRateOnlyWhenTheDeviceConverts) {
  struct Case {
    bool noTrans;
    // With conversion on, norm 1 turns a top rate of 25 into 30 but leaves 24 alone, while norm 0
    // brings 30 and 60 down to 25. Norm 2 changes nothing, and neither does norm 1 when noTrans is
    // set.
    int norm;
    int64_t first, shown;
  } cases[] = {{false, 1, 25, 30}, {false, 0, 30, 25}, {false, 1, 24, 24}, {true, 1, 25, 25},
               {false, 2, 25, 25}, {false, 0, 60, 25}};
  for (const Case& c : cases) {
    std::vector<tagQX_ENC_PROFILE> total = {entry(15, 3, {c.first, 10})};
    // Called for its side effect: it rewrites the top main rate inside total, so the indices it
    // returns are ignored. Callers that read rates from the same vector afterwards see the
    // adjusted value.
    streamEntries(total, false, 15, c.noTrans, c.norm);
    EXPECT_EQ(total[0].mainstream.lFrameRate[0], c.shown) << c.noTrans << " " << c.norm << " " << c.first;
    EXPECT_EQ(total[0].mainstream.lFrameRate[1], 10);
  }
}

TEST(EncodeProfiles, RateListsEndAtTheirFirstZeroAndSelectTheRecordsValues) {
  // The 10 behind the zero is never offered: the list is 25 and 20, and the record's 20 is item 1.
  tagQX_ENC_PROFILE p = entry(15, 3, {25, 20, 0, 10}, {4096, 2048});
  auto c = ratesFor(p, false, record(15, 20, 999, 3, 15, 512));
  EXPECT_EQ(c.frameRates, (std::vector<int64_t>{25, 20}));
  EXPECT_EQ(c.frameIndex, 1);
  EXPECT_EQ(c.bitIndex, -1);  // a bitrate the entry does not offer selects nothing
}

// What the device answered is shown also where its table leaves it out: the
// item added stands for the record's own value, which the edited record keeps.
TEST(EncodeProfiles, RatesTheListsLackAreShownAfterThemAndKeptOnSave) {
  const tagQX_ENC_PROFILE p = entry(15, 3, {25, 20}, {4096, 2048});
  const struct Case {
    int64_t fps, bits;
    std::vector<int64_t> frameRates, bitRates;
    int frameIndex, bitIndex;
  } cases[] = {
      {20, 2048, {25, 20}, {4096, 2048}, 1, 1},         // offered: nothing added
      {15, 2048, {25, 20, 15}, {4096, 2048}, 2, 1},     // a rate the entry lacks
      {25, 999, {25, 20}, {4096, 2048, 999}, 0, 2},     // a bitrate the entry lacks
      {0, -5, {25, 20}, {4096, 2048}, -1, -1},          // no rate at all: nothing to show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    const tagQX_CHN_ENC_INFO r = record(15, c.fps, c.bits, 3, 15, 512);
    // ratesFor selects only what the entry offers; withRecordsRates then appends a positive rate
    // that was not found and selects it. A record at 15 fps gives 25, 20, 15 with item 2, while 0
    // and -5 add nothing and leave the index at -1.
    const RateChoice shown = withRecordsRates(ratesFor(p, false, r), r.mainstream);
    EXPECT_EQ(shown.frameRates, c.frameRates);
    EXPECT_EQ(shown.bitRates, c.bitRates);
    EXPECT_EQ(shown.frameIndex, c.frameIndex);
    EXPECT_EQ(shown.bitIndex, c.bitIndex);
    StreamSelection sel;
    sel.resolution = 0;
    // An appended item has an index past the entry's own rates: item 2 for 15 fps falls on a zero
    // slot of the entry. The edited record must therefore keep its own 15 and not take the value
    // from that slot.
    sel.frameRate = shown.frameIndex;
    sel.bitRate = shown.bitIndex;
    const tagQX_CHN_ENC_INFO edited = editedRecord(r, {p}, {0}, sel);
    EXPECT_EQ(edited.mainstream.lFrameRate, c.fps);
    EXPECT_EQ(edited.mainstream.lBitRate, c.bits);
  }
  // A resolution without an entry: the record's own rates alone.
  const tagQX_CHN_ENC_INFO r = record(21, 15, 512, 3, 15, 512);
  // Starting from empty lists, the record's rates become the only items, at index 0.
  const RateChoice alone = withRecordsRates(RateChoice{}, r.mainstream);
  EXPECT_EQ(alone.frameRates, std::vector<int64_t>{15});
  EXPECT_EQ(alone.bitRates, std::vector<int64_t>{512});
  EXPECT_EQ(alone.frameIndex, 0);
  EXPECT_EQ(alone.bitIndex, 0);
}

TEST(EncodeProfiles, MainResolutionChangeMovesTheSubStreamToTheEntrysDefaults) {
  tagQX_ENC_PROFILE p = entry(6, 4, {30, 20}, {2048, 1024}, {12, 8}, {384, 128});
  tagQX_CHN_ENC_INFO w = record(15, 20, 4096, 3, 15, 512);
  // Changes the record in place and returns the lists with the matching selections. The sub stream
  // takes the entry's resolution, 8 fps and 128 outright, although its old values were 15 and 512.
  auto c = applyResolution(w, p, false);
  EXPECT_EQ(w.mainstream.eResolution, 6);
  EXPECT_EQ(c.frameIndex, 1);  // 20 is offered: kept
  EXPECT_EQ(w.mainstream.lFrameRate, 20);
  EXPECT_EQ(w.mainstream.lBitRate, 1024);  // 4096 is not: the default
  EXPECT_EQ(c.bitIndex, 1);
  EXPECT_EQ(w.substream.eResolution, 4);
  EXPECT_EQ(w.substream.lFrameRate, 8);
  EXPECT_EQ(w.substream.lBitRate, 128);

  tagQX_CHN_ENC_INFO s = record(15, 20, 4096, 3, 12, 999);
  // For a sub-stream change the sub rates follow the same keep-or-default rule as the main ones:
  // 12 is offered and stays, 999 is not and becomes 128.
  applyResolution(s, p, true);
  EXPECT_EQ(s.mainstream.eResolution, 15);  // a sub-stream change leaves the main stream
  EXPECT_EQ(s.substream.eResolution, 4);
  EXPECT_EQ(s.substream.lFrameRate, 12);
  EXPECT_EQ(s.substream.lBitRate, 128);
}

TEST(EncodeProfiles, EditedRecordKeepsFieldsWhoseSelectorHasNoItem) {
  std::vector<tagQX_ENC_PROFILE> total = {entry(15, 3), entry(6, 3)};
  auto entries = streamEntries(total, false, 15, true, 0);
  tagQX_CHN_ENC_INFO w = record(15, 25, 4096, 3, 15, 512);
  w.mainstream.eEncProfile = 3;
  StreamSelection sel;
  // Items are resolved through entries: resolution item 1 is total[1], the 720P entry, and rate
  // item 2 is that entry's third rate, 15. Bitrate item -1 means no choice, so 4096 stays.
  sel.resolution = 1;
  sel.frameRate = 2;
  sel.bitRate = -1;
  sel.audio = true;
  sel.profileShown = true;
  sel.profileItem = 2;
  auto out = editedRecord(w, total, entries, sel);
  EXPECT_EQ(out.mainstream.eResolution, 6);
  EXPECT_EQ(out.mainstream.lFrameRate, 15);
  EXPECT_EQ(out.mainstream.lBitRate, 4096);
  EXPECT_TRUE(out.mainstream.bAudio);
  EXPECT_EQ(out.mainstream.eEncProfile, 2);
  // A main-stream edit must leave the sub stream identical byte for byte.
  EXPECT_EQ(std::memcmp(&out.substream, &w.substream, sizeof w.substream), 0);

  StreamSelection none;
  none.resolution = -1;
  // Item 7 is past the entry's three rates and must count as no choice, leaving the record's 25 in
  // place.
  none.frameRate = 7;
  none.profileShown = true;
  auto kept = editedRecord(w, total, entries, none);
  EXPECT_EQ(kept.mainstream.eResolution, 15);
  EXPECT_EQ(kept.mainstream.lFrameRate, 25);
  EXPECT_EQ(kept.mainstream.eEncProfile, 3);
}

TEST(EncodeProfiles, CopyGoesOnlyToChannelsWhoseProfilesOfferTheSettings) {
  const auto source = record(15, 20, 4096, 3, 15, 512);
  // One matching entry is enough, wherever it stands in the list.
  EXPECT_TRUE(profilesOffer({entry(6, 3), entry(15, 3)}, source, true, 0));
  EXPECT_FALSE(profilesOffer({entry(6, 3)}, source, true, 0));                      // no 1080P
  EXPECT_FALSE(profilesOffer({entry(15, 3, {25, 10})}, source, true, 0));           // no 20 fps
  EXPECT_FALSE(profilesOffer({entry(15, 3, {25, 20}, {2048})}, source, true, 0));   // no 4096
  // Main and sub resolution must come from the same entry: 1080P is offered with Q720p and CIF
  // with 720P, but not 1080P with CIF.
  EXPECT_FALSE(profilesOffer({entry(15, 21), entry(6, 3)}, source, true, 0));       // no CIF with 1080P
  // The main stream fits here, but the sub stream offers only 10 fps and the record needs 15.
  EXPECT_FALSE(profilesOffer({entry(15, 3, {25, 20}, {4096}, {10})}, source, true, 0));
  // A top rate shown as 30 under NTSC is offered as 30.
  EXPECT_TRUE(profilesOffer({entry(15, 3, {25, 20})}, record(15, 30, 4096, 3, 15, 512), false, 1));
}
