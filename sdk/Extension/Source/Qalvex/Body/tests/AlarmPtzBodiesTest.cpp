// The alarm and PTZ element readers on small fixtures: start values of each
// schedule, the motion area and its periods, actions and events, serial
// words, and the preset and cruise lists with their limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Body/AlarmBodies.h"
#include "Body/Base64Bits.h"
#include "Body/PtzBodies.h"
#include "Body/tests/RecordsTestUtil.h"

namespace {

using recordtest::CodecRun;

// The end hour belongs to the block: the schedule tests use a block from 0 to 0 and expect hour 0
// to be set.
std::string block(int enable, const char* day, int begin, int end) {
  return "<timeBlock><enable>" + std::to_string(enable) + "</enable><weekDay>" + day + "</weekDay><beginHour>" +
         std::to_string(begin) + "</beginHour><endHour>" + std::to_string(end) + "</endHour></timeBlock>";
}

// A valueTable for a rows x columns grid whose cell (r, c) is set when (r + c) % 3 == 0.
std::string patternTable(int rows, int columns) {
  // Holds one byte per cell, row by row, and is then filled with zeros to a multiple of 8 because
  // the encoded table consists of whole bytes. A 7 x 9 grid has 63 cells and gets one pad bit.
  std::vector<uint8_t> bits;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) bits.push_back((r + c) % 3 == 0);
  while (bits.size() % 8) bits.push_back(0);
  std::string text(4096, '\0');
  const int n = bits_to_base64(bits.data(), text.data(), text.size(), int(bits.size()), 1 << 20);
  // Cuts the oversized buffer down to the characters written. A zero or negative result becomes an
  // empty table.
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

std::string period(int id, int bh, int bm, int eh, int em, int s = 10) {
  return "<sensitivityInfo><id>" + std::to_string(id) + "</id><sensitivity>" + std::to_string(s) +
         "</sensitivity><beginHour>" + std::to_string(bh) + "</beginHour><beginMinute>" + std::to_string(bm) +
         "</beginMinute><endHour>" + std::to_string(eh) + "</endHour><endMinute>" + std::to_string(em) +
         "</endMinute></sensitivityInfo>";
}

// Four periods that cover the day without a gap, each starting at the minute the one before it
// ends. Passing 1 moves the second start to 8:01 and so leaves a gap of one minute after 8:00.
std::string tiling(int secondBeginMinute = 0) {
  return "<sensitivityInfoList>" + period(0, 0, 0, 8, 0) + period(1, 8, secondBeginMinute, 12, 0) +
         period(2, 12, 0, 18, 0, 30) + period(3, 18, 0, 23, 59, 50) + "</sensitivityInfoList>";
}

// The width and height elements repeat the grid size given in scope, and rest goes in behind the
// scope for periods, schedule and actions.
std::string mdElement(int rows, int columns, const std::string& rest) {
  return "<MD version=\"1.1\"><channelId>3</channelId><enable>1</enable><width>" + std::to_string(columns) +
         "</width><height>" + std::to_string(rows) + "</height><scope><columns>" + std::to_string(columns) +
         "</columns><rows>" + std::to_string(rows) + "</rows><valueTable>" + patternTable(rows, columns) +
         "</valueTable></scope>" + rest + "</MD>";
}

// Reads one element with every part filled in and checks the grid, periods, schedule and actions
// of the resulting record.
TEST(AlarmBodies, MotionElementGivesItsWholeRecord) {
  CodecRun run;
  const std::string xml = mdElement(36, 44,
                                    tiling() + "<timeBlockList>" + block(1, "Monday", 8, 10) +
                                        block(0, "Monday", 11, 12) + "</timeBlockList><handleException>"
                                        "<handleType>io,buzz,rec</handleType><chnHandleType>1,0,1</chnHandleType>"
                                        "<relAlarmOut>0,1</relAlarmOut></handleException>");
  ASSERT_EQ(run.run(cgi_md_x2s, xml), 0);
  const MD_PARAM md = run.record<MD_PARAM>();
  EXPECT_EQ(run.out().typeId, PARAM_TYPE_MD);
  EXPECT_EQ(md.channelId, 3);
  EXPECT_EQ(md.enable, 1u);
  EXPECT_EQ(md.width, 44);
  EXPECT_EQ(md.height, 36);
  // Walks the full 64 x 96 array, not just the 36 x 44 cells sent, so that cells outside the grid
  // are shown to be 0 and rows to be stored at a fixed width of 96.
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 96; ++c)
      ASSERT_EQ(md.scope[r][c], (r < 36 && c < 44 && (r + c) % 3 == 0) ? 1 : 0) << r << "," << c;
  EXPECT_EQ(md.periods[2].sensitivity, 30);
  EXPECT_EQ(md.periods[3].endMinute, 59);
  // Row 1 is Monday. Hour 8 lies in the enabled block, hour 11 in the disabled one and hour 13 in
  // none, and the three must stay distinguishable.
  EXPECT_EQ(md.timeTable[1][8], 1);
  EXPECT_EQ(md.timeTable[1][11], QX_ALARM_HOUR_OFF_BLOCK);
  EXPECT_EQ(md.timeTable[1][13], QX_MOTION_UNSCHEDULED);
  // This field receives the same start value as the schedule, as it does for video loss and the
  // input port below.
  EXPECT_EQ(md.handling.reserved, uint32_t(QX_MOTION_UNSCHEDULED));
  // Each word sets its own bit and the bits are combined, here to 21.
  EXPECT_EQ(md.handling.handleType, 1u | 16u | 4u);
  EXPECT_EQ(md.handling.chnHandleType[2], 1);
  EXPECT_EQ(md.handling.relAlarmOut[1], 1);
}

