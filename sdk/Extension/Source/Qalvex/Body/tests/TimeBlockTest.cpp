/*
 * Checks how weekly hour tables are written as blocks of hours and read back, how alarm schedules
 * fill such a table, and how alarm handling records are written and read. A table has seven days
 * of 24 hours with Sunday first, and each hour holds a value; the caller tells the writer which
 * value means disabled, and the reader which values to store. Tests fill a table with a known
 * value first, so hours the reader did not touch can be recognised.
 */
#include "Body/TimeBlock.h"

#include <gtest/gtest.h>

#include <string>

#include "Body/HandleException.h"
#include "Body/KeywordTables.h"
#include "BodyTestUtil.h"

namespace {

using bodytest::root;

// Both hours are inclusive, so begin 9 and end 9 cover one hour. Nothing is checked, which lets
// the tests build blocks that must be refused.
std::string block(int enable, const char* day, int begin, int end) {
  return "<timeBlock><enable>" + std::to_string(enable) + "</enable><weekDay>" + day + "</weekDay><beginHour>" +
         std::to_string(begin) + "</beginHour><endHour>" + std::to_string(end) + "</endHour></timeBlock>";
}

struct Week {
  int t[7][24];
  explicit Week(int v) {
    for (auto& d : t)
      for (int& h : d) h = v;
  }
};

TEST(TimeBlocks, WriterCutsEachDayIntoAlternatingRuns) {
  Week w(7);  // every hour enabled
  for (int h = 0; h < 8; ++h) w.t[1][h] = 0;  // Monday 0-7 off
  TiXmlDocument doc;
  TiXmlElement list("timeBlockList");
  // The last argument is the value that counts as disabled, here 0. Sunday is a single run from 0
  // to 23, and Monday splits at 8 into a disabled and an enabled run.
  ASSERT_EQ(cgi_time_block_list_s2x(&list, &w.t[0][0], 2, 0), 0);
  std::vector<std::string> blocks;
  for (const TiXmlElement* b = list.FirstChildElement(); b; b = b->NextSiblingElement()) {
    std::string s;
    for (const TiXmlElement* c = b->FirstChildElement(); c; c = c->NextSiblingElement())
      s += std::string(c->Value()) + "=" + qx_xml_text(c) + ";";
    blocks.push_back(s);
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{
                        "enable=1;weekDay=Sunday;beginHour=0;endHour=23;",
                        "enable=0;weekDay=Monday;beginHour=0;endHour=7;",
                        "enable=1;weekDay=Monday;beginHour=8;endHour=23;",
                    }));
  // Zero days is valid and adds nothing, but a missing list or more than seven days is refused.
  EXPECT_EQ(cgi_time_block_list_s2x(&list, &w.t[0][0], 0, 0), 0);
  EXPECT_EQ(cgi_time_block_list_s2x(nullptr, &w.t[0][0], 1, 0), -1);
  int eightDays[8][24] = {};
  EXPECT_EQ(cgi_time_block_list_s2x(&list, &eightDays[0][0], 8, 0), -1);

  // What the writer prints, the reader takes back.
  Week back(-1);
  // Enabled blocks store 7 and disabled ones 0, the same values the table was written from.
  const TimeBlockFill fill{7, true, 0};
  // A new list is needed because the first one already holds the blocks of Sunday and Monday.
  TiXmlElement fresh("timeBlockList");
  ASSERT_EQ(cgi_time_block_list_s2x(&fresh, &w.t[0][0], 7, 0), 0);
  ASSERT_EQ(qx_read_time_block_list(back.t, &fresh, "timeBlockList", fill), 0);
  EXPECT_EQ(0, std::memcmp(back.t, w.t, sizeof w.t));
}

