// The Video Loss, Alarm Input, Alarm Output and Exception pages in the
// configuration window against a simulated recorder with 4 channels, 4
// alarm inputs and 1 output.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>

#include "AbnormalViewController.h"
#include "AlarmInViewController.h"
#include "AlarmOutViewController.h"
#include "AlarmPageTestSupport.h"
#include "AlarmScheduleBox.h"
#include "CopyToWindow.h"
#include "TriggerBox.h"
#include "VideoLossViewController.h"

namespace configtest {
namespace {

// Clicks only when the box differs from the wanted state, so repeating the call is harmless;
// runPageRoundTrip runs the same edit three times and relies on this. The point at x 6, half way
// down, aims at the tick mark, because a click in the middle of a wide check box can fall outside
// the part that reacts.
void clickIf(QCheckBox* box, bool wanted) {
  if (box->isChecked() != wanted) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Each helper fetches the simulated device's current record for one alarm message. Tests decode a
// copy, change fields and store it again, or compare it with what the page wrote. The number n is
// zero-based, so record 0 belongs to the entry shown as "Input1" or "Output1".
class AlarmPagesTest : public AlarmPageFixture {
 protected:
  Bytes alarmInRecord(uint32_t n) { return alarmRecord(kAlarmInRead, n, 1072); }
  Bytes alarmOutRecord(uint32_t n) { return alarmRecord(kAlarmOutRead, n, 716); }
  Bytes hddFullRecord() { return alarmRecord(kHddFullRead, 0, 144); }
};

// Video loss has no message of its own here: its settings are a section of the channel record, so
// the trip reads and writes the whole record of channel 0 and must leave the other sections as
// they were.
TEST_F(AlarmPagesTest, VideoLossRoundTrip) {
  startRecorder();
  PageRoundTrip trip;
  trip.title = QStringLiteral("Video Loss");
  trip.readId = kChannelRecordRead;
  trip.writeId = kChannelRecordWrite;
  trip.deviceRecord = [this] { return channelRecord(0); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<VideoLossViewController*>(p);
    EXPECT_FALSE(page->enableBox()->isChecked());
    EXPECT_FALSE(page->audio()->isChecked());
    EXPECT_TRUE(page->alarmOutView()->isVisible());
    EXPECT_EQ(page->triggerAlarmOut()->model()->rowCount(), 1);
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    clickIf(static_cast<VideoLossViewController*>(p)->enableBox(), true);
  };
  // The expected change is applied to the old section and the result compared as a block, which
  // catches a stray edit in any video loss field. The byte count over the full records then
  // catches a change outside that section.
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    tagQX_VILOST_CFG b = videoLossOf(before);
    const tagQX_VILOST_CFG w = videoLossOf(written);
    EXPECT_TRUE(w.bEnable);
    b.bEnable = true;
    EXPECT_EQ(std::memcmp(&b, &w, sizeof b), 0);
    EXPECT_EQ(differingBytes(before, written).size(), 1u);
  };
  trip.changeOnDevice = [this] {
    tagQX_VILOST_CFG v = videoLossOf(channelRecord(0));
    // The trip has just written true, so turning the switch off on the device is a visible change
    // when the page is read again.
    v.bEnable = false;
    // On this page the value 0x02 ticks the audio box. The Exception page reads the same iType
    // field with other bits, so values can't be carried from one test to the other.
    v.alarmOut.iType = 0x02;
    setChannelRecord(0, withVideoLoss(channelRecord(0), v));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<VideoLossViewController*>(p);
    EXPECT_FALSE(page->enableBox()->isChecked());
    EXPECT_TRUE(page->audio()->isChecked());
  };
  runPageRoundTrip(trip);
}

// Two hours of day 1 are prepared, 8 with the mark 2 and 9 with 32768. The page must show the
// second as 0 yet not count that difference as an edit. Then an unsaved click on hour 10 must
// travel with a copy to another channel.
TEST_F(AlarmPagesTest, VideoLossScheduleAndCopyTo) {
  startRecorder();
  // Hours marked with anything but 2 read as off, and an unedited save
  // does not write them back.
  tagQX_VILOST_CFG v = videoLossOf(channelRecord(0));
  v.bEnable = true;
  v.iInvalid = 0;
  v.iTimeTable[1][8] = 2;
  v.iTimeTable[1][9] = 32768;
  setChannelRecord(0, withVideoLoss(channelRecord(0), v));
  auto* page = showPage<VideoLossViewController>(QStringLiteral("Video Loss"));
  ASSERT_NE(page, nullptr);
  windowtest::pumpEvents();
  TimeGridView* grid = page->schedule()->grid();
  EXPECT_EQ(grid->timeTableCfg().iTimeTable[1][8], 2);
  EXPECT_EQ(grid->timeTableCfg().iTimeTable[1][9], 0);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  // Nothing can be concluded from an empty log while a write may still be on its way. caughtUp
  // waits until the device has logged a later marker request.
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kChannelRecordWrite).empty());