// The cell count need not be a multiple of 8. The sizes run from one cell to the full 64 x 96,
// which is 6144 cells or 768 bytes.
TEST(AlarmBodies, MotionGridOfAnyCellCountParses) {
  // 22 x 18 = 396 cells: 49.5 bytes, sent as 50 with four pad bits.
  for (auto [rows, columns] : {std::pair{18, 22}, std::pair{1, 1}, std::pair{64, 96}, std::pair{7, 9}}) {
    CodecRun run;
    ASSERT_EQ(run.run(cgi_md_x2s, mdElement(rows, columns, "")), 0) << rows << "x" << columns;
    const MD_PARAM md = run.record<MD_PARAM>();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) ASSERT_EQ(md.scope[r][c], (r + c) % 3 == 0 ? 1 : 0);
  }
  // One byte more or less than the grid needs fails.
  CodecRun run;
  // The element announces 18 rows but carries a table for 17: 374 cells pack into 47 bytes where
  // 50 are needed.
  const std::string shortTable = "<MD><scope><columns>22</columns><rows>18</rows><valueTable>" +
                                 patternTable(17, 22) + "</valueTable></scope></MD>";
  EXPECT_EQ(run.run(cgi_md_x2s, shortTable), -1);
}

// Each case breaks a single rule, and a failed read must also report a length of 0.
TEST(AlarmBodies, MotionRefusesBadScopesAndPeriods) {
  // The three periods are numbered from 0 and cover the whole day, so it is their count that is
  // refused; a list needs four. The last two cases go one past the limits of 96 columns and
  // channel 63.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"gap between periods", mdElement(4, 4, tiling(1))},
      {"no rows", "<MD><scope><columns>4</columns><valueTable>AAAA</valueTable></scope></MD>"},
      {"empty table", "<MD><scope><columns>4</columns><rows>4</rows><valueTable></valueTable></scope></MD>"},
      {"period ids", mdElement(4, 4, "<sensitivityInfoList>" + period(1, 0, 0, 8, 0) + "</sensitivityInfoList>")},
      {"three periods", mdElement(4, 4, "<sensitivityInfoList>" + period(0, 0, 0, 8, 0) + period(1, 8, 0, 12, 0) +
                                            period(2, 12, 0, 23, 59) + "</sensitivityInfoList>")},
      {"width", "<MD><width>97</width></MD>"},
      {"channel", "<MD><channelId>64</channelId></MD>"},
  };
  for (const auto& [what, xml] : bad) {
    CodecRun run;
    EXPECT_EQ(run.run(cgi_md_x2s, xml), -1) << what;
    EXPECT_EQ(run.out().length, 0u) << what;
  }
}