// Each refused row has one thing wrong. In the row from -30 to -25 the begin is not after the end
// and both are under 24, so only a check against negative hours catches it. An unknown child
// inside a block is skipped, but one directly in the list is refused.
TEST(TimeBlocks, ReaderRefusesBadBlocks) {
  struct Case {
    const char* what;
    std::string xml;
    int rc;
  } cases[] = {
      {"good", block(1, "Tuesday", 9, 10), 0},
      {"begin after end", block(1, "Tuesday", 9, 8), -1},
      {"hour 24", block(1, "Tuesday", 9, 24), -1},
      {"negative hour", block(1, "Tuesday", -3, 2), -1},
      {"negative end too", block(1, "Tuesday", -30, -25), -1},
      {"bad weekday", block(1, "Someday", 1, 2), -1},
      {"enable 2", block(2, "Tuesday", 1, 2), -1},
      {"no weekDay", "<timeBlock><enable>1</enable><beginHour>1</beginHour><endHour>2</endHour></timeBlock>", -1},
      {"wrong child", "<timeBlocks><enable>1</enable></timeBlocks>", -1},
      {"unknown child skipped",
       "<timeBlock><x>y</x><enable>1</enable><weekDay>Mon</weekDay><beginHour>1</beginHour><endHour>2</endHour>"
       "</timeBlock>",
       0},
  };
  for (const auto& c : cases) {
    TiXmlDocument doc;
    const TiXmlElement* list = root(doc, "<timeBlockList>" + c.xml + "</timeBlockList>");
    ASSERT_NE(list, nullptr) << c.what;
    Week w(0);
    EXPECT_EQ(qx_read_time_block_list(w.t, list, nullptr, TimeBlockFill{4, true, 0x8000}), c.rc) << c.what;
  }
}

// 168 is 7 × 24, one block for each hour of the week. A wrongly named child is normally refused,
// so a result of 0 shows that reading stopped before it.
TEST(TimeBlocks, ReaderStopsAfter168Blocks) {
  std::string xml = "<l>";
  for (int i = 0; i < 168; ++i) xml += block(1, "Sunday", 0, 0);
  xml += "<junk/>";  // the 169th is never looked at
  xml += "</l>";
  TiXmlDocument doc;
  Week w(0);
  EXPECT_EQ(qx_read_time_block_list(w.t, root(doc, xml), nullptr, TimeBlockFill{1, true, 0}), 0);
  EXPECT_EQ(w.t[0][0], 1);
}

TEST(Schedules, AlarmTypeValuesAndOverwrite) {
  // "none" decides the value even next to another type. The types combine as bits: MD is 1 and IO
  // is 4, which makes 5.
  EXPECT_EQ(qx_schedule_alarm_value("none,MD"), 0x8000);
  EXPECT_EQ(qx_schedule_alarm_value("Normal"), 0);
  EXPECT_EQ(qx_schedule_alarm_value("IO,MD"), 5);
  EXPECT_EQ(qx_schedule_alarm_value("videoloss"), 2);
  EXPECT_EQ(qx_schedule_alarm_value("motion"), 0);  // not "IO"

  const std::string xml = "<ScheduleList>"
                          "<Schedule><alarmType>IO,MD</alarmType><timeBlockList>" +
                          block(1, "Tuesday", 9, 9) + block(0, "Tuesday", 10, 23) +
                          "</timeBlockList></Schedule>"
                          "<Schedule><alarmType>MD</alarmType><timeBlockList>" +
                          block(1, "Tuesday", 9, 9) + block(1, "Tuesday", 11, 11) +
                          "</timeBlockList></Schedule>"
                          "</ScheduleList>";
  TiXmlDocument doc;
  Week w(-5);
  ASSERT_EQ(qx_read_schedule_list(w.t, root(doc, xml), "ScheduleList"), 0);
  // Hour 9 is first set to 5 by "IO,MD" and then to 1 by "MD"; merging the bits would have left it
  // at 5.
  EXPECT_EQ(w.t[2][9], 1);    // the later schedule wins
  EXPECT_EQ(w.t[2][10], -5);  // enable 0 leaves the hour alone
  EXPECT_EQ(w.t[2][11], 1);

  // A schedule must hold the alarm type first and the block list after it; a wrong name, a swapped
  // order or a missing list refuses it.
  const char* bad[] = {
      "<L><Sched><alarmType>MD</alarmType><timeBlockList/></Sched></L>",
      "<L><Schedule><timeBlockList/><alarmType>MD</alarmType></Schedule></L>",
      "<L><Schedule><alarmType>MD</alarmType></Schedule></L>",
      "<L><Schedule><alarmType>MD</alarmType><other/></Schedule></L>",
  };
  for (const char* b : bad) {
    TiXmlDocument d;
    EXPECT_EQ(qx_read_schedule_list(w.t, root(d, b), nullptr), -1) << b;
  }
}

