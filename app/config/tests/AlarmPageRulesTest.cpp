// Rules of the alarm pages: action bits in both codings, the device counts
// held to the record arrays, schedule cleaning, the alarm-output schedule
// values, the trigger rows kept in the record, and the labels.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AlarmOutViewController.h"
#include "AlarmPageRules.h"
#include "TriggerListModel.h"

using namespace alarmpage;

TEST(AlarmRules, CountsAreHeldToTheArrays) {
  EXPECT_EQ(cappedChannels(200), 32);
  EXPECT_EQ(cappedChannels(-3), 0);
  EXPECT_EQ(cappedOutputs(200), 96);
  EXPECT_EQ(cappedOutputs(96), 96);
  EXPECT_EQ(cappedInputs(1000), 64);
  EXPECT_EQ(cappedInputs(4), 4);
}

TEST(AlarmRules, RecordActionBits) {
  uint8_t outputs[96] = {};
  struct Case {
    int32_t old;
    RecordActions a;
    int outputCount;
    bool anyOutput;
    int32_t expected;
  } cases[] = {
      {0, {true, false, false, false}, 0, false, kRecordSnap},
      {0, {false, true, false, false}, 0, false, kRecordBuzz},
      {0, {false, false, true, true}, 0, false, kRecordPush},
      // No push box on the page: the push bit stays as read.
      {kRecordPush, {false, false, false, false}, 0, false, kRecordPush},
      // Without outputs the io bit stays as read; with outputs it says whether any is chosen.
      {kRecordIo, {}, 0, false, kRecordIo},
      {kRecordIo, {}, 4, false, 0},
      {0, {}, 4, true, kRecordIo},
      // Bits the page does not edit go back as read.
      {0x7fff0000 | kRecordSnap, {false, true, false, false}, 0, false, 0x7fff0000 | kRecordBuzz},
  };
  for (const Case& c : cases) {
    std::fill(std::begin(outputs), std::end(outputs), 0);
    if (c.anyOutput) outputs[c.outputCount - 1] = 1;
    EXPECT_EQ(buildRecordActions(c.old, c.a, c.outputCount, outputs), c.expected) << c.old;
  }
  // An output past the device's count does not count; a count past 96 is capped.
  outputs[95] = 1;
  EXPECT_EQ(buildRecordActions(0, {}, 95, outputs), 0);
  EXPECT_EQ(buildRecordActions(0, {}, 200, outputs), kRecordIo);
  // The e-mail box is the protocol's snap: 16 in the record coding, 2 in the protocol coding.
  EXPECT_EQ(kRecordSnap, 0x10);
  EXPECT_EQ(kProtocolSnap, 0x02);
  EXPECT_EQ(kProtocolBuzz, 0x10);
  EXPECT_EQ(kProtocolScreen, 0x80);
}

TEST(AlarmRules, ScheduleCleaningAndAlarmOutputValues) {
  int32_t t[7][24] = {};
  t[0][0] = 1;
  t[0][1] = 32768;
  t[6][23] = 4;
  cleanSchedule(t, 4, -7);
  EXPECT_EQ(t[0][0], -7);
  EXPECT_EQ(t[0][1], -7);
  EXPECT_EQ(t[6][23], 4);
  EXPECT_EQ(t[3][3], -7);

  int32_t out[7][24] = {};
  out[1][2] = 1;
  out[2][3] = 7;
  alarmOutScheduleForPage(out);
  EXPECT_EQ(out[1][2], 4);
  EXPECT_EQ(out[2][3], 4);
  EXPECT_EQ(out[0][0], 0);
  int32_t device[7][24] = {};
  device[1][2] = 1;
  device[2][3] = 7;
  EXPECT_TRUE(sameActiveCells(out, device));
  alarmOutScheduleForDevice(out);
  EXPECT_EQ(out[1][2], 7);
  device[4][4] = 7;
  EXPECT_FALSE(sameActiveCells(out, device));
}

TEST(AlarmRules, FlagsAndLabels) {
  uint8_t f[4] = {1, 2, 0, 1};
  EXPECT_FALSE(allFlagsSet(f, 4));
  EXPECT_TRUE(allFlagsSet(f, 2));
  EXPECT_TRUE(allFlagsSet(f, 0)) << "no rows: the all box is on";
  EXPECT_TRUE(anyFlagSet(f, 4));
  setAllFlags(f, 3, false);
  EXPECT_FALSE(anyFlagSet(f, 3));
  EXPECT_EQ(f[3], 1);
  EXPECT_EQ(channelLabel(0), QStringLiteral("Channel01"));
  EXPECT_EQ(channelLabel(31), QStringLiteral("Channel32"));
  EXPECT_EQ(outputLabel(95), QStringLiteral("Output96"));
  EXPECT_EQ(inputLabel(2), QStringLiteral("Input3"));
}

TEST(TriggerRows, FlagsLiveInTheRecordNotInTheRows) {
  uint8_t flags[32] = {};
  TriggerListModel model(channelLabel);
  model.bind(flags, 32);
  model.setCheckable(true);
  // The all box sets flags no row was ever made for; a click on one row
  // changes only that row.
  setAllFlags(flags, 32, true);
  model.reload();
  QSignalSpy toggled(&model, &TriggerListModel::flagToggled);
  EXPECT_TRUE(model.setData(model.index(3), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(toggled.count(), 1);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(flags[i], i == 3 ? 0 : 1) << i;
  EXPECT_EQ(model.data(model.index(31), Qt::DisplayRole).toString(), QStringLiteral("Channel32"));
  EXPECT_EQ(model.data(model.index(30), Qt::CheckStateRole).toInt(), Qt::Checked);
  // Not checkable: a click changes nothing.
  model.setCheckable(false);
  EXPECT_FALSE(model.setData(model.index(4), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(flags[4], 1);
}

TEST(AlarmOutRecord, ActiveCellsGoOutAsSevenAndOnlyActivityDecidesAWrite) {
  tagQX_ALARM_OUT_CFG read{};
  read.iOutputId = 1;
  read.iAlarmOutDelay = 3;
  read.iInvalid = 12345;
  for (auto& day : read.iTimeTable)
    for (int32_t& h : day) h = 1;  // a device that marks active hours with 1
  tagQX_ALARM_OUT_CFG page = read;
  alarmpage::alarmOutScheduleForPage(page.iTimeTable);
  TimeGridTimeTable table;
  std::memcpy(table.iTimeTable, page.iTimeTable, sizeof table.iTimeTable);

  tagQX_ALARM_OUT_CFG sent = AlarmOutViewController::recordToSend(page, table, 3);
  EXPECT_EQ(sent.iTimeTable[0][0], 7);
  EXPECT_EQ(sent.iInvalid, 12345);
  EXPECT_FALSE(AlarmOutViewController::differsForDevice(sent, read)) << "1 and 7 are both active";
  // No delay chosen (a device value above 6): the device's delay stays.
  tagQX_ALARM_OUT_CFG far = read;
  far.iAlarmOutDelay = 10;
  EXPECT_EQ(AlarmOutViewController::recordToSend(far, table, -1).iAlarmOutDelay, 10);
  // A changed hour or delay is a write.
  table.iTimeTable[2][5] = 0;
  EXPECT_TRUE(AlarmOutViewController::differsForDevice(AlarmOutViewController::recordToSend(page, table, 3), read));
  std::memcpy(table.iTimeTable, page.iTimeTable, sizeof table.iTimeTable);
  EXPECT_TRUE(AlarmOutViewController::differsForDevice(AlarmOutViewController::recordToSend(page, table, 4), read));
}