// Sends the same schedule to four readers: hour 0 of Sunday on, Monday 8 to 10 off. What an hour
// holds when on, off or not mentioned differs from reader to reader, and must not be unified.
TEST(AlarmBodies, ScheduleStartValuesOfEachReader) {
  struct Case {
    cgi_x2s_fn codec;
    const char* xml;
    int32_t startHour, onHour, offHour;
  };
  const std::string vl = "<VideoLost><timeBlockList>" + block(1, "Sunday", 0, 0) + block(0, "Monday", 8, 10) +
                         "</timeBlockList></VideoLost>";
  const std::string ha = "<HideAlarm><timeBlockList>" + block(1, "Sunday", 0, 0) + block(0, "Monday", 8, 10) +
                         "</timeBlockList></HideAlarm>";
  const std::string in = "<IOInputPort><ScheduleTimeBlockList>" + block(1, "Sunday", 0, 0) +
                         block(0, "Monday", 8, 10) + "</ScheduleTimeBlockList></IOInputPort>";
  const std::string out = "<IOOutputPort><ScheduleTimeBlockList>" + block(1, "Sunday", 0, 0) +
                          block(0, "Monday", 8, 10) + "</ScheduleTimeBlockList></IOOutputPort>";
  {
    CodecRun run;
    ASSERT_EQ(run.run(cgi_video_lost_x2s, vl), 0);
    auto r = run.record<CHANNEL_ALARM_PARAM>();
    // Here on is 2, an hour in a disabled block gets the off mark, and an hour in no block stays
    // 0.
    EXPECT_EQ(r.timeTable[0][0], 2);
    EXPECT_EQ(r.timeTable[1][9], QX_ALARM_HOUR_OFF_BLOCK);
    EXPECT_EQ(r.timeTable[1][11], 0);
    EXPECT_EQ(r.handling.reserved, 0u);
  }
  {
    CodecRun run;
    ASSERT_EQ(run.run(cgi_hide_alarm_x2s, ha), 0);
    auto r = run.record<CHANNEL_ALARM_PARAM>();
    EXPECT_EQ(run.out().typeId, PARAM_TYPE_HIDE_ALARM);
    // Same element layout as video loss and the same record type, but on is 8. Only the type id of
    // the output tells the two records apart.
    EXPECT_EQ(r.timeTable[0][0], 8);
    EXPECT_EQ(r.timeTable[1][8], QX_ALARM_HOUR_OFF_BLOCK);
  }
  {
    CodecRun run;
    ASSERT_EQ(run.run(cgi_io_input_port_x2s, in), 0);
    auto r = run.record<IO_INPUT_PORT_PARAM>();
    EXPECT_EQ(r.timeTable[0][0], 4);
    EXPECT_EQ(r.timeTable[1][9], QX_ALARM_HOUR_OFF_BLOCK);
    // No block mentions this hour, yet it holds the off mark: this table starts out filled with
    // it, so a disabled block and an untouched hour look the same.
    EXPECT_EQ(r.timeTable[3][3], QX_ALARM_HOUR_OFF_BLOCK);
    EXPECT_EQ(r.handling.reserved, uint32_t(QX_ALARM_HOUR_OFF_BLOCK));
  }
  {
    CodecRun run;
    ASSERT_EQ(run.run(cgi_io_output_port_x2s, out), 0);
    auto r = run.record<IO_OUTPUT_PORT_PARAM>();
    EXPECT_EQ(r.timeTable[0][0], 7);
    // Output ports have no off mark: an hour in a disabled block is plain 0.
    EXPECT_EQ(r.timeTable[1][9], 0);
    EXPECT_EQ(r.invalid, 0);
  }
  CodecRun run;
  // An empty element is valid and gives a record of start values, checked here at the very last
  // hour of the week.
  ASSERT_EQ(run.run(cgi_md_x2s, "<MD/>"), 0);
  EXPECT_EQ(run.record<MD_PARAM>().timeTable[6][23], QX_MOTION_UNSCHEDULED);
}