  // Mark Monday 10:00 with a click of the alarm button and the cell.
  QTest::mouseClick(page->schedule()->markButton(), Qt::LeftButton);
  // cellRect takes the day and then the hour, the same order as iTimeTable, so this click must end
  // up in iTimeTable[1][10].
  const QPoint cell = grid->cellRect(1, 10).center();
  QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
  screenshot(QStringLiteral("video_loss_page"));
  // The copy takes the values on the page, including the unsaved hour 10. Targets are zero-based:
  // 2 exists on a recorder with channels 0 to 3, while 9 is dropped without an error message.
  page->copyToChannnels({2, 9});
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 1));
  // The save button coming back marks the end of the copy. The marker round after it gives a
  // surplus write time to reach the log before the exact count is checked.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  ASSERT_TRUE(caughtUp());
  ASSERT_EQ(received(kChannelRecordWrite).size(), 1u) << "channel 9 is not on this device";
  const Bytes b = received(kChannelRecordWrite).front().body;
  // The first byte of the record holds the channel index, so a copy has to carry the target's
  // number and not the 0 of the shown channel.
  EXPECT_EQ(b[0], 2);
  const tagQX_VILOST_CFG w = videoLossOf(b);
  EXPECT_TRUE(w.bEnable);
  EXPECT_EQ(w.iTimeTable[1][8], 2);
  EXPECT_EQ(w.iTimeTable[1][10], 2);
  EXPECT_EQ(shownMessage(page), QString());
}

TEST_F(AlarmPagesTest, AlarmInputRoundTrip) {
  startRecorder();
  PageRoundTrip trip;
  trip.title = QStringLiteral("Alarm Input");
  trip.readId = kAlarmInRead;
  trip.writeId = kAlarmInWrite;
  trip.deviceRecord = [this] { return alarmInRecord(0); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<AlarmInViewController*>(p);
    // The box lists one entry per alarm input, and its names count from 1 while the records count
    // from 0.
    EXPECT_EQ(page->inputIdComBox()->count(), 4);
    EXPECT_EQ(page->inputIdComBox()->currentText(), QStringLiteral("Input1"));
    EXPECT_FALSE(page->enableBox()->isChecked());
    EXPECT_TRUE(page->nameField()->isEnabled()) << "name, type and save stay usable with the input off";
    EXPECT_FALSE(page->sendEmail()->isEnabled());
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    clickIf(static_cast<AlarmInViewController*>(p)->enableBox(), true);
  };
  // Switching the input on changes byAlarmInHandle from 0 to 1. That is one byte, so any second
  // differing byte means the page altered something the user didn't touch.
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    tagQX_ALARM_IN b = alarmInOf(before);
    const tagQX_ALARM_IN w = alarmInOf(written);
    EXPECT_EQ(w.byAlarmInHandle, 1);
    EXPECT_EQ(w.iInputId, 0);
    b.byAlarmInHandle = 1;
    EXPECT_EQ(std::memcmp(&b, &w, sizeof b), 0);
    EXPECT_EQ(differingBytes(before, written).size(), 1u);
  };
  trip.changeOnDevice = [this] {
    tagQX_ALARM_IN r = alarmInOf(alarmInRecord(0));
    // The handle goes back to 0 because the trip wrote 1 before; together with the new name this
    // gives two fields that prove a fresh read.
    r.byAlarmInHandle = 0;
    std::strcpy(r.sAlarmInName, "Door");
    alarm().setRecordV10(kAlarmInRead, 0, withAlarmIn(alarmInRecord(0), r));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<AlarmInViewController*>(p);
    EXPECT_EQ(page->nameField()->text(), QStringLiteral("Door"));
    EXPECT_FALSE(page->enableBox()->isChecked());
  };
  runPageRoundTrip(trip);
}

