/*
 * Checks the ability, ability-support, user and online-user codecs in both directions: a reader
 * turns XML into a fixed binary record, and a writer turns such a record back into XML. Small
 * helpers build the elements, CodecRun runs a reader and keeps the bytes it produced, and
 * printWriter returns a writer's text. The round-trip tests compare whole records with memcmp, so
 * a stray write shows up as well as a lost value. Each test sets up its own records and runs, so
 * their order does not matter.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Body/AbilityBodies.h"
#include "RecordsTestUtil.h"
#include "util/ByteOrder.h"

namespace {

using namespace recordtest;

// A negative channel leaves the channelId element out, which marks the subModule as device-wide.
// Channel 0 is a real channel and is written.
std::string sub(const std::string& value, int channel = -1) {
  std::string s = "<subModule>";
  if (channel >= 0) s += "<channelId>" + std::to_string(channel) + "</channelId>";
  return s + "<abilityValue>" + value + "</abilityValue></subModule>";
}

// Runs the reader and checks its return code. The type, the length and the copied bytes matter
// only on success, so callers that expect -1 ignore the returned record.
std::unique_ptr<ABILITY_INFO_PARAM> readAbility(const std::string& children, int expectRc = 0) {
  CodecRun run;
  EXPECT_EQ(run.run(cgi_ability_info_x2s, wrap("AbilityInfo", children)), expectRc);
  auto r = std::make_unique<ABILITY_INFO_PARAM>();
  if (expectRc == 0) {
    EXPECT_EQ(run.out().typeId, 1301u);
    EXPECT_EQ(run.out().length, sizeof *r);
    // The copy lets the record outlive run, which owns the bytes and goes away on return.
    std::memcpy(r.get(), run.bytes(), sizeof *r);
  }
  return r;
}

// Sets at least one item in several modules, at low and high channels, and checks the position of
// each in the raw bytes. The unknown module must be skipped without failing the read.
TEST(AbilityInfoBody, ItemsLandAtTheirOffsets) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_ability_info_x2s,
                    wrap("AbilityInfo", "<userName>admin</userName>"
                                        "<system>" + sub("general_ro, bootPwd_rw") + "</system>"
                                        "<record>" + sub("subStreamRecord_ro", 0) + sub("download_rw", 63) + "</record>"
                                        "<alarm>" + sub("rfAlarm_rw") + sub("smart_ro", 2) + "</alarm>"
                                        "<video>" + sub("cameraMode_rw", 31) + "</video>"
                                        "<image>" + sub("ledState_ro", 5) + "</image>"
                                        "<disk>" + sub("hddInit_rw") + "</disk>"
                                        "<unknownModule>" + sub("x_rw") + "</unknownModule>")),
            0);
  const uint8_t* b = run.bytes();
  // Offsets written out, not taken from the struct.
  const struct {
    // The tables follow one another, so a wrong row size shifts everything after it. The 64 alarm
    // rows of 16 bytes start at 3076 and end at 4100, where the image rows start; 64 of those at
    // 12 bytes end at 4868, where video starts. The disk item sits at 6420 + 8 = 6428, the last
    // word of the 6432 bytes.
    size_t offset;
    uint32_t value;
  } kItems[] = {
      {84 + 0 * 4, 1},                 // system general
      {84 + 15 * 4, 2},                // system bootPwd
      {1428 + 0 * 24 + 5 * 4, 1},      // record channel 0 subStreamRecord
      {1428 + 63 * 24 + 0 * 4, 2},     // record channel 63 download
      {3056 + 4 * 4, 2},               // alarm rfAlarm
      {3076 + 2 * 16 + 3 * 4, 1},      // alarm channel 2 smart
      {4868 + 31 * 16 + 3 * 4, 2},     // video channel 31 cameraMode
      {4100 + 5 * 12 + 2 * 4, 1},      // image channel 5 ledState
      {6420 + 2 * 4, 2},               // disk hddInit
  };
  // Counting the nonzero words of the whole record catches values written to a wrong place, which
  // checking the nine expected offsets alone would miss.
  uint32_t nonZero = 0;
  for (size_t i = 0; i < 6432; i += 4) nonZero += qx::getLE32(b + i) != 0;
  EXPECT_EQ(nonZero, std::size(kItems));
  for (const auto& it : kItems) EXPECT_EQ(qx::getLE32(b + it.offset), it.value) << "offset " << it.offset;
  // The element does carry a userName, but this reader does not copy it. The ability-support
  // reader further down does keep it.
  EXPECT_EQ(b[0], 0) << "the header's user name stays empty";
}

// Covers how a right is found in the free text of abilityValue: 1 stands for ro, 2 for rw and 0
// for neither. Matching ignores case, and comma, semicolon and bar all separate entries. For a
// name listed twice, ro followed by del gives 0, while rw followed by ro stays 2.
TEST(AbilityInfoBody, PermissionSearch) {
  const struct {
    const char* value;
    uint32_t general, autoReboot, reboot;
  } kCases[] = {
      // An item is found where its name starts a word: autoReboot's rights
      // are not reboot's.
      {"autoReboot_rw", 0, 2, 0},
      {"autoReboot_rw, reboot_ro", 0, 2, 1},
      {"reboot_rw,autoReboot_ro", 0, 1, 2},
      {"GENERAL_RO", 1, 0, 0},
      {"general_ro, general_del", 0, 0, 0},
      {"general_rw, general_ro", 2, 0, 0},
      {"general_ro;reboot_rw|autoreboot_del", 1, 0, 2},
      {"xgeneral_rw", 0, 0, 0},
  };
  for (const auto& c : kCases) {
    const auto r = readAbility("<system>" + sub(c.value) + "</system>");
    EXPECT_EQ(r->system[0], c.general) << c.value;
    EXPECT_EQ(r->system[ABILITY_SYSTEM_AUTO_REBOOT], c.autoReboot) << c.value;
    EXPECT_EQ(r->system[ABILITY_SYSTEM_REBOOT], c.reboot) << c.value;
  }
}

TEST(AbilityInfoBody, ScopeOfSubModules) {
  // A per-channel module ignores a subModule without channel, a device-wide
  // one a subModule with a channel.
  auto r = readAbility("<streaming>" + sub("preview_rw") + "</streaming><system>" + sub("general_rw", 3) +
                       "</system><network><subModule><channelId>1</channelId></subModule></network>");
  // An ignored subModule is not an error: the read succeeds and leaves the record all zero. That
  // includes the network entry, which has a channel but no abilityValue.
  const auto zero = std::make_unique<ABILITY_INFO_PARAM>();
  std::memset(zero.get(), 0, sizeof *zero);
  EXPECT_EQ(std::memcmp(r.get(), zero.get(), sizeof *zero), 0);

  // Channels run from 0 to 63, so 64 fails the whole read instead of being skipped like a
  // subModule of the wrong scope.
  readAbility("<streaming>" + sub("preview_rw", 64) + "</streaming>", -1);
  // Because sub() drops a negative channel, the second subModule is spelled out by hand to send a
  // literal -1, which is refused and not taken as "no channel".
  readAbility("<system>" + sub("preview_rw", -1) + "<subModule><channelId>-1</channelId></subModule></system>", -1);
  // A value of 512 characters is too long and fails the read; it is not cut short.
  readAbility("<system>" + sub(std::string(512, 'a')) + "</system>", -1);
}

// Fixes the exact text of the writer, then reads it back. A module appears only if its header flag
// is set and it has at least one item worth writing, and the device-wide subModule comes before
// the per-channel ones.
TEST(AbilityInfoBody, WriterGoldenAndRoundTrip) {
  auto r = std::make_unique<ABILITY_INFO_PARAM>();
  std::memset(r.get(), 0, sizeof *r);
  std::strcpy(r->header.userName, "admin");
  r->header.module[ABILITY_SYSTEM] = 1;
  r->header.module[ABILITY_ALARM] = 1;
  r->header.module[ABILITY_REPLAY] = 1;  // no items: no element
  r->header.module[ABILITY_NETWORK] = 0;
  r->system[0] = 1;
  r->system[ABILITY_SYSTEM_REBOOT] = 2;
  r->system[2] = 3;  // not a permission: not written
  r->alarm[ABILITY_ALARM_RF_ALARM] = 2;
  r->alarmChannel[1][0] = 1;
  r->alarmChannel[1][1] = 2;
  r->network[0] = 2;  // module flag off: not written
  // Starting at -1 makes sure that the 0 checked below was really stored by printWriter.
  int rc = -1;
  const std::string xml = printWriter(cgi_ability_info_s2x, 0, r.get(), sizeof *r, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<AbilityInfo version=\"1.1\">\n"
            "<userName>admin</userName>\n"
            "<system>\n<subModule>\n<abilityValue>general_ro, reboot_rw</abilityValue>\n</subModule>\n</system>\n"
            "<alarm>\n<subModule>\n<abilityValue>rfAlarm_rw</abilityValue>\n</subModule>\n"
            "<subModule>\n<channelId>1</channelId>\n<abilityValue>motion_ro, videoLost_rw</abilityValue>\n"
            "</subModule>\n</alarm>\n"
            "</AbilityInfo>\n");

  CodecRun run;
  ASSERT_EQ(run.run(cgi_ability_info_x2s, xml), 0);
  auto back = std::make_unique<ABILITY_INFO_PARAM>();
  std::memcpy(back.get(), run.bytes(), sizeof *back);
  // What the writer sends comes back; the header and non-permissions do not.
  std::memset(&r->header, 0, sizeof r->header);
  // These two items were never written, the first for its value 3 and the second for its module
  // flag, so the expected record must hold 0 there.
  r->system[2] = 0;
  r->network[0] = 0;
  EXPECT_EQ(std::memcmp(back.get(), r.get(), sizeof *r), 0);
}

// Gives every item in the record a nonzero value, so that an item whose name or position differs
// between writer and reader shows up in the final comparison.
TEST(AbilityInfoBody, EveryItemRoundTrips) {
  auto r = std::make_unique<ABILITY_INFO_PARAM>();
  std::memset(r.get(), 0, sizeof *r);
  // Treats all that follows the header as one flat array of 32-bit items, across module borders.
  // With 6432 bytes and an 84-byte header that is 6348 / 4 = 1587 items.
  uint32_t* items = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(r.get()) + sizeof r->header);
  const size_t count = (sizeof *r - sizeof r->header) / 4;
  // Yields 1, 2 or 3 and never 0. The middle term is 1 when i % 3 == 1, the last when i % 5 == 0:
  // i = 2 gives 1, i = 1 gives 2, and i = 10 gives 3.
  for (size_t i = 0; i < count; ++i) items[i] = uint32_t(1 + (i * 7) % 3 % 2 + (i % 5 == 0));
  // The writer leaves out modules whose flag is 0, so all flags must be on for each item to reach
  // the XML.
  for (auto& m : r->header.module) m = 1;
  const std::string xml = printWriter(cgi_ability_info_s2x, 0, r.get(), sizeof *r);
  CodecRun run;
  ASSERT_EQ(run.run(cgi_ability_info_x2s, xml), 0);
  std::memset(&r->header, 0, sizeof r->header);
  // The writer does not send the value 3, so those items come back as 0.
  for (size_t i = 0; i < count; ++i)
    if (items[i] > 2) items[i] = 0;
  EXPECT_EQ(std::memcmp(run.bytes(), r.get(), sizeof *r), 0);
}

TEST(AbilityItemText, StaysWithin510Characters) {
  char text[512] = "";
  int appended = 0;
  while (add_ability_item_to_text(text, sizeof text, "performance", 2, text[0] == '\0') == 1) ++appended;
  // The first "performance_rw" takes 14 characters and each later one 16 with its separator: 1 +
  // 496 / 16 = 32 entries, which fill exactly 510. The next call must refuse instead of writing
  // part of an entry.
  EXPECT_EQ(appended, 1 + (510 - 14) / 16);
  EXPECT_LE(std::strlen(text), 510u);
  EXPECT_EQ(add_ability_item_to_text(text, sizeof text, "x", 0, 0), 0) << "value 0 writes nothing";
}

// Unlike the ability record, this one keeps the user name, so the whole record can be compared
// after a round trip with nothing cleared first.
TEST(AbilitySupportBody, ReadsFlagsAndRoundTrips) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_ability_support_x2s,
                    wrap("AbilitySupport", "<userName>guest</userName><system>1</system><PTZ>1</PTZ><disk>1</disk>")),
            0);
  auto s = run.record<ABILITY_SUPPORT_PARAM>();
  EXPECT_STREQ(s.userName, "guest");
  EXPECT_EQ(s.module[ABILITY_SYSTEM], 1u);
  EXPECT_EQ(s.module[ABILITY_PTZ], 1u);
  // A module without an element reads as 0.
  EXPECT_EQ(s.module[ABILITY_IO], 0u);
  EXPECT_EQ(s.module[ABILITY_DISK], 1u);

  const std::string xml = printWriter(cgi_ability_support_s2x, 0, &s, sizeof s);
  CodecRun back;
  ASSERT_EQ(back.run(cgi_ability_support_x2s, xml), 0);
  EXPECT_EQ(std::memcmp(back.bytes(), &s, sizeof s), 0);

  // Flags are strictly 0 or 1; a 2 fails the read.
  CodecRun bad;
  EXPECT_EQ(bad.run(cgi_ability_support_x2s, wrap("AbilitySupport", "<video>2</video>")), -1);
}

std::string user(const std::string& children) { return "<User>" + children + "</User>"; }

// Users past the twentieth are dropped without an error: 25 go in, the read returns 0, and the
// last one kept has id 19.
TEST(UserListBody, ReadsAtMost20Users) {
  std::string children;
  for (int i = 0; i < 25; ++i)
    children += user("<userId>" + std::to_string(i) + "</userId><userName>u" + std::to_string(i) +
                     "</userName><password>p</password><userLevel>1</userLevel><loginState>1</loginState>"
                     "<userSetState>modify</userSetState>");
  CodecRun run;
  ASSERT_EQ(run.run(cgi_user_list_x2s, wrap("UserList", children)), 0);
  const auto users = run.items<USER_PARAM>();
  ASSERT_EQ(users.size(), 20u);
  EXPECT_EQ(users[19].userId, 19);
  EXPECT_STREQ(users[19].userName, "u19");
  EXPECT_EQ(users[19].userLevel, 1u);
  EXPECT_EQ(users[19].userSetState, 3u);
}

// Each bad child comes after a good user, so the reader has already accepted one record when it
// fails. It must then leave the buffer with nothing used, not with half a list.
TEST(UserListBody, RefusesBadUsers) {
  const std::string kBad[] = {
      "<Admin><userName>a</userName></Admin>",
      user("<password>p</password>"),
      user("<userName>a</userName><userLevel>2</userLevel>"),
      user("<userName>a</userName><userSetState>rename</userSetState>"),
      user("<userId>-1</userId>"),
      user("<userName>" + std::string(32, 'a') + "</userName>"),
  };
  for (const auto& child : kBad) {
    CodecRun run;
    EXPECT_EQ(run.run(cgi_user_list_x2s, wrap("UserList", user("<userId>1</userId>") + child)), -1) << child;
    EXPECT_EQ(run.buffer().used, 0u);
  }
}

// Calls the single-user reader with a list of known users. The id or the name picks the entry to
// start from, and the fields in the XML replace its values, so guest keeps its name but gets a new
// password.
TEST(UserListBody, DefaultsListSuppliesTheOtherFields) {
  // The last field is the user id: admin has 0 and guest has 5, which is how the first case finds
  // guest without naming it.
  USER_PARAM list[2] = {{"admin", "old", 1, 1, 0, 0}, {"guest", "pw", 0, 0, 0, 5}};
  const PARAM_DESC defaults = descOf(list, sizeof list, PARAM_TYPE_USER_LIST);
  const struct {
    std::string children;
    int rc;
    const char* name;
    const char* password;
    int32_t id;
  } kCases[] = {
      {"<userId>5</userId><password>new</password>", 0, "guest", "new", 5},
      {"<userName>admin</userName>", 0, "admin", "old", 0},
      {"<userName>newbie</userName><userSetState>add</userSetState>", 0, "newbie", "", 0},
      {"<userName>nobody</userName>", -1, "", "", 0},
  };
  // An unknown name is accepted only together with the state "add", and then starts from empty
  // fields. Without it, as for "nobody", the read fails.
  for (const auto& c : kCases) {
    TiXmlDocument doc;
    const std::string xml = user(c.children);
    const TiXmlElement* e = qx_xml_parse(doc, xml.data(), xml.size());
    USER_PARAM u{};
    ASSERT_EQ(get_user_from_xmlnode(&defaults, &u, e, "User"), c.rc) << c.children;
    if (c.rc != 0) continue;
    EXPECT_STREQ(u.userName, c.name);
    EXPECT_STREQ(u.password, c.password);
    EXPECT_EQ(u.userId, c.id);
  }
  USER_PARAM one{};
  // A length of 79 is not a whole number of user records, so the defaults are refused although the
  // array behind them does hold a user 5.
  const PARAM_DESC badShape = descOf(list, 79, PARAM_TYPE_USER_LIST);
  TiXmlDocument doc;
  const std::string xml = user("<userId>5</userId>");
  EXPECT_EQ(get_user_from_xmlnode(&badShape, &one, qx_xml_parse(doc, xml.data(), xml.size()), "User"), -1);
}

TEST(OnlineUserListBody, KeepsWhatTheDeviceSent) {
  const std::string children =
      "<OnlineUser><userId>1</userId><sessionId>77</sessionId><userName>admin</userName><password>x</password>"
      "<userLevel>1</userLevel><ipAddress>192.168.1.20</ipAddress><macAddress>00:11:22:33:44:55</macAddress>"
      "<enableOutoffLine>1</enableOutoffLine><isOnline>1</isOnline></OnlineUser>"
      "<OnlineUser><sessionId>78</sessionId></OnlineUser>";
  CodecRun run;
  ASSERT_EQ(run.run(cgi_online_user_list_x2s, wrap("OnlineUserList", children)), 0);
  EXPECT_EQ(run.out().typeId, 3701u);
  const auto users = run.items<ONLINE_USER_PARAM>();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].sessionId, 77);
  EXPECT_STREQ(users[0].userName, "admin");
  EXPECT_STREQ(users[0].ipAddress, "192.168.1.20");
  // A long MAC address is cut to fit and the read goes on, whereas the IP address of 16 characters
  // at the end of this test is refused.
  EXPECT_STREQ(users[0].macAddress, "00:11") << "the field keeps five characters";
  EXPECT_EQ(users[0].enableOutoffLine, 1u);
  EXPECT_EQ(users[1].sessionId, 78);
  EXPECT_EQ(users[1].userName[0], 0);

  // The sessionId is the one field an entry must have: the second user above consists of nothing
  // else, and this one fails for lack of it.
  CodecRun bad;
  EXPECT_EQ(bad.run(cgi_online_user_list_x2s, wrap("OnlineUserList", "<OnlineUser><userId>1</userId></OnlineUser>")),
            -1);
  CodecRun longIp;
  EXPECT_EQ(longIp.run(cgi_online_user_list_x2s,
                       wrap("OnlineUserList", "<OnlineUser><sessionId>1</sessionId><ipAddress>1234567890123456"
                                              "</ipAddress></OnlineUser>")),
            -1);
}

TEST(OnlineUserListBody, WriterRoundTripAndFlag) {
  ONLINE_USER_PARAM u[2] = {};
  std::strcpy(u[0].userName, "admin");
  std::strcpy(u[0].ipAddress, "10.0.0.2");
  // Five characters fill what the field keeps. The zero byte after them comes from the initializer
  // of u, and memcmp relies on it.
  std::memcpy(u[0].macAddress, "AB:CD", 5);
  u[0].userLevel = 1;
  u[0].userId = 3;
  u[0].enableOutoffLine = 1;
  u[0].isOnline = 1;
  u[0].sessionId = 9;
  u[1].sessionId = 10;
  const std::string xml = printWriter(cgi_online_user_list_s2x, 0, u, sizeof u);
  CodecRun run;
  ASSERT_EQ(run.run(cgi_online_user_list_x2s, xml), 0) << xml;
  EXPECT_EQ(std::memcmp(run.bytes(), u, sizeof u), 0);

  // With flag 1 the writer leaves out these two fields, so only the form with flag 0 can be
  // compared for a full round trip.
  const std::string shortForm = printWriter(cgi_online_user_list_s2x, 1, u, sizeof u);
  EXPECT_EQ(shortForm.find("isOnline"), std::string::npos);
  EXPECT_EQ(shortForm.find("enableOutoffLine"), std::string::npos);
  TiXmlElement parent("body");
  // One byte short of two records is not a whole list, so the writer refuses it.
  EXPECT_EQ(cgi_online_user_list_s2x(&parent, 0, descOf(u, sizeof u - 1)), -1);
}

}  // namespace