TEST(AlarmBodies, InputOutputEventAndRfValues) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_io_input_port_x2s, "<IOInputPort><id>5</id><triggering>High</triggering><name>Door</name>"
                                           "<enable>1</enable></IOInputPort>"),
            0);
  auto in = run.record<IO_INPUT_PORT_PARAM>();
  EXPECT_EQ(in.id, 5);
  EXPECT_EQ(in.triggering, 1);
  EXPECT_STREQ(in.name, "Door");
  // An unknown word is an error; it does not fall back to a default.
  EXPECT_EQ(run.run(cgi_io_input_port_x2s, "<IOInputPort><triggering>middle</triggering></IOInputPort>"), -1);

  ASSERT_EQ(run.run(cgi_ptz_alarm_out_x2s, "<PtzAlarmOut><presetNo>3,258,-1</presetNo></PtzAlarmOut>"), 0);
  auto ptz = run.record<PTZ_ALARM_OUT_PARAM>();
  EXPECT_EQ(ptz.presetNo[0], 3);
  // The field is one byte wide, so 258 becomes 258 - 256 = 2 and -1 becomes 255. Neither value is
  // refused.
  EXPECT_EQ(ptz.presetNo[1], 2);  // low byte
  EXPECT_EQ(ptz.presetNo[2], 0xFF);

  // Words separated by commas add their bits, so "MD,blind" gives 1 + 8 = 9. The word "none" is
  // valid only on its own; next to another word it fails the read.
  const std::vector<std::pair<const char*, int>> statuses = {{"MD,blind", 9}, {"none", 0}, {"videoLoss", 2}};
  for (const auto& [text, bits] : statuses) {
    ASSERT_EQ(run.run(cgi_alarm_event_x2s, std::string("<AlarmEvent><status>") + text + "</status></AlarmEvent>"), 0);
    EXPECT_EQ(run.record<ALARM_EVENT_PARAM>().status, uint32_t(bits)) << text;
  }
  EXPECT_EQ(run.run(cgi_alarm_event_x2s, "<AlarmEvent><status>none,MD</status></AlarmEvent>"), -1);

  // Taking i % 64 keeps every id in range, so the cut from 70 entries to 64 comes from the list
  // limit and not from a refused id.
  std::string list = "<IOOutputPortStatusList>";
  for (int i = 0; i < 70; ++i)
    list += "<IOOutputPortStatus><id>" + std::to_string(i % 64) + "</id><status>active</status></IOOutputPortStatus>";
  ASSERT_EQ(run.run(cgi_io_output_port_status_list_x2s, list + "</IOOutputPortStatusList>"), 0);
  EXPECT_EQ(run.items<IO_OUTPUT_PORT_STATUS>().size(), 64u);

  ASSERT_EQ(run.run(cgi_rf_alarm_x2s, "<RfAlarm><enable>1</enable><type>sos</type></RfAlarm>"), 0);
  EXPECT_EQ(run.record<RF_ALARM_PARAM>().type, 2);
  // Words must match in full; a beginning such as "so" is not enough.
  EXPECT_EQ(run.run(cgi_rf_alarm_x2s, "<RfAlarm><type>so</type></RfAlarm>"), -1);
}

// Checks the word table in both directions. Lookup by word ignores case but wants the whole word,
// so "zoom" is refused both by the function and by the reader that uses it.
TEST(PtzBodies, CommandWords) {
  EXPECT_EQ(text_to_ptz_command("ZOOMINC"), 12);
  EXPECT_EQ(text_to_ptz_command("zoom"), -1);
  EXPECT_EQ(text_to_ptz_command("clearPatrol"), 25);
  for (int code = 0; code < 32; ++code) {
    const char* w = ptz_command_to_text(code);
    // Codes 22 to 24 have no word and give a null pointer, which callers must check before using
    // the result. The other codes below 32 map to a word and back to themselves.
    if (code >= 22 && code <= 24) {
      EXPECT_EQ(w, nullptr);
    } else {
      ASSERT_NE(w, nullptr) << code;
      EXPECT_EQ(text_to_ptz_command(w), code);
    }
  }
  CodecRun run;
  EXPECT_EQ(run.run(cgi_ptz_control_x2s, "<PtzControl><command>zoom</command></PtzControl>"), -1);
  ASSERT_EQ(run.run(cgi_ptz_control_x2s, "<PtzControl><channelId>2</channelId><command>startPatrol</command>"
                                         "<patrolId>3</patrolId></PtzControl>"),
            0);
  EXPECT_EQ(run.record<PTZ_COMMAND_PARAM>().command, 20);
}