// One alarm input record holds preset and cruise settings for each channel in arrays. Input 1 gets
// preset 7 on channel 0 and a cruise on channel 1, so the test can switch the channel box and see
// that edits go to the shown channel's entry while the others survive the save.
TEST_F(AlarmPagesTest, AlarmInputTriggersPtzPresetsAndRecordChannels) {
  startRecorder();
  tagQX_ALARM_IN r = alarmInOf(alarmInRecord(1));
  r.byAlarmInHandle = 1;
  r.byEnablePreset[0] = 1;
  r.byPresetNo[0] = 7;
  r.byEnableCruise[1] = 1;
  r.byCruiseNo[1] = 1;
  alarm().setRecordV10(kAlarmInRead, 1, withAlarmIn(alarmInRecord(1), r));
  auto* page = showPage<AlarmInViewController>(QStringLiteral("Alarm Input"));
  ASSERT_NE(page, nullptr);
  page->inputIdComBox()->setCurrentIndex(1);
  // setCurrentIndex doesn't emit activated, which Qt reserves for a choice made by the user. The
  // test emits it by hand so the page reacts as it would to a real selection.
  emit page->inputIdComBox()->activated(1);
  // An enabled save button alone could still be the state left by input 0. The ticked enable box
  // shows that the record of input 1 has arrived, since input 0 starts switched off.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled() && page->enableBox()->isChecked(); }));
  EXPECT_TRUE(page->usePreset()->isChecked());
  EXPECT_EQ(page->presetField()->text(), QStringLiteral("7"));
  page->channelComBox()->setCurrentIndex(1);
  emit page->channelComBox()->activated(1);
  // Channel 1 has a cruise and no preset, so the boxes must swap when the channel changes within
  // the same input record.
  EXPECT_FALSE(page->usePreset()->isChecked());
  EXPECT_TRUE(page->useCruise()->isChecked());
  // Typed presets stay inside 1 to 64.
  QTest::mouseClick(page->usePreset(), Qt::LeftButton, {}, QPoint(6, 8));
  // Preset and cruise exclude each other: ticking one clears the other. The cleared cruise is
  // checked again in the written record below.
  EXPECT_FALSE(page->useCruise()->isChecked());
  page->presetField()->selectAll();
  // The first key gives 7, which is in range. The second makes 70, and the field replaces it with
  // the upper limit 64.
  QTest::keyClicks(page->presetField(), QStringLiteral("70"));
  EXPECT_EQ(page->presetField()->text(), QStringLiteral("64"));
  // The record channels come from the record: the all box, then one row off.
  QTest::mouseClick(page->triggerRecord()->allBox(), Qt::LeftButton, {}, QPoint(6, 8));
  TriggerListModel* rows = page->triggerRecord()->model();
  // All rows are on after the click on the all box; clearing row 2 must give 1 for channels 0 and
  // 3 and 0 for channel 2 in byRelRecordChannel.
  ASSERT_TRUE(rows->setData(rows->index(2), Qt::Unchecked, Qt::CheckStateRole));
  screenshot(QStringLiteral("alarm_input_page"));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kAlarmInWrite, 1));
  const tagQX_ALARM_IN w = alarmInOf(received(kAlarmInWrite).front().body);
  EXPECT_EQ(w.iInputId, 1);
  EXPECT_EQ(w.byEnablePreset[1], 1);
  EXPECT_EQ(w.byPresetNo[1], 64);
  EXPECT_EQ(w.byEnableCruise[1], 0);
  EXPECT_EQ(w.byEnablePreset[0], 1) << "channel 0's preset, not shown at the save, stays";
  EXPECT_EQ(w.byPresetNo[0], 7);
  EXPECT_EQ(w.byRelRecordChannel[0], 1);
  EXPECT_EQ(w.byRelRecordChannel[2], 0);
  EXPECT_EQ(w.byRelRecordChannel[3], 1);
}

