/*
 * Checks the system settings bodies in both directions: general settings, video norm, daylight
 * saving, automatic reboot, restore, performance, version texts and the boot password. One table
 * drives the readers and compares the result code, the type id and the leading words of each
 * record; another sends records through a writer and back through the reader and expects identical
 * bytes. Separate tests pin the exact printed XML and the codes a writer must refuse. Readers and
 * writers return 0 on success and -1 on refusal.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Body/SystemBodies.h"
#include "RecordsTestUtil.h"

namespace {

using namespace recordtest;

// One fixture per row: the element, the codec, the result, and the first
// 32-bit words of the record it must produce (unchecked when empty).
struct ElementCase {
  // Used as the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  cgi_x2s_fn codec;
  std::string xml;
  int rc;
  // Looked at only when rc is 0; rows that expect a refusal leave it at 0.
  uint32_t typeId;
  // May be shorter than the record, in which case the words after it are not checked.
  std::vector<int32_t> words;
};

class SystemElementCases : public ::testing::TestWithParam<ElementCase> {};

// A refused body must also leave the output buffer untouched, with none of it counted as used. An
// accepted one is compared word by word.
TEST_P(SystemElementCases, Reads) {
  const ElementCase& c = GetParam();
  CodecRun run;
  ASSERT_EQ(run.run(c.codec, c.xml), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(run.buffer().used, 0u);
    return;
  }
  EXPECT_EQ(run.out().typeId, c.typeId);
  // Greater-or-equal, because a row may list only the first words; it also keeps the copies below
  // inside the record.
  ASSERT_GE(run.out().length, c.words.size() * 4);
  for (size_t i = 0; i < c.words.size(); ++i) {
    int32_t w;
    // The record is plain bytes, so each word is copied out rather than read through a cast
    // pointer.
    std::memcpy(&w, run.bytes() + 4 * i, 4);
    EXPECT_EQ(w, c.words[i]) << "word " << i;
  }
}

std::string sg(const std::string& children) { return wrap("SystemGeneral", children); }
std::string dst(const std::string& children) { return wrap("Dst", children); }
std::string reboot(const std::string& children) { return wrap("AutoReboot", children); }

// Weekdays are numbered differently in the two records: daylight saving counts from Sunday as 0,
// so "w" gives 3, while reboot keeps 0 for every day, so Monday is 2 and Saturday 7. The third
// daylight saving word has no element of its own and stays 0. The last word of the full general
// settings row is the start of the name, "Gate" packed with its first letter in the lowest byte. A
// 32-character name is refused, not shortened, because its field has to hold a terminator as well.
// The norm and boot password readers accept their value only as the first child.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SystemElementCases,
    ::testing::Values(
        ElementCase{"SystemGeneralFull", cgi_system_general_x2s,
                    sg("<timeZone>-8</timeZone><osdFormat>YMD_CN</osdFormat><year>2026</year><month>12</month>"
                       "<day>31</day><hour>23</hour><minute>59</minute><second>0</second><deviceId>7</deviceId>"
                       "<language>Polish</language><deviceName>Gate</deviceName>"),
                    0, 601, {-8, 4, 2026, 12, 31, 23, 59, 0, 7, 13, 'G' | 'a' << 8 | 't' << 16 | 'e' << 24}},
        ElementCase{"SystemGeneralMonth13", cgi_system_general_x2s, sg("<month>13</month>"), -1, 0, {}},
        ElementCase{"SystemGeneralMinute60", cgi_system_general_x2s, sg("<minute>60</minute>"), -1, 0, {}},
        ElementCase{"SystemGeneralYearNegative", cgi_system_general_x2s, sg("<year>-1</year>"), -1, 0, {}},
        // Unlike the login's DeviceInfo, this record is written back: a
        // language it cannot name must not turn into Chinese on the next save.
        ElementCase{"SystemGeneralUnknownLanguage", cgi_system_general_x2s, sg("<language>Klingon</language>"), -1,
                    0, {}},
        ElementCase{"SystemGeneralUnknownDateFormat", cgi_system_general_x2s, sg("<osdFormat>ISO</osdFormat>"), -1,
                    0, {}},
        ElementCase{"SystemGeneralName32", cgi_system_general_x2s,
                    sg("<deviceName>" + std::string(32, 'n') + "</deviceName>"), -1, 0, {}},
        ElementCase{"NormNtsc", cgi_norm_x2s, wrap("Norm", "<norm>ntsc</norm>"), 0, 602, {1}},
        ElementCase{"NormFirstChildOnly", cgi_norm_x2s, wrap("Norm", "<other>1</other><norm>PAL</norm>"), -1, 0, {}},
        ElementCase{"NormUnknown", cgi_norm_x2s, wrap("Norm", "<norm>SECAM</norm>"), -1, 0, {}},
        ElementCase{"NormEmpty", cgi_norm_x2s, wrap("Norm", ""), -1, 0, {}},
        ElementCase{"DstFull", cgi_dst_x2s,
                    dst("<enable>1</enable><offset>60</offset><startMonth>3</startMonth>"
                        "<startWeekIndex>-1</startWeekIndex><startWeekday>Sun</startWeekday><startHour>2</startHour>"
                        "<startMinute>0</startMinute><startSecond>0</startSecond><endMonth>10</endMonth>"
                        "<endWeekIndex>5</endWeekIndex><endWeekday>w</endWeekday><endHour>3</endHour>"
                        "<endMinute>30</endMinute><endSecond>59</endSecond>"),
                    0, 301, {1, 60, 0, 3, -1, 0, 2, 0, 0, 10, 5, 3, 3, 30, 59}},
        ElementCase{"DstUnknownWeekday", cgi_dst_x2s, dst("<startWeekday>Someday</startWeekday>"), -1, 0, {}},
        ElementCase{"DstMonthZero", cgi_dst_x2s, dst("<endMonth>0</endMonth>"), -1, 0, {}},
        ElementCase{"DstHour24", cgi_dst_x2s, dst("<startHour>24</startHour>"), -1, 0, {}},
        ElementCase{"RebootEveryday", cgi_auto_reboot_x2s,
                    reboot("<enable>1</enable><weekDay>EVERYDAY</weekDay><hour>3</hour><minute>15</minute>"
                           "<second>0</second>"),
                    0, 3201, {1, 0, 3, 15, 0}},
        ElementCase{"RebootMonday", cgi_auto_reboot_x2s, reboot("<weekDay>monday</weekDay>"), 0, 3201, {0, 2}},
        ElementCase{"RebootSaturday", cgi_auto_reboot_x2s, reboot("<weekDay>Saturday</weekDay>"), 0, 3201, {0, 7}},
        ElementCase{"RebootUnknownDay", cgi_auto_reboot_x2s, reboot("<weekDay>Funday</weekDay>"), -1, 0, {}},
        ElementCase{"RebootMinute60", cgi_auto_reboot_x2s, reboot("<minute>60</minute>"), -1, 0, {}},
        ElementCase{"RestoreFlags", cgi_restore_x2s,
                    wrap("Restore", "<all>0</all><display>1</display><recording>0</recording><network>1</network>"
                                    "<alarm>1</alarm><device>0</device><system>1</system><wifi>1</wifi><IPC>1</IPC>"),
                    0, 2401, {0, 1, 0, 1, 1, 0, 1, 1, 1}},
        ElementCase{"RestoreFlagTwo", cgi_restore_x2s, wrap("Restore", "<all>2</all>"), -1, 0, {}},
        ElementCase{"Performance", cgi_performance_info_x2s,
                    wrap("PerformanceInfo", "<cpuUseRate>35</cpuUseRate><codeRate>4096</codeRate>"
                                            "<netDataRate>0</netDataRate>"),
                    0, 3601, {35, 4096, 0}},
        ElementCase{"PerformanceNegative", cgi_performance_info_x2s,
                    wrap("PerformanceInfo", "<cpuUseRate>-5</cpuUseRate>"), -1, 0, {}},
        ElementCase{"BootPassword", cgi_password_on_boot_x2s, wrap("PasswordOnBoot", "<enable>1</enable>"), 0, 4001,
                    {1}},
        ElementCase{"BootPasswordFirstChildOnly", cgi_password_on_boot_x2s,
                    wrap("PasswordOnBoot", "<x>0</x><enable>1</enable>"), -1, 0, {}},
        ElementCase{"FormatDisk", cgi_format_disk_x2s, wrap("FormatDisk", "<diskId>3</diskId>"), 0, 2601, {3}},
        ElementCase{"FormatDiskNegative", cgi_format_disk_x2s, wrap("FormatDisk", "<diskId>-1</diskId>"), -1, 0,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionInfoBody, ReadsNineCountedTexts) {
  // The order must follow the order of the fields in the record, since the checks below pair the
  // two by position.
  const char* names[] = {"name", "type", "serialNumber", "buildDay", "hardwareVersion", "cfgVersion",
                         "firmwareVersion", "detail", "IEClient"};
  std::string children;
  for (int i = 0; i < 9; ++i) children += "<" + std::string(names[i]) + ">t" + std::to_string(i) + "</" + names[i] + ">";
  CodecRun run;
  ASSERT_EQ(run.run(cgi_version_info_x2s, wrap("VersionInfo", children)), 0);
  const auto r = run.record<VERSION_INFO_PARAM>();
  // The nine texts lie next to each other in the record, so a pointer to the first one can step
  // through them all. A field placed between them would break both version tests.
  const PARAM_TEXT* texts = &r.name;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(texts[i].capacity, 256u);
    EXPECT_EQ(texts[i].length, 2u);
    EXPECT_EQ(std::string(texts[i].text), "t" + std::to_string(i)) << names[i];
  }
  // 256 characters would fill the text without room for a terminator, so 255 is the longest that
  // fits. The overlong text refuses the body.
  CodecRun overlong;
  EXPECT_EQ(overlong.run(cgi_version_info_x2s, wrap("VersionInfo", "<detail>" + std::string(256, 'd') + "</detail>")),
            -1);
}

// The full text is compared, which fixes the order of the elements, the version attribute and the
// line breaks.
TEST(SystemWriters, GoldenDaylightSavingAndReboot) {
  // The third value has no element and does not appear in the output. Weekdays 0 and 6 are written
  // as full names, although the reader also takes short forms, and week index -1 is printed as it
  // is.
  DST_PARAM d{1, 60, 0, 3, 2, 0, 2, 0, 0, 10, -1, 6, 3, 0, 0};
  EXPECT_EQ(printWriter(cgi_dst_s2x, 0, &d, sizeof d),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<Dst version=\"1.1\">\n"
            "<enable>1</enable>\n<offset>60</offset>\n<startMonth>3</startMonth>\n"
            "<startWeekIndex>2</startWeekIndex>\n<startWeekday>Sunday</startWeekday>\n<startHour>2</startHour>\n"
            "<startMinute>0</startMinute>\n<startSecond>0</startSecond>\n<endMonth>10</endMonth>\n"
            "<endWeekIndex>-1</endWeekIndex>\n<endWeekday>Saturday</endWeekday>\n<endHour>3</endHour>\n"
            "<endMinute>0</endMinute>\n<endSecond>0</endSecond>\n"
            "</Dst>\n");
  // Day 0 is written as "everyday"; the weekdays take 1 to 7.
  AUTO_REBOOT_PARAM a{1, 0, 4, 30, 0};
  EXPECT_EQ(printWriter(cgi_auto_reboot_s2x, 0, &a, sizeof a),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<AutoReboot version=\"1.1\">\n"
            "<enable>1</enable>\n<weekDay>everyday</weekDay>\n<hour>4</hour>\n<minute>30</minute>\n"
            "<second>0</second>\n"
            "</AutoReboot>\n");
}

TEST(SystemWriters, GoldenGeneralSettings) {
  // Date format 2 and language 1 are stored as numbers but printed as the words DMY and English.
  SYSTEM_GENERAL_PARAM g{8, 2, 2026, 1, 2, 3, 4, 5, 1, 1, "Lobby"};
  EXPECT_EQ(printWriter(cgi_system_general_s2x, 0, &g, sizeof g),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<SystemGeneral version=\"1.1\">\n"
            "<timeZone>8</timeZone>\n<osdFormat>DMY</osdFormat>\n<year>2026</year>\n<month>1</month>\n"
            "<day>2</day>\n<hour>3</hour>\n<minute>4</minute>\n<second>5</second>\n<deviceId>1</deviceId>\n"
            "<language>English</language>\n<deviceName>Lobby</deviceName>\n"
            "</SystemGeneral>\n");
}

// A number without a matching word has to stop the writer, because there is no text it could print
// for it.
TEST(SystemWriters, RefuseCodesWithoutWords) {
  struct Bad {
    s2x_fn writer;
    // Plain words make it easy to place one bad code, but each row must have the full length of
    // its record: 15 words for daylight saving, 5 for reboot, and 18 for general settings, which
    // are ten numbers and a 32-byte name.
    std::vector<int32_t> record;
  };
  const Bad kBad[] = {
      {cgi_dst_s2x, {1, 0, 0, 3, 1, 7, 0, 0, 0, 10, 1, 0, 0, 0, 0}},  // weekday 7
      {cgi_auto_reboot_s2x, {1, 8, 0, 0, 0}},                         // day 8
      {cgi_auto_reboot_s2x, {1, -1, 0, 0, 0}},
      {cgi_system_general_s2x, {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},   // date format 6
      {cgi_system_general_s2x, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0}},  // language -1
  };
  for (const auto& b : kBad) {
    TiXmlElement parent("body");
    EXPECT_EQ(b.writer(&parent, 0, descOf(b.record.data(), b.record.size() * 4)), -1);
    // A refused record must not leave a half-written element under the parent.
    EXPECT_EQ(parent.FirstChild(), nullptr);
  }
}

// Writer, then reader: the record comes back byte for byte.
struct RoundTrip {
  const char* name;
  s2x_fn writer;
  cgi_x2s_fn reader;
  // Kept as 32-bit words so that records of different types fit in one table; the byte size is the
  // count times four.
  std::vector<int32_t> record;
};

class SystemRoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SystemRoundTrips, RecordXmlRecord) {
  const RoundTrip& t = GetParam();
  const size_t size = t.record.size() * 4;
  // Starts as a failure, so the check below passes only if printWriter really reports success.
  int rc = -1;
  const std::string xml = printWriter(t.writer, 0, t.record.data(), size, &rc);
  ASSERT_EQ(rc, 0);
  CodecRun run;
  ASSERT_EQ(run.run(t.reader, xml), 0) << xml;
  // The lengths must agree before the bytes are compared, or the comparison could read past the
  // shorter record.
  ASSERT_EQ(run.out().length, size);
  EXPECT_EQ(std::memcmp(run.bytes(), t.record.data(), size), 0) << xml;
}

// Turns the struct into the words the table needs. The name is shorter than its field and the rest
// is zeroed by the initializer, which the byte comparison depends on.
std::vector<int32_t> generalRecord() {
  SYSTEM_GENERAL_PARAM g{-5, 5, 2030, 2, 28, 0, 0, 59, -9, 14, "Back door"};
  std::vector<int32_t> v(sizeof g / 4);
  std::memcpy(v.data(), &g, sizeof g);
  return v;
}

// The rows take codes from both ends where they can: both norms, and reboot days 0 and 7. The
// third daylight saving word must be 0, since the XML has no place for another value and it would
// be lost on the way.
INSTANTIATE_TEST_SUITE_P(
    Records, SystemRoundTrips,
    ::testing::Values(RoundTrip{"SystemGeneral", cgi_system_general_s2x, cgi_system_general_x2s, generalRecord()},
                      RoundTrip{"NormPal", cgi_norm_s2x, cgi_norm_x2s, {0}},
                      RoundTrip{"NormNtsc", cgi_norm_s2x, cgi_norm_x2s, {1}},
                      RoundTrip{"Dst", cgi_dst_s2x, cgi_dst_x2s, {1, -60, 0, 4, 1, 5, 23, 59, 59, 9, 4, 3, 0, 1, 2}},
                      RoundTrip{"RebootEveryday", cgi_auto_reboot_s2x, cgi_auto_reboot_x2s, {0, 0, 12, 0, 1}},
                      RoundTrip{"RebootSaturday", cgi_auto_reboot_s2x, cgi_auto_reboot_x2s, {1, 7, 23, 59, 59}},
                      RoundTrip{"Restore", cgi_restore_s2x, cgi_restore_x2s, {1, 0, 1, 0, 1, 0, 1, 0, 1}},
                      RoundTrip{"Performance", cgi_performance_info_s2x, cgi_performance_info_x2s, {99, 0, 123456}},
                      RoundTrip{"BootPassword", cgi_password_on_boot_s2x, cgi_password_on_boot_x2s, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each text gets its own letter and length, from one "a" to nine "i", so swapped or shortened
// texts show up.
TEST(VersionInfoBody, RoundTrip) {
  VERSION_INFO_PARAM v{};
  PARAM_TEXT* texts = &v.name;
  for (int i = 0; i < 9; ++i) {
    // Has to be 256, the capacity the reader stores for a text, or the records would differ after
    // the round trip.
    texts[i].capacity = 256;
    texts[i].length = uint32_t(i + 1);
    std::memset(texts[i].text, 'a' + i, size_t(i + 1));
  }
  const std::string xml = printWriter(cgi_version_info_s2x, 0, &v, sizeof v);
  CodecRun run;
  ASSERT_EQ(run.run(cgi_version_info_x2s, xml), 0);
  const auto back = run.record<VERSION_INFO_PARAM>();
  EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
}

}  // namespace

namespace {

using namespace recordtest;

// The bytes of the name must pass through reader and writer unchanged, with no conversion to the
// declared encoding. The literal is split before "01" because a hex escape would otherwise take
// those digits as part of its number.
TEST(SystemGeneralBody, Gb18030NameSurvivesBothWays) {
  // Device texts are GB18030 bytes whatever the declaration says.
  const std::string name = "\xC9\xE3\xCF\xF1\xBB\xFA" "01";
  CodecRun run;
  ASSERT_EQ(run.run(cgi_system_general_x2s, wrap("SystemGeneral", "<deviceName>" + name + "</deviceName>")), 0);
  const auto g = run.record<SYSTEM_GENERAL_PARAM>();
  EXPECT_EQ(std::string(g.deviceName), name);
  const std::string xml = printWriter(cgi_system_general_s2x, 0, &g, sizeof g);
  EXPECT_NE(xml.find("<deviceName>" + name + "</deviceName>"), std::string::npos);
}

// Elements missing from the body are filled from the defaults record, apart from the year, which
// is cleared.
TEST(SystemGeneralBody, DefaultsNeverCarryAYear) {
  SYSTEM_GENERAL_PARAM d{1, 1, 2020, 5, 6, 7, 8, 9, 3, 1, "Old"};
  // The descriptor carries 601, the same type id the reader gives to its own output.
  PARAM_DESC defaults = descOf(&d, sizeof d, 601);
  TiXmlDocument doc;
  const std::string xml = wrap("SystemGeneral", "<deviceName>New</deviceName>");
  const TiXmlElement* e = qx_xml_parse(doc, xml.data(), xml.size());
  std::vector<uint8_t> storage(200);
  // Describes the storage as 200 bytes with none used yet; the record itself needs 72.
  PARAM_BUF buf{storage.size(), 0, storage.data()};
  PARAM_DESC out{};
  ASSERT_EQ(cgi_system_general_x2s(&defaults, 1, e, &out, &buf), 0);
  SYSTEM_GENERAL_PARAM g;
  std::memcpy(&g, out.data, sizeof g);
  EXPECT_EQ(g.year, 0) << "a year from defaults would set the device clock";
  // The month is also missing from the body, so 5 can only come from the defaults, while the name
  // from the body replaces "Old".
  EXPECT_EQ(g.month, 5);
  EXPECT_STREQ(g.deviceName, "New");
}

}  // namespace