TEST(HandleException, RoundTripAndBadLists) {
  HANDLE_EXCEPTION_PARAM rec{};
  rec.handleType = QX_ACTION_REC | QX_ACTION_PUSH;
  rec.chnHandleType[0] = 1;
  rec.chnHandleType[5] = 1;
  rec.relAlarmOut[95] = 3;
  TiXmlElement e("handleException");
  ASSERT_EQ(cgi_handle_exception_s2x(&e, rec), 0);
  EXPECT_STREQ(qx_xml_text(e.FirstChildElement("handleType")), "rec,push");
  // The list ends at the last entry that is not zero, here index 5, so six values are printed.
  EXPECT_STREQ(qx_xml_text(e.FirstChildElement("chnHandleType")), "1,0,0,0,0,1");

  HANDLE_EXCEPTION_PARAM back{};
  ASSERT_EQ(get_handle_exception_from_xmlnode(&back, &e, "handleException"), 0);
  EXPECT_EQ(0, std::memcmp(&back, &rec, sizeof rec));

  TiXmlDocument doc;
  EXPECT_EQ(get_handle_exception_from_xmlnode(
                &back, root(doc, "<h><chnHandleType>1,zz</chnHandleType></h>"), nullptr),
            -1);
  // The element must have the given name; passing nullptr, as above, turns that check off.
  EXPECT_EQ(get_handle_exception_from_xmlnode(&back, root(doc, "<h/>"), "other"), -1);
}

}  // namespace

namespace {

// What an alarm setting body carries, exactly as it goes to the device.
TEST(SentForms, ScheduleAndAlarmHandlingPrinted) {
  int day[1][24];
  // 32768 is the value passed to the writer below as disabled, so hours 0 to 21 form one block and
  // 22 to 23 an enabled one. The 1 itself is not printed, only that the hours are enabled.
  for (int h = 0; h < 24; ++h) day[0][h] = h < 22 ? 32768 : 1;
  HANDLE_EXCEPTION_PARAM rec{};
  rec.handleType = QX_ACTION_IO | QX_ACTION_SNAP;
  rec.relAlarmOut[1] = 1;

  TiXmlDocument doc;
  qx_xml_start_document(doc);
  // InsertEndChild stores a copy of the node, so children must be added through the pointer it
  // returns.
  TiXmlNode* body = doc.InsertEndChild(TiXmlElement("body"));
  TiXmlElement* md = qx_xml_add_versioned(body, "MD");
  TiXmlElement* list = md->InsertEndChild(TiXmlElement("timeBlockList"))->ToElement();
  ASSERT_EQ(cgi_time_block_list_s2x(list, &day[0][0], 1, 32768), 0);
  TiXmlElement* handle = md->InsertEndChild(TiXmlElement("handleException"))->ToElement();
  ASSERT_EQ(cgi_handle_exception_s2x(handle, rec), 0);
  // With no channel set, chnHandleType is still written, as an empty element. The alarm output at
  // index 1 gives "0,1", the zero holding its position.
  EXPECT_EQ(qx_xml_print(doc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<body>\n"
            "<MD version=\"1.1\">\n"
            "<timeBlockList>\n"
            "<timeBlock>\n<enable>0</enable>\n<weekDay>Sunday</weekDay>\n<beginHour>0</beginHour>\n"
            "<endHour>21</endHour>\n</timeBlock>\n"
            "<timeBlock>\n<enable>1</enable>\n<weekDay>Sunday</weekDay>\n<beginHour>22</beginHour>\n"
            "<endHour>23</endHour>\n</timeBlock>\n"
            "</timeBlockList>\n"
            "<handleException>\n"
            "<handleType>io,snap</handleType>\n"
            "<chnHandleType></chnHandleType>\n"
            "<relAlarmOut>0,1</relAlarmOut>\n"
            "</handleException>\n"
            "</MD>\n"
            "</body>\n");
}

}  // namespace