// Words and numbers are stored as indexes, not as sent: a baud rate of 4800 becomes 2 and two stop
// bits become 1.
TEST(PtzBodies, SerialValues) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_serial_x2s, "<Serial><channelId>1</channelId><baudRate>4800</baudRate><dataBit>CS7</dataBit>"
                                    "<stopBit>2</stopBit><parity>even</parity><flowControl>xon:xoff</flowControl>"
                                    "<controlProtocol>PELCO_P</controlProtocol><controlAddress>9</controlAddress>"
                                    "</Serial>"),
            0);
  SERIAL_PARAM s = run.record<SERIAL_PARAM>();
  EXPECT_EQ(s.baudRate, 2);
  EXPECT_EQ(s.dataBit, 1);
  EXPECT_EQ(s.stopBit, 1);
  EXPECT_EQ(s.parity, 2);
  EXPECT_EQ(s.flowControl, 2);
  EXPECT_EQ(s.protocol, 1);
  // The protocol can arrive as a word or, through the decoderType element, as a number. The
  // decoderType field records which: 0 here, and 1 in the next case, where the number 2 goes into
  // protocol.
  EXPECT_EQ(s.decoderType, 0);
  EXPECT_EQ(s.address, 9);
  ASSERT_EQ(run.run(cgi_serial_x2s, "<Serial><decoderType>2</decoderType></Serial>"), 0);
  s = run.record<SERIAL_PARAM>();
  EXPECT_EQ(s.protocol, 2);
  EXPECT_EQ(s.decoderType, 1);
  ASSERT_EQ(run.run(cgi_serial_x2s, "<Serial><controlProtocol>PELCO_X</controlProtocol></Serial>"), 0);
  // An unknown protocol word is accepted and gives 0, unlike an unknown baud rate or parity, which
  // fails the read.
  EXPECT_EQ(run.record<SERIAL_PARAM>().protocol, 0);
  EXPECT_EQ(run.run(cgi_serial_x2s, "<Serial><baudRate>19200</baudRate></Serial>"), -1);
  EXPECT_EQ(run.run(cgi_serial_x2s, "<Serial><parity>mark</parity></Serial>"), -1);
}

// Ids wrap at 256 to stay in range while the names go on counting, so a list may hold more presets
// than there are ids.
std::string presets(int from, int count) {
  std::string s = "<presetList>";
  for (int i = from; i < from + count; ++i)
    s += "<preset><id>" + std::to_string(i % 256) + "</id><name>P" + std::to_string(i) + "</name></preset>";
  return s + "</presetList>";
}

TEST(PtzBodies, PresetLists) {
  CodecRun run;
  // The channelId is required, as every item carries a copy of it.
  EXPECT_EQ(run.run(cgi_ptz_preset_x2s, "<PtzPreset>" + presets(0, 2) + "</PtzPreset>"), -1);
  ASSERT_EQ(run.run(cgi_ptz_preset_x2s, "<PtzPreset><channelId>4</channelId>" + presets(0, 2) +
                                            "<presetList><preset><id>9</id><command>toPos</command></preset>"
                                            "</presetList></PtzPreset>"),
            0);
  auto items = run.items<PTZ_PRESET_ITEM>();
  ASSERT_EQ(items.size(), 3u);  // a second list follows the first
  EXPECT_EQ(items[1].id, 1);
  EXPECT_STREQ(items[1].name, "P1");
  // Missing parts get markers: -1 when there is no command, and the name "invalid" when there is
  // no name.
  EXPECT_EQ(items[1].command, -1);
  EXPECT_EQ(items[2].id, 9);
  EXPECT_EQ(items[2].command, 16);
  EXPECT_STREQ(items[2].name, "invalid");
  for (const auto& i : items) EXPECT_EQ(i.channelId, 4);
  ASSERT_EQ(run.run(cgi_ptz_preset_x2s, "<PtzPreset><channelId>4</channelId><presetList/></PtzPreset>"), 0);
  // An empty list is not an error; it succeeds with no items.
  EXPECT_EQ(run.out().length, 0u);
  // Two lists of 200 name more presets than the reader holds: refused, nothing appended.
  CodecRun big;
  EXPECT_EQ(big.run(cgi_ptz_preset_x2s, "<PtzPreset><channelId>1</channelId>" + presets(0, 200) + presets(200, 200) +
                                            "</PtzPreset>"),
            -1);
  // The limit of 256 works in two ways. A later list that would push the total past it, here to
  // 400, fails the read, while a single list that is too long is cut.
  EXPECT_EQ(big.out().length, 0u);
  // One list of 300: the first 256 are read.
  ASSERT_EQ(big.run(cgi_ptz_preset_x2s, "<PtzPreset><channelId>1</channelId>" + presets(0, 300) + "</PtzPreset>"), 0);
  EXPECT_EQ(big.items<PTZ_PRESET_ITEM>().size(), 256u);
}

