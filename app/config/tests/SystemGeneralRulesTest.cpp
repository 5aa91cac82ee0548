// The General page's rules: the time zone table, the name filter, and the
// save request with the "date unchanged" year of 0, also for a second save
// in one showing, which must not set the clock back.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstring>

#include "SystemGeneralRules.h"

namespace {

using namespace SystemGeneralRules;

tagQX_SYS_GENERAL_CFG deviceRecord() {
  tagQX_SYS_GENERAL_CFG r;
  std::memset(&r, 0, sizeof r);
  r.eTS = 1;
  r.iTimeZone = -28800;
  r.eDateFormat = 2;
  r.iYear = 2026;
  r.iMonth = 12;
  r.iDay = 22;
  r.iHour = 1;
  r.iMin = 2;
  r.iSecond = 3;
  r.iDeviceId = 7;
  r.iLanguage = 1;
  std::strcpy(r.cDeviceName, "Front door");
  return r;
}

GeneralControls shown(const tagQX_SYS_GENERAL_CFG& r) {
  GeneralControls c;
  c.norm = r.eTS;
  c.timezone = timezoneIndex(r.iTimeZone);
  c.dateFormat = r.eDateFormat;
  c.date = dateOfRecord(r);
  c.name = textOfField(r.cDeviceName, sizeof r.cDeviceName);
  return c;
}

TEST(SystemGeneralRules, TimezoneTable) {
  EXPECT_EQ(timezoneIndex(43200), 0);
  EXPECT_EQ(timezoneIndex(0), 14);
  EXPECT_EQ(timezoneIndex(-20700), 23);
  EXPECT_EQ(timezoneIndex(-46800), 33);
  EXPECT_EQ(timezoneIndex(19800), -1);  // +05:30 written the wrong way round
  EXPECT_EQ(timezoneTitle(0), "UTC-12:00");
  EXPECT_EQ(timezoneTitle(22), "UTC+05:30");
  EXPECT_EQ(timezoneTitle(14), "UTC+00:00");
}

TEST(SystemGeneralRules, NameFilter) {
  struct Case {
    QString in, out;
  } cases[] = {{QString(16, 'a'), QString(16, 'a')},
               {QString(17, 'a'), QString(16, 'a')},
               {" lead", ""},
               {QString::fromUtf8("前门前门前门前门前"), QString::fromUtf8("前门前门前门前门")},  // 2 bytes each
               {QString(15, 'a') + QString::fromUtf8("门"), QString(15, 'a')},               // never half a character
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(filterDeviceName(c.in), c.out) << c.in.toStdString();
}

TEST(SystemGeneralRules, OnlyTheNameChangedSendsYearZeroAndASecondSaveLeavesTheClock) {
  const tagQX_SYS_GENERAL_CFG read = deviceRecord();
  GeneralControls c = shown(read);
  EXPECT_FALSE(saveRequest(read, recordFromControls(read, c)));  // nothing edited

  c.name = "Back door";
  const tagQX_SYS_GENERAL_CFG edited = recordFromControls(read, c);
  auto request = saveRequest(read, edited);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->iYear, 0);
  EXPECT_STREQ(request->cDeviceName, "Back door");
  tagQX_SYS_GENERAL_CFG onlyName = read;
  std::strcpy(onlyName.cDeviceName, "Back door");
  onlyName.iYear = 0;
  EXPECT_EQ(std::memcmp(&*request, &onlyName, sizeof onlyName), 0);

  // The page keeps what the controls showed, date included, as its reference.
  const tagQX_SYS_GENERAL_CFG saved = edited;
  EXPECT_FALSE(saveRequest(saved, recordFromControls(saved, c)));
  c.name = "Side door";
  request = saveRequest(saved, recordFromControls(saved, c));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->iYear, 0);

  // A changed date is sent whole.
  c.date = c.date.addSecs(3600);
  request = saveRequest(saved, recordFromControls(saved, c));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->iYear, 2026);
  EXPECT_EQ(request->iHour, 2);
}

TEST(SystemGeneralRules, NoTimezoneChosenKeepsTheDevicesOwn) {
  tagQX_SYS_GENERAL_CFG read = deviceRecord();
  read.iTimeZone = 19800;  // not in the table
  GeneralControls c = shown(read);
  ASSERT_EQ(c.timezone, -1);
  c.norm = 0;
  const auto request = saveRequest(read, recordFromControls(read, c));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->iTimeZone, 19800);
  EXPECT_EQ(request->eTS, 0);
  c.timezone = 27;
  EXPECT_EQ(recordFromControls(read, c).iTimeZone, -28800);
}

TEST(SystemGeneralRules, SynchronizeTakesTheComputersZoneAndClock) {
  const QDateTime now = QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
  const tagQX_SYS_GENERAL_CFG r = synchronizedRecord(deviceRecord(), now);
  EXPECT_EQ(r.iTimeZone, -QTimeZone::systemTimeZone().offsetFromUtc(now));
  EXPECT_EQ(r.iYear, 2027);
  EXPECT_EQ(r.iSecond, 5);
  EXPECT_STREQ(r.cDeviceName, "Front door");
}

}  // namespace