// A reply has to be checked against the input that was asked for. If the page took the wrong
// record, the next save could send one input's settings under another's number.
TEST_F(AlarmPagesTest, AlarmInputShowsNoRecordOfAnotherInput) {
  startRecorder();
  // The device answers the read of input 2 with the record of input 4.
  tagQX_ALARM_IN other = alarmInOf(alarmInRecord(1));
  // The switch and the name "Gate" differ from what an empty page shows, so a record accepted by
  // mistake would be noticed in the checks below.
  other.byAlarmInHandle = 1;
  std::strcpy(other.sAlarmInName, "Gate");
  Bytes wrong = withAlarmIn(alarmInRecord(1), other);
  // The first byte is the zero-based input number, so 3 stands for input 4 while the record is
  // stored under index 1.
  wrong[0] = 3;
  alarm().setRecordV10(kAlarmInRead, 1, wrong);
  auto* page = showPage<AlarmInViewController>(QStringLiteral("Alarm Input"));
  ASSERT_NE(page, nullptr);
  // Opening the page has already caused reads, so the wait below counts from here and can't be met
  // by an older one.
  const size_t reads = received(kAlarmInRead).size();
  page->inputIdComBox()->setCurrentIndex(1);
  emit page->inputIdComBox()->activated(1);
  ASSERT_TRUE(waitForReceived(kAlarmInRead, reads + 1));
  // The disabled save button is also the normal state during a read. Waiting until the page is
  // idle proves the reply was handled and turned down.
  ASSERT_TRUE(pageIdle(page));
  EXPECT_FALSE(page->saveButton()->isEnabled());
  // The input box has to stay usable, or the user couldn't move on to an input that does answer
  // correctly.
  EXPECT_TRUE(page->inputIdComBox()->isEnabled());
  EXPECT_EQ(page->nameField()->text(), QString());
  EXPECT_FALSE(page->enableBox()->isChecked());
}

// The edit is copied without a save. Of the targets 1, 2 and 7, the first succeeds, the second is
// refused by the device and the third doesn't exist, so the test shows that one failure neither
// stops the other write nor goes unreported.
TEST_F(AlarmPagesTest, AlarmInputCopyToWritesValidInputsAndNamesTheFailedOne) {
  startRecorder();
  auto* page = showPage<AlarmInViewController>(QStringLiteral("Alarm Input"));
  ASSERT_NE(page, nullptr);
  clickIf(page->enableBox(), true);
  // The write status is set under the read message's id together with the record number; index 2
  // now refuses writes with 500 until the status is set back to 0.
  alarm().setWriteStatusV10(kAlarmInRead, 2, 500);
  page->copyToChannnels({1, 2, 7});
  // The refused write is in the log too, so two arrivals are expected although one record changes.
  ASSERT_TRUE(waitForReceived(kAlarmInWrite, 2));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  ASSERT_TRUE(caughtUp());
  const auto writes = received(kAlarmInWrite);
  ASSERT_EQ(writes.size(), 2u) << "input 7 is not on this device";
  // Each write carries its own input number; the device's queue may take them in either order.
  std::set<int32_t> inputs{alarmInOf(writes[0].body).iInputId, alarmInOf(writes[1].body).iInputId};
  EXPECT_EQ(inputs, (std::set<int32_t>{1, 2}));
  EXPECT_EQ(alarmInOf(writes[0].body).byAlarmInHandle, 1);
  // The message counts from 1 and pads to two digits, so index 2 becomes 03.
  EXPECT_EQ(shownMessage(page), QStringLiteral("Copy to inputId:03 failed."));
  EXPECT_EQ(alarmInOf(alarmInRecord(1)).byAlarmInHandle, 1);
  EXPECT_EQ(alarmInOf(alarmInRecord(0)).byAlarmInHandle, 0) << "the shown input is not written by a copy";

  // Through the sheet: type 1 lists the four inputs.
  alarm().setWriteStatusV10(kAlarmInRead, 2, 0);
  QTest::mouseClick(page->copyToButton(), Qt::LeftButton);
  CopyToWindow* sheet = window().copyToWindow();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->count(), 4);
  sheet->triggerCheckBox(3, true);
  screenshot(QStringLiteral("alarm_input_copy_sheet"), sheet);
  QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
  // The log keeps growing through the test. Two writes came from the first copy, so this one is
  // the third and sits at index 2.
  ASSERT_TRUE(waitForReceived(kAlarmInWrite, 3));
  EXPECT_EQ(alarmInOf(received(kAlarmInWrite)[2].body).iInputId, 3);
}

