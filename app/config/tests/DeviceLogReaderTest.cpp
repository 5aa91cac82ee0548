// The device log reader on generated files: the header and a short rest,
// records without a text skipped, a user field without its NUL, the type
// and parameter tables, and the inclusive search.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "DeviceLogReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the value with its lowest byte first, whatever the host's byte order: 24 becomes 18 00 00
// 00 in hex. The caller must leave four bytes from at onwards.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Builds one 48-byte record: time at 0, user at 4 to 35, main type at 36, sub type at 40,
// parameter at 44. A user longer than 32 bytes is cut; a shorter one is followed by zeros from the
// initial fill.
Bytes record(int32_t time, const std::string& user, uint32_t main, uint32_t sub, uint32_t param) {
  Bytes r(48, 0);
  put32(r, 0, uint32_t(time));
  std::memcpy(r.data() + 4, user.data(), std::min<size_t>(user.size(), 32));
  put32(r, 36, main);
  put32(r, 40, sub);
  put32(r, 44, param);
  return r;
}

// Puts 8 header bytes before the records and rest bytes after them. Both fillers are non-zero, so
// they do not pass for an empty record.
Bytes logOf(const std::vector<Bytes>& records, size_t rest = 0) {
  Bytes b(8, 0xEE);
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), rest, 0x33);
  return b;
}

// Builds expected dates in local time, as the reader returns them, so the comparisons hold in
// whatever time zone the tests run.
QDateTime local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime); }

// Tries sub types on both sides of each table's end: 23 is the last for main type 0, and 24 gives
// an empty text. Main types from 4 up have no table, and 0xFFFFFFFF must not be taken for an index
// of -1.
TEST(DeviceLogReader, TypeAndParameterTables) {
  struct Case {
    uint32_t main, sub;
    const char* text;
  } cases[] = {{0, 0, "Startup"}, {0, 23, "Clear Log"},  {0, 24, ""},         {1, 1, "HDD Full"},
               {1, 4, "Net Disconected"}, {1, 8, ""},  {2, 4, "Blind"},      {2, 5, ""},
               {3, 1, "Version"},  {3, 2, ""},          {4, 0, ""},           {0xFFFFFFFFu, 0, ""}};
  for (const Case& c : cases) EXPECT_EQ(DeviceLogReader::typeString(c.main, c.sub), QString(c.text)) << c.main << "/" << c.sub;
  EXPECT_EQ(DeviceLogReader::parameterString(0), "N/A");
  EXPECT_EQ(DeviceLogReader::parameterString(7), "PTZ");
  EXPECT_EQ(DeviceLogReader::parameterString(8), "");
  // The sizes of the four tables, main types 0 to 3: 39 texts in all.
  EXPECT_EQ(DeviceLogReader::allTypeStrings().size(), 24 + 8 + 5 + 2);
}

// Two of the five records become rows. The second has sub type 24 and the last main type 5, so
// neither has a type text; the third has a type but parameter 8 has no text, which is enough to
// drop it. The 20 bytes at the end are less than a record.
TEST(DeviceLogReader, WholeRecordsOnlyAndRowsWithoutTextSkipped) {
  const int32_t t = int32_t(local(2026, 3, 4, 5, 6, 7).toSecsSinceEpoch());
  const Bytes file = logOf({record(t, "admin", 0, 3, 1), record(t + 1, "guest", 0, 24, 1), record(t + 2, "op", 3, 1, 8),
                            record(t + 3, "op", 3, 1, 7), record(t + 4, "x", 5, 0, 0)},
                           20);
  const auto rows = DeviceLogReader::rowsFromBytes(file.data(), file.size());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].user, "admin");
  EXPECT_EQ(rows[0].type, "Login");
  EXPECT_EQ(rows[0].parameter, "System");
  EXPECT_EQ(rows[0].date, local(2026, 3, 4, 5, 6, 7));
  EXPECT_EQ(rows[1].type, "Version");
  EXPECT_EQ(rows[1].parameter, "PTZ");

  // 8 + 3 x 48 + 20 bytes: three rows at most, the rest ignored.
  const Bytes three = logOf({record(t, "a", 0, 0, 0), record(t, "b", 1, 1, 2), record(t, "c", 2, 3, 6)}, 20);
  ASSERT_EQ(three.size(), 8u + 3 * 48 + 20);
  EXPECT_EQ(DeviceLogReader::rowsFromBytes(three.data(), three.size()).size(), 3u);
  // Shorter than the header: no rows; a header alone: none either.
  EXPECT_TRUE(DeviceLogReader::rowsFromBytes(three.data(), 7).empty());
  // 55 bytes are one short of the header and a whole record; the 56 of the next line give exactly
  // one row.
  EXPECT_TRUE(DeviceLogReader::rowsFromBytes(three.data(), 8 + 47).empty());
  EXPECT_EQ(DeviceLogReader::rowsFromBytes(three.data(), 8 + 48).size(), 1u);
}

