// The recording, OSD, PTZ and output pages' choices.
#include <gtest/gtest.h>

#include <cstring>

#include "Gb18030.h"
#include "OsdPositions.h"
#include "OutputResolutions.h"
#include "PtzDecoderItems.h"
#include "RecordBytes.h"
#include "RecordTimes.h"

// Whole minutes spell out "Minute", while mixed times use the short "Min" and "Sec", each with its
// own plural: 121 is 2 * 60 + 1, so "2 Mins 1 Sec". The plural starts at 2, which leaves 0 and
// negative values singular.
TEST(RecordTimes, PostRecordTexts) {
  struct Case {
    int t;
    const char* text;
  } cases[] = {{0, "0 Second"},    {1, "1 Second"},        {15, "15 Seconds"},     {30, "30 Seconds"},
               {60, "1 Minute"},   {120, "2 Minutes"},     {300, "5 Minutes"},     {61, "1 Min 1 Sec"},
               {90, "1 Min 30 Secs"}, {121, "2 Mins 1 Sec"}, {150, "2 Mins 30 Secs"}, {-5, "-5 Second"}};
  for (const Case& c : cases) EXPECT_EQ(RecordTimes::postRecordTimeText(c.t), QString::fromLatin1(c.text)) << c.t;
}

TEST(RecordTimes, ListedItemsOfCamerasAndRecorders) {
  const auto camera = RecordTimes::postRecordTimes(true);
  const auto recorder = RecordTimes::postRecordTimes(false);
  EXPECT_EQ(camera, (std::vector<int>{15, 30, 60}));
  EXPECT_EQ(recorder, (std::vector<int>{60, 120, 300, 600}));
  // itemOf gives the index within the list passed in, so the same time can have different items
  // for cameras and recorders: 60 is item 2 in the first list and item 0 in the second.
  EXPECT_EQ(RecordTimes::itemOf(camera, 30), 1);
  EXPECT_EQ(RecordTimes::itemOf(recorder, 300), 2);
  EXPECT_EQ(RecordTimes::itemOf(camera, 0), -1);  // held but never listed
  EXPECT_EQ(RecordTimes::itemOf(RecordTimes::packageTimes(), 45), 1);
  // An unlisted time isn't rounded to a neighbour: 50 gives -1 although 45 is listed.
  EXPECT_EQ(RecordTimes::itemOf(RecordTimes::packageTimes(), 50), -1);
}

TEST(OsdPositions, SixPairsRoundTripAndUnknownPairsHaveNoPosition) {
  // Going there and back for all six positions also proves that no two of them share a pair.
  for (int p = 1; p <= 6; ++p) {
    auto [x, y] = OsdPositions::pairForPosition(p);
    EXPECT_EQ(OsdPositions::positionForPair(x, y), p);
  }
  EXPECT_EQ(OsdPositions::pairForPosition(1), std::make_pair(0x10001, 1));
  EXPECT_EQ(OsdPositions::pairForPosition(6), std::make_pair(0x10000, 0x10000));
  // Positions outside 1 to 6 fall back to the pair of position 2, so 0 and 7 would come back as 2.
  // The opposite direction has no such fallback and returns no value for an unknown pair.
  EXPECT_EQ(OsdPositions::pairForPosition(0), OsdPositions::pairForPosition(2));
  EXPECT_EQ(OsdPositions::pairForPosition(7), OsdPositions::pairForPosition(2));
  EXPECT_FALSE(OsdPositions::positionForPair(0, 0).has_value());
  // These are the values of position 1 swapped. The order within a pair matters.
  EXPECT_FALSE(OsdPositions::positionForPair(1, 0x10001).has_value());
}