TEST_F(AlarmPagesTest, AlarmOutputRoundTrip) {
  startRecorder();
  PageRoundTrip trip;
  trip.title = QStringLiteral("Alarm Output");
  trip.readId = kAlarmOutRead;
  trip.writeId = kAlarmOutWrite;
  trip.deviceRecord = [this] { return alarmOutRecord(0); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<AlarmOutViewController*>(p);
    EXPECT_EQ(page->outputIdComBox()->currentText(), QStringLiteral("Output1"));
    // The list index is the delay value itself: 0 is shown here, 3 is chosen and written as 3, and
    // 5 set on the device selects index 5.
    EXPECT_EQ(page->delayComBox()->currentIndex(), 0);
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    QComboBox* delay = static_cast<AlarmOutViewController*>(p)->delayComBox();
    delay->setCurrentIndex(3);
    // The page listens for the user's choice, which setCurrentIndex doesn't signal, so the signal
    // is sent by hand.
    emit delay->activated(3);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    tagQX_ALARM_OUT_CFG b = alarmOutOf(before);
    const tagQX_ALARM_OUT_CFG w = alarmOutOf(written);
    EXPECT_EQ(w.iAlarmOutDelay, 3);
    b.iAlarmOutDelay = 3;
    EXPECT_EQ(std::memcmp(&b, &w, sizeof b), 0);
    EXPECT_EQ(differingBytes(before, written).size(), 1u);
  };
  trip.changeOnDevice = [this] {
    tagQX_ALARM_OUT_CFG r = alarmOutOf(alarmOutRecord(0));
    r.iAlarmOutDelay = 5;
    alarm().setRecordV10(kAlarmOutRead, 0, withAlarmOut(alarmOutRecord(0), 0, r));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(static_cast<AlarmOutViewController*>(p)->delayComBox()->currentIndex(), 5);
  };
  runPageRoundTrip(trip);
}

// Active hours have three spellings here: this device stores 1, the page works with 4 and a write
// sends 7. The page must not take these for an edit, and a delay it can't show must survive a save
// of something else.
TEST_F(AlarmPagesTest, AlarmOutputKeepsTheDevicesActiveValueAndDelayUntilEdited) {
  qxsim::SimLoginDevice login = recorderLogin();
  // The second output is needed as a valid target for the copy at the end.
  login.alarmOutputs = 2;
  startRecorder(login);
  tagQX_ALARM_OUT_CFG r = alarmOutOf(alarmOutRecord(0));
  for (auto& day : r.iTimeTable)
    for (int32_t& h : day) h = 1;
  r.iAlarmOutDelay = 10;
  alarm().setRecordV10(kAlarmOutRead, 0, withAlarmOut(alarmOutRecord(0), 0, r));
  auto* page = showPage<AlarmOutViewController>(QStringLiteral("Alarm Output"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->delayComBox()->currentIndex(), -1) << "a delay above 6 selects nothing";
  // The working copy already holds 4 where the device has 1, so comparing the two directly would
  // report a change in every hour.
  EXPECT_EQ(page->alarmOutTmp().iTimeTable[3][3], 4);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kAlarmOutWrite).empty()) << "1 and 7 both mark an active hour";

  // An edited hour goes out with 7 in the active hours and the device's delay.
  QTest::mouseClick(page->schedule()->noneButton(), Qt::LeftButton);
  TimeGridView* grid = page->schedule()->grid();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0, 0).center());
  screenshot(QStringLiteral("alarm_output_page"));
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kAlarmOutWrite, 1));
  const tagQX_ALARM_OUT_CFG w = alarmOutOf(received(kAlarmOutWrite).front().body);
  EXPECT_EQ(w.iTimeTable[0][0], 0);
  // This hour wasn't touched, yet it goes out as 7 and not as the device's 1, because a write
  // spells all active hours the same way.
  EXPECT_EQ(w.iTimeTable[0][1], 7);
  // The delay box has no selection, index -1, so the written 10 can only come from the record that
  // was read.
  EXPECT_EQ(w.iAlarmOutDelay, 10);

  // Copy to outputs 0 and 5 of a device with 2 outputs writes output 0 only... and 1 here.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  // With two outputs the valid indexes are 0 and 1, so 1 is written and 5 is skipped. The expected
  // total of 2 includes the earlier save.
  page->copyToChannnels({1, 5});
  ASSERT_TRUE(waitForReceived(kAlarmOutWrite, 2));
  ASSERT_TRUE(caughtUp());
  ASSERT_EQ(received(kAlarmOutWrite).size(), 2u);
  EXPECT_EQ(alarmOutOf(received(kAlarmOutWrite)[1].body).iOutputId, 1);
}