TEST(DeviceLogReader, UserFieldIsReadWithinItsBytesAndTimesMaySitBefore1970) {
  // The time is -31536000 seconds, stored as its unsigned bit pattern. The reader has to take the
  // field as signed, or the date would land far in the future.
  Bytes r = record(-86400 * 365, "", 0, 1, 0);
  std::memset(r.data() + 4, 'u', 32);  // no NUL in the field
  put32(r, 36, 0);                     // the type follows at once
  const Bytes file = logOf({r});
  const auto rows = DeviceLogReader::rowsFromBytes(file.data(), file.size());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].user, QString(32, 'u'));
  EXPECT_EQ(rows[0].type, "Shutdown");
  EXPECT_EQ(rows[0].date.date().year(), 1969);
  // UTF-8 user names come through.
  const Bytes named = logOf({record(0, "\xE7\x94\xA8\xE6\x88\xB7", 0, 0, 0)});
  // Six bytes give two characters, so the name is decoded as UTF-8 and not byte by byte. at()
  // throws if no row came back, which fails the test without reading past the end.
  EXPECT_EQ(DeviceLogReader::rowsFromBytes(named.data(), named.size()).at(0).user, QString::fromUtf8("用户"));
}

TEST(DeviceLogReader, FileIsReadRecordByRecord) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/log.log";
  // Starts as true so that the false after reading the missing file can only have come from the
  // reader. An empty result alone would not tell a missing file from one without rows.
  bool opened = true;
  EXPECT_TRUE(DeviceLogReader::readFile(path, &opened).empty());
  EXPECT_FALSE(opened);
  const Bytes file = logOf({record(100, "a", 0, 0, 0), record(200, "b", 9, 0, 0), record(300, "c", 2, 0, 3)}, 20);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
  // Closing writes out what is still buffered, so the reader finds the whole file.
  f.close();
  const auto rows = DeviceLogReader::readFile(path, &opened);
  EXPECT_TRUE(opened);
  // The middle record's main type 9 has no text and is skipped, so rows[1] is the file's third
  // record.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].type, "Video Loss");
  EXPECT_EQ(rows[1].parameter, "Input");
}

// The rows lie one minute apart, so a row's minute is also its index. "All" matches every type;
// other texts must match exactly, so "Hdd Full" finds nothing. Both ends belong to the span: 3 to
// 3 finds row 3, while "HDD Full" from 1 to 1 finds none because minute 1 is a Login.
TEST(DeviceLogReader, SearchByTypeTextAndInclusiveSpan) {
  std::vector<DeviceLogRow> rows;
  const QDateTime base = local(2026, 5, 1, 12, 0, 0);
  const char* types[] = {"HDD Full", "Login", "HDD Full", "HDD Error"};
  for (int i = 0; i < 4; ++i) rows.push_back({"u", base.addSecs(60 * i), types[i], "N/A"});
  struct Case {
    const char* type;
    int from, to;  // minutes after base
    std::vector<int> want;
  } cases[] = {{"All", 0, 3, {0, 1, 2, 3}}, {"HDD Full", 0, 3, {0, 2}}, {"All", 1, 2, {1, 2}},
               {"All", 3, 3, {3}},          {"Hdd Full", 0, 3, {}},    {"HDD Full", 1, 1, {}}};
  for (const Case& c : cases) {
    const auto found = DeviceLogReader::search(rows, c.type, base.addSecs(60 * c.from), base.addSecs(60 * c.to));
    std::vector<int> got;
    // Turns each found date back into its minute, so the wanted lists can name rows by index and
    // also fix their order.
    for (const auto& r : found) got.push_back(int(base.secsTo(r.date) / 60));
    EXPECT_EQ(got, c.want) << c.type << " " << c.from << "-" << c.to;
  }
}

}  // namespace