TEST(OsdPositions, NameIsCutAtSixteenBytesWithoutSplittingACharacter) {
  const QString han = QString::fromUtf8("\xe4\xb8\xad");     // two GB18030 bytes, trail >= 0x80
  // 0x40 is also the ASCII code of "@", so a cut that judged single bytes by their high bit would
  // take this trail for a letter. Character limits have to be followed from the start of the text.
  const QString low = QString::fromUtf8("\xe4\xb8\x82");     // two bytes, trail 0x40
  const QString four = QString::fromUtf8("\xf0\x9f\x98\x80");  // four bytes
  struct Case {
    QString typed;
    // The expected GB18030 length after the cut. For "abc" and four 4-byte characters the full
    // length is 3 + 16 = 19; three of them fit in 3 + 12 = 15, and the fourth would pass 16.
    size_t bytes;
  } cases[] = {
      {QString(17, QLatin1Char('a')), 16},
      {QStringLiteral("a") + han.repeated(8), 15},  // 17 bytes: the 8th character would be split
      {han.repeated(8) + QStringLiteral("a"), 16},  // 17 bytes: the letter goes
      {QStringLiteral("a") + low.repeated(8), 15},
      {QStringLiteral("abc") + four.repeated(4), 15},
      {han.repeated(8), 16},
      {QStringLiteral("short"), 5},
  };
  for (const Case& c : cases) {
    const QString shown = OsdPositions::limitName(c.typed);
    EXPECT_EQ(OsdPositions::gb18030Length(shown), c.bytes) << c.typed.toStdString();
    // The result must be a prefix of what was typed: characters go only from the end.
    EXPECT_TRUE(c.typed.startsWith(shown));
  }
  // A leading space empties the name altogether; it isn't trimmed to "name".
  EXPECT_EQ(OsdPositions::limitName(QStringLiteral(" name")), QString());
}

TEST(OsdPositions, NameFieldIsReadWithinItsBytesAndWrittenTerminated) {
  char field[32];
  std::memset(field, 'x', sizeof field);  // the device left no NUL
  EXPECT_EQ(OsdPositions::nameFromField(field), QString(32, QLatin1Char('x')));

  // The writer is bounded by the field, not by the 16 bytes of limitName: of 40 letters 31 are
  // stored, and the last byte is kept for the NUL.
  ASSERT_TRUE(OsdPositions::nameToField(QString(40, QLatin1Char('n')), field));
  EXPECT_EQ(field[30], 'n');
  EXPECT_EQ(field[31], '\0');

  const QString han = QString::fromUtf8("\xe4\xb8\xad");
  // Refilled with 'x' so that a byte the writer leaves alone shows up in the loop below. "ab" plus
  // one two-byte character takes indexes 0 to 3, and 4 to 31 must be zero.
  std::memset(field, 'x', sizeof field);
  ASSERT_TRUE(OsdPositions::nameToField(QStringLiteral("ab") + han, field));
  EXPECT_EQ(Gb18030::toUtf8(field, 32), (QStringLiteral("ab") + han).toStdString());
  for (size_t i = 4; i < 32; ++i) EXPECT_EQ(field[i], '\0') << i;

  std::memset(field, 0, sizeof field);
  field[0] = char(0x81);  // a lead byte with nothing after it
  // An incomplete character yields no text at all, not a replacement character.
  EXPECT_EQ(OsdPositions::nameFromField(field), QString());
}