TEST_F(AlarmPagesTest, ExceptionRoundTrip) {
  startRecorder();
  PageRoundTrip trip;
  trip.title = QStringLiteral("Exception");
  trip.readId = kHddFullRead;
  trip.writeId = kHddFullWrite;
  trip.deviceRecord = [this] { return hddFullRecord(); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<AbnormalViewController*>(p);
    EXPECT_EQ(page->abnormalType()->currentIndex(), 0);
    EXPECT_FALSE(page->showDetail()->isChecked());
    EXPECT_TRUE(page->sendEmail()->isEnabled());
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    clickIf(static_cast<AbnormalViewController*>(p)->showDetail(), true);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    tagQX_EXCEPTION_CFG b = exceptionOf(before);
    const tagQX_EXCEPTION_CFG w = exceptionOf(written);
    // The detail box is stored as bit 0x80 of iType. The expected value is built with an OR so
    // that the other action bits in the field must come through unchanged.
    EXPECT_EQ(w.alarmOut.iType & 0x80, 0x80);
    b.alarmOut.iType |= 0x80;
    EXPECT_EQ(std::memcmp(&b, &w, sizeof b), 0);
    EXPECT_LE(differingBytes(before, written).size(), 4u);
  };
  trip.changeOnDevice = [this] {
    tagQX_EXCEPTION_CFG r = exceptionOf(hddFullRecord());
    // With 0x10 alone the audio bit is set and 0x80 is gone, so one box turns on and the other
    // turns off after the new read.
    r.alarmOut.iType = 0x10;
    alarm().setRecordV10(kHddFullRead, 0, withException(hddFullRecord(), r));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<AbnormalViewController*>(p);
    EXPECT_TRUE(page->audio()->isChecked());
    EXPECT_FALSE(page->showDetail()->isChecked());
  };
  runPageRoundTrip(trip);
}

// For the disk type shown first, the mail box can be changed, as the round trip checks. With type
// index 2 chosen it must still show the device's value but refuse a change.
TEST_F(AlarmPagesTest, ExceptionNetworkEventsLockTheMailBox) {
  startRecorder();
  tagQX_EXCEPTION_CFG r{};
  // On this page 0x02 is the mail bit; it is set so that the locked box can be seen to be ticked
  // from the record and not just left empty.
  r.alarmOut.iType = 0x02;
  alarm().setRecordV10(100, 0, withException(alarmRecord(100, 0, 144), r));
  auto* page = showPage<AbnormalViewController>(QStringLiteral("Exception"));
  ASSERT_NE(page, nullptr);
  page->abnormalType()->setCurrentIndex(2);
  emit page->abnormalType()->activated(2);
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  EXPECT_TRUE(page->sendEmail()->isChecked());
  EXPECT_FALSE(page->sendEmail()->isEnabled());
  screenshot(QStringLiteral("exception_page"));
}

}  // namespace
}  // namespace configtest