std::string keyPos(int k, int preset) {
  return "<keyPos><keyPosId>" + std::to_string(k) + "</keyPosId><presetId>" + std::to_string(preset) +
         "</presetId><speed>50</speed><dwellTime>3</dwellTime></keyPos>";
}

// Each key position becomes one flat item that repeats the channel, patrol id, enable flag and
// name of its cruise, in the order sent.
TEST(PtzBodies, CruiseItemsAreGroupedByCruise) {
  CodecRun run;
  ASSERT_EQ(run.run(cgi_ptz_cruise_x2s,
                    "<PtzCruise><channelId>2</channelId><cruiseList><cruise><patrolId>1</patrolId><enable>1</enable>"
                    "<name>Yard</name><keyPosList>" + keyPos(0, 4) + keyPos(1, 5) + keyPos(2, 6) +
                        "</keyPosList></cruise><cruise><patrolId>3</patrolId><enable>0</enable><keyPosList>" +
                        keyPos(0, 1) + keyPos(1, 2) + "</keyPosList></cruise></cruiseList></PtzCruise>"),
            0);
  auto items = run.items<PTZ_CRUISE_ITEM>();
  // Cruise 1 gives three items and cruise 3 only one, 3 + 1 = 4, although it lists two positions.
  // It is disabled, and its single item has presetId -1 instead of a real preset.
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].patrolId, 1);
    EXPECT_EQ(items[i].enable, 1u);
    EXPECT_STREQ(items[i].name, "Yard");
    EXPECT_EQ(items[i].presetId, 4 + i);
  }
  EXPECT_EQ(items[3].patrolId, 3);
  EXPECT_EQ(items[3].enable, 0u);
  EXPECT_EQ(items[3].presetId, -1);
  for (const auto& i : items) EXPECT_EQ(i.channelId, 2);

  // Eight cruises with one position each, using c % 6 so that the ids stay between 0 and 5. Six
  // items come back and the read still succeeds.
  std::string eight = "<PtzCruise><channelId>0</channelId><cruiseList>";
  for (int c = 0; c < 8; ++c)
    eight += "<cruise><patrolId>" + std::to_string(c % 6) + "</patrolId><keyPosList>" + keyPos(0, c) +
             "</keyPosList></cruise>";
  ASSERT_EQ(run.run(cgi_ptz_cruise_x2s, eight + "</cruiseList></PtzCruise>"), 0);
  EXPECT_EQ(run.items<PTZ_CRUISE_ITEM>().size(), 6u);
  // The cruise reader needs the channelId even when the list is empty.
  EXPECT_EQ(run.run(cgi_ptz_cruise_x2s, "<PtzCruise><cruiseList/></PtzCruise>"), -1);
  EXPECT_EQ(run.run(cgi_ptz_cruise_x2s, "<PtzCruise><channelId>0</channelId><cruiseList><cruise><keyPosList>" +
                                            keyPos(0, 1) + "</keyPosList></cruise></cruiseList></PtzCruise>"),
            -1);  // no patrolId
}

}  // namespace