TEST(PtzDecoderItems, ProtocolsAndAddresses) {
  EXPECT_EQ(PtzDecoderItems::protocolItems(0), (QStringList{"TC_PELCO_D", "TC_PELCO_P"}));
  // The extra protocol is appended, so the items of the first two stay the same with or without
  // it.
  EXPECT_EQ(PtzDecoderItems::protocolItems(1), (QStringList{"TC_PELCO_D", "TC_PELCO_P", "TC_PELCO_C"}));
  struct Case {
    const char* text;
    // No value means the text is refused. 0 and 255 are both inside the range, blanks around the
    // number are ignored, and an empty field is not read as 0.
    std::optional<int32_t> value;
  } cases[] = {{"0", 0}, {"255", 255}, {" 17 ", 17}, {"256", std::nullopt}, {"300", std::nullopt},
               {"-1", std::nullopt}, {"", std::nullopt}, {"1a", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(PtzDecoderItems::parseDecoderAddress(c.text), c.value) << c.text;
}

TEST(PtzDecoderItems, CombosWithoutSelectionKeepTheDevicesValue) {
  tagQX_PTZ_DECODER r;
  std::memset(&r, 0, sizeof r);
  r.iBaudRate = 3;
  r.eDecoderType = 2;
  r.iDecoderAddress = 9;
  std::memset(r.cPreset, 7, sizeof r.cPreset);
  PtzDecoderItems::Selection s;
  // Only baud rate and address are selected. The other members keep their defaults, which count as
  // "no selection", so the decoder type stays 2 instead of being overwritten.
  s.baudRate = 1;
  s.address = 9;
  auto out = PtzDecoderItems::editedRecord(r, s);
  EXPECT_EQ(out.iBaudRate, 1);
  EXPECT_EQ(out.eDecoderType, 2);
  EXPECT_EQ(out.iDataBit, 0);
  EXPECT_EQ(std::memcmp(out.cPreset, r.cPreset, sizeof r.cPreset), 0);
  s.baudRate = -1;
  // With the baud rate back at -1 and the address equal to the record's own 9, nothing is left to
  // change, so the result matches the device's record.
  EXPECT_TRUE(RecordBytes::same(PtzDecoderItems::editedRecord(r, s), r));
}

TEST(OutputResolutions, ListIsCappedAndRangesChecked) {
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  RecordBytes::clear(*r);
  // The record claims 40 entries while its list holds 32. Reading by that count alone would run
  // past the array.
  r->reso.lValidNum = 40;
  for (int i = 0; i < 32; ++i) {
    r->reso.list[i].reso = 100 + i;
    std::snprintf(r->reso.list[i].cName, sizeof r->reso.list[i].cName, "R%d", i);
  }
  // Fills the last name to its end, so it has to be read by its size and not up to a terminator.
  std::memset(r->reso.list[31].cName, 'z', 32);  // no NUL
  r->reso.cur.reso = 105;
  const QStringList names = OutputResolutions::names(*r);
  ASSERT_EQ(names.size(), 32);
  EXPECT_EQ(names[31], QString(32, QLatin1Char('z')));
  // The current entry is found by its code: 105 is 100 + 5, hence item 5. 99 is below the first
  // code and matches nothing.
  EXPECT_EQ(OutputResolutions::currentItem(*r), 5);
  r->reso.cur.reso = 99;
  EXPECT_EQ(OutputResolutions::currentItem(*r), -1);
  // A negative count is treated as an empty list.
  r->reso.lValidNum = -1;
  EXPECT_TRUE(OutputResolutions::names(*r).isEmpty());

  // The maximum comes first here and in validRange. A range needs a minimum of at least 0 and a
  // maximum strictly above it, so 10 to 10 is refused.
  struct Case {
    int64_t max, min;
    bool valid;
  } cases[] = {{10, 0, true}, {10, 10, false}, {5, 10, false}, {10, -1, false}, {1, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(OutputResolutions::validRange(c.max, c.min), c.valid);
}

TEST(OutputResolutions, EditedRecordTakesTheChosenEntryWhole) {
  auto r = std::make_unique<tagQX_OUTPUT_CFG>();
  RecordBytes::clear(*r);
  r->reso.lValidNum = 2;
  r->reso.list[0] = {15, "1080P", 1920, 1080};
  r->reso.list[1] = {6, "720P", 1280, 720};
  r->reso.cur = r->reso.list[0];
  // Item 0 and the values already held must reproduce the record, so a comparison with it shows no
  // edit.
  auto same = OutputResolutions::editedRecord(*r, 0, r->trans.lCur, r->mouseSense.lCur, r->bAudio);
  EXPECT_TRUE(RecordBytes::same(same, *r));
  auto edited = OutputResolutions::editedRecord(*r, 1, 5, 3, true);
  EXPECT_EQ(edited.reso.cur.reso, 6);
  EXPECT_EQ(edited.reso.cur.width, 1920);  // the whole entry only once it is asked
  // Until this call the record pairs code 6 with the width of 1080P. It takes the same item index
  // that editedRecord was given.
  OutputResolutions::takeWholeEntry(edited, 1);
  EXPECT_EQ(edited.reso.cur.width, 1280);
  EXPECT_STREQ(edited.reso.cur.cName, "720P");
  EXPECT_EQ(edited.trans.lCur, 5);
  EXPECT_TRUE(edited.bAudio);
}
