// The record schedule page: its cleaning and click cycle as tables, and on
// a simulated device through the window: the page round trip, painting a
// rectangle, a save that failed sent again, copy to channels, a channel
// switch during a slow read, cameras and the switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "ChannelSelectTableCellView.h"
#include "ConfigPageFixture.h"
#include "CopyToWindow.h"
#include "RecordPlanViewController.h"
#include "simulator/EncodingDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using configtest::Bytes;
using configtest::ConfigPageFixture;
using windowtest::pumpUntil;

// The RecordPlanRules tests call the controller's static functions with no window or device; the
// fixture tests drive the page with mouse events and compare the raw bytes the device holds and
// receives. A fixture test usually prepares the device's record, opens the window, calls showPlan,
// paints and saves, then waits for the write to arrive. The record must be in place before
// showPlan, because the page shows what that read brought. Cells hold 0 for normal, 1 for motion,
// 4 for alarm and 5 for alarm or motion, while "no recording" is whatever value the record itself
// names as invalid.
constexpr uint32_t kRead = qxsim::EncodingIds::kScheduleReadV10;
constexpr uint32_t kWrite = qxsim::EncodingIds::kScheduleWriteV10;
constexpr int32_t kDeviceInvalid = 65535;  // what the simulated device marks "no recording" with
const QString kTitle = QStringLiteral("Record Schedule");

// The device's record: the hour's type at 16 + 192 x day + 8 x hour.
size_t cellOffset(int day, int hour) { return size_t(16 + 192 * day + 8 * hour); }
// Copies the four bytes out rather than casting the pointer, so neither alignment nor aliasing
// matters. The record must reach past the cell: day 6, hour 23 starts at 16 + 1152 + 184 = 1352.
int32_t cellOf(const Bytes& record, int day, int hour) {
  int32_t v;
  std::memcpy(&v, record.data() + cellOffset(day, hour), 4);
  return v;
}
void setCell(Bytes& record, int day, int hour, int32_t value) {
  std::memcpy(record.data() + cellOffset(day, hour), &value, 4);
}
// The switch is the 32-bit word at byte 4. On and off differ only in its lowest byte, so on a
// little-endian host a flipped switch shows up as a difference at byte 4 alone.
void setEnable(Bytes& record, bool on) {
  const uint32_t v = on ? 1 : 0;
  std::memcpy(record.data() + 4, &v, 4);
}

// Cells that are not listed stay 0, which is the normal type and not "no recording".
tagQX_RECORD_SCHEDULE_CFG recordWith(int32_t invalid, std::initializer_list<std::tuple<int, int, int32_t>> cells) {
  tagQX_RECORD_SCHEDULE_CFG r{};
  r.iInvalid = invalid;
  for (auto [d, h, v] : cells) r.iTimeTable[d][h] = v;
  return r;
}

TEST(RecordPlanRules, CleaningKeepsOnlyThePalettesTypes) {
  struct Case {
    const char* name;
    int32_t in;
    bool alarms;
    int32_t out;
  } cases[] = {
      {"normal", 0, true, 0},          {"motion", 1, false, 1},       {"alarm", 4, true, 4},
      {"alarm or motion", 5, true, 5}, {"alarm, no inputs", 4, false, -7}, {"alarm or motion, no inputs", 5, false, -7},
      {"2 is no type", 2, true, -7},   {"3 is no type", 3, true, -7}, {"invalid stays", -7, true, -7},
      {"anything else", 99, true, -7},
  };
  for (const Case& c : cases) {
    // The invalid value is -7 here, so a cell that becomes -7 proves that cleaning takes the value
    // from the record and not from a constant. Cell [0][0] is left at 0 to show that its
    // neighbours are not wiped along with it.
    tagQX_RECORD_SCHEDULE_CFG r = recordWith(-7, {{3, 11, c.in}});
    RecordPlanViewController::cleanRecordSchedule(&r, c.alarms);
    EXPECT_EQ(r.iTimeTable[3][11], c.out) << c.name;
    EXPECT_EQ(r.iTimeTable[0][0], 0) << c.name;
  }
}

TEST(RecordPlanRules, TheClickCycleSkipsHiddenButtons) {
  // Matches none of the types 0, 1, 4 and 5, so reaching it can't be mistaken for a step to a real
  // type.
  constexpr int32_t inv = -1001;
  const std::array<bool, 4> all{true, true, true, true};      // 1, 0, 5, 4 shown
  const std::array<bool, 4> noAlarms{true, true, false, false};
  const std::array<bool, 4> camera{true, false, false, false};
  const std::array<bool, 4> none{false, false, false, false};
  struct Case {
    const char* name;
    std::array<bool, 4> shown;
    std::vector<int64_t> cycle;  // from invalid, until invalid again
  } cases[] = {
      {"every button", all, {1, 0, 5, 4, inv}},
      {"no alarm inputs", noAlarms, {1, 0, inv}},
      {"camera without alarm inputs", camera, {1, inv}},
      {"nothing shown", none, {inv}},
  };
  for (const Case& c : cases) {
    int64_t v = inv;
    std::vector<int64_t> got;
    // Each result is fed back in as the next input, for exactly as many steps as the expected
    // cycle has. With noAlarms: invalid gives 1, 1 gives 0, and 0 skips the hidden 5 and 4 and
    // gives invalid.
    for (size_t i = 0; i < c.cycle.size(); ++i) {
      v = RecordPlanViewController::nextRecordType(v, inv, c.shown);
      got.push_back(v);
    }
    EXPECT_EQ(got, c.cycle) << c.name;
  }
  // Values outside the visible cycle fall to invalid instead of joining it midway: 3 is no type at
  // all, and 5 is a type whose button is hidden here.
  EXPECT_EQ(RecordPlanViewController::nextRecordType(3, inv, all), inv);
  EXPECT_EQ(RecordPlanViewController::nextRecordType(5, inv, noAlarms), inv);
}

TEST(RecordPlanRules, ColoursAndInvalidFirst) {
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(0, -1), QColor(60, 191, 252));
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(1, -1), QColor(163, 201, 74));
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(4, -1), QColor(244, 104, 66));
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(5, -1), QColor(Qt::yellow));
  // An unknown type gets the same white as an empty hour.
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(2, -1), QColor(Qt::white));
  // A device whose invalid value is 0 draws its empty hours white.
  EXPECT_EQ(RecordPlanViewController::colorForRecordType(0, 0), QColor(Qt::white));
}

void sendDragMove(QWidget* w, QPoint at) {
  // A move changes no button, hence NoButton, but the left button must be in the held set or the
  // widget would see a hover instead of a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  // sendEvent delivers at once, so the move is handled before the next step of the gesture.
  QApplication::sendEvent(w, &move);
}

class RecordPlanTest : public ConfigPageFixture {
 protected:
  RecordPlanViewController* plan() { return page<RecordPlanViewController>(kTitle); }
  Bytes deviceRecord(uint32_t channel = 0) { return channelSide().recordV10(kRead, channel); }
  // The device's schedule: every hour normal but Saturday's first six.
  void setPlainSchedule(uint32_t channel) {
    // Starts from the record the device already holds, so the switch, the invalid value and the
    // other bytes outside the table keep their values.
    Bytes r = deviceRecord(channel);
    for (int d = 0; d < 7; ++d) {
      for (int h = 0; h < 24; ++h) setCell(r, d, h, d == 6 && h < 6 ? kDeviceInvalid : 0);
    }
    channelSide().setRecordV10(kRead, channel, r);
  }
  // The tests take an enabled Save button as the sign that the page has finished its read or
  // write.
  bool pageReady() { return plan()->saveButton()->isEnabled(); }
  void showPlan() {
    // Counted before the click, so that a read from an earlier visit can't satisfy the wait. A
    // failed ASSERT in this helper leaves only the helper, and the calling test goes on.
    const size_t reads = received(kRead).size();
    ASSERT_TRUE(clickPage(kTitle));
    ASSERT_TRUE(waitForReceived(kRead, reads + 1));
    ASSERT_TRUE(pumpUntil([&] { return pageReady(); }));
  }
  // Choosing the type comes first, because the drag paints with the type button last clicked. The
  // corners are inclusive, and the pointer passes through a middle cell on its way: from (1, 8) to
  // (3, 17) that is day 2, hour 12. For a single cell both moves land on the same centre, and the
  // release one pixel off still makes it a drag.
  void paint(TimeGridButton* type, int d0, int h0, int d1, int h1) {
    type->click();
    TimeGridView* grid = plan()->scheduleView();
    QTest::mousePress(grid, Qt::LeftButton, {}, grid->cellRect(d0, h0).center());
    sendDragMove(grid, grid->cellRect((d0 + d1) / 2, (h0 + h1) / 2).center());
    sendDragMove(grid, grid->cellRect(d1, h1).center());
    // A release off the press point: a drag, never a click's step.
    QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->cellRect(d1, h1).center() + QPoint(1, 1));
  }
  void save() { QTest::mouseClick(plan()->saveButton(), Qt::LeftButton); }
  void chooseChannel(int index) {
    QComboBox* box = plan()->channelComBox();
    // Qt does not send activated for an index set from code, so the signal a user's choice would
    // cause is emitted by hand after the index has changed.
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
};

TEST_F(RecordPlanTest, PassesThePageRoundTrip) {
  startDevice();
  openWindow();
  configtest::PageRoundTrip trip;
  trip.title = kTitle;
  trip.readId = kRead;
  trip.writeId = kWrite;
  // Called afresh whenever the record is needed, because the trip changes what the device holds.
  trip.deviceRecord = [this] { return deviceRecord(); };
  trip.checkShown = [this](RemoteConfigItemViewController*) {
    const Bytes r = deviceRecord();
    EXPECT_EQ(plan()->recordSchedule().iInvalid, kDeviceInvalid);
    EXPECT_TRUE(plan()->useRecordPlan()->isChecked());
    for (int d = 0; d < 7; ++d) {
      for (int h = 0; h < 24; ++h) ASSERT_EQ(plan()->timeTableCfg().iTimeTable[d][h], cellOf(r, d, h)) << d << " " << h;
    }
  };
  // Sunday 00:00 becomes motion (the device holds normal there).
  trip.editOneField = [this](RemoteConfigItemViewController*) { paint(plan()->mdButton(), 0, 0, 0, 0); };
  // Going from normal (0) to motion (1) changes only the low byte of the cell, so exactly one byte
  // may differ, at offset 16. Any other difference would mean the page altered a part of the
  // record that the user did not touch.
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{cellOffset(0, 0)}));
    EXPECT_EQ(cellOf(written, 0, 0), 1);
  };
  trip.changeOnDevice = [this] {
    // Two cells change: the painted one goes back to normal and [2][3] becomes alarm or motion.
    // Checking both shows that the page took the whole new record and kept nothing of its own
    // edit.
    Bytes r = deviceRecord();
    setCell(r, 0, 0, 0);
    setCell(r, 2, 3, 5);
    channelSide().setRecordV10(kRead, 0, r);
  };
  trip.checkChanged = [this](RemoteConfigItemViewController*) {
    EXPECT_EQ(plan()->timeTableCfg().iTimeTable[2][3], 5);
    EXPECT_EQ(plan()->timeTableCfg().iTimeTable[0][0], 0);
  };
  runPageRoundTrip(trip);
}

TEST_F(RecordPlanTest, PaintingMondayToWednesdayWritesThoseCellsAndAFailedSaveIsSentAgain) {
  startDevice();
  setPlainSchedule(0);
  openWindow();
  showPlan();
  const Bytes before = deviceRecord();

  // Set up before the save, since it applies to the next write the device gets.
  answerNextWithError(kWrite);
  paint(plan()->mdButton(), 1, 8, 3, 17);
  // Shown as painted: motion green inside, normal blue outside.
  const QImage shot = plan()->scheduleView()->grab().toImage();
  TimeGridView* grid = plan()->scheduleView();
  for (int d = 0; d < 7; ++d) {
    for (int h = 0; h < 24; ++h) {
      const bool in = d >= 1 && d <= 3 && h >= 8 && h <= 17;
      // Three colours are expected: green in the painted block, white for Saturday's first six
      // hours, which hold the invalid value, and blue elsewhere.
      const QColor want = in ? QColor(163, 201, 74) : d == 6 && h < 6 ? QColor(Qt::white) : QColor(60, 191, 252);
      ASSERT_EQ(shot.pixelColor(grid->cellRect(d, h).center()), want) << d << " " << h;
    }
  }
  screenshot("record_schedule_painted");
  save();
  ASSERT_TRUE(waitForReceived(kWrite, 1));
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(plan()) == "Save failed."; }));
  ASSERT_TRUE(pumpUntil([&] { return pageReady(); }));

  // The same edit goes out again: the page still holds the device's record.
  save();
  ASSERT_TRUE(waitForReceived(kWrite, 2));
  ASSERT_TRUE(pumpUntil([&] { return pageReady(); }));
  ASSERT_TRUE(pageIdle(plan()));
  EXPECT_EQ(shownMessage(plan()), QString());
  const auto writes = received(kWrite);
  ASSERT_EQ(writes.size(), 2u);
  // Equal bodies mean that the refused save neither dropped the edit nor changed anything else in
  // the record.
  EXPECT_EQ(writes[0].body, writes[1].body);
  // One offset per painted cell, as only the low byte changes from 0 to 1: 3 days of 10 hours give
  // 30 offsets, the first at 16 + 192 + 64 = 272. They are listed in ascending order, and the
  // comparison depends on that order.
  std::vector<size_t> expected;
  for (int d = 1; d <= 3; ++d) {
    for (int h = 8; h <= 17; ++h) expected.push_back(cellOffset(d, h));
  }
  EXPECT_EQ(configtest::differingBytes(before, writes[1].body), expected);
  EXPECT_EQ(expected.size(), 30u);
  EXPECT_EQ(deviceRecord(), writes[1].body);

  // Now saved: a further Save sends nothing.
  save();
  // A write that should not happen gives nothing to wait for, so the count is read only after
  // caughtUp.
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(received(kWrite).size(), 2u);
}

TEST_F(RecordPlanTest, CopyToEveryChannelWritesEachAndNamesTheRefusedOne) {
  startDevice();
  openWindow();
  showPlan();
  paint(plan()->mdButton(), 4, 0, 4, 3);
  ASSERT_TRUE(plan()->copyToButton()->isVisible());

  // Cancel sends nothing.
  QTest::mouseClick(plan()->copyToButton(), Qt::LeftButton);
  CopyToWindow* sheet = window().copyToWindow();
  ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  // Ticked and then cancelled on purpose: when the sheet opens again below, this row must be
  // clear.
  sheet->rowView(1)->checkButton()->click();
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return !sheet->isVisible(); }));
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kWrite).empty());

  // All four, the third refused.
  QTest::mouseClick(plan()->copyToButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
  EXPECT_FALSE(sheet->rowView(1)->checkButton()->isChecked());
  sheet->allButton()->click();
  screenshot("record_schedule_copy_to", sheet);
  screenshot("record_schedule_copy_to_window");
  // The device refuses channel 3's write (the writes may cross on the way).
  sim().on(1, kWrite, [](qxsim::SimConnection& c, const qxsim::SimMessage& m) {
    uint32_t channel = 0;
    // A body too short to name a channel leaves channel at 0 and is answered with success.
    if (m.body.size() >= 4) std::memcpy(&channel, m.body.data(), 4);
    // Channels count from 0 in the message and from 1 on screen, so refusing 2 gives the text
    // "channel:03" below.
    c.reply(m, channel == 2 ? 500 : 200);
  });
  QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kWrite, 4));
  // Both conditions are needed before the message is read, as it can only name the refused channel
  // once the copy as a whole has ended.
  ASSERT_TRUE(pumpUntil([&] { return pageReady() && !plan()->isSaving(); }, 10s));
  EXPECT_EQ(shownMessage(plan()), "Copy to channel:03 failed.");
  const auto writes = received(kWrite);
  ASSERT_EQ(writes.size(), 4u);
  // A set, so that the order in which the writes arrive doesn't matter; with four writes, four
  // different members also rule out a channel written twice.
  std::set<uint32_t> channels;
  for (const auto& w : writes) {
    uint32_t named;
    std::memcpy(&named, w.body.data(), 4);
    channels.insert(named);
    // Hour 2 lies within the painted hours 0 to 3 of day 4, so a 1 here shows that the copy
    // carries the unsaved edit, including to the refused channel.
    EXPECT_EQ(cellOf(w.body, 4, 2), 1) << named;
  }
  EXPECT_EQ(channels, (std::set<uint32_t>{0, 1, 2, 3}));
  // The page's own record is not the copy: its save still sends the edit.
  EXPECT_EQ(plan()->recordSchedule().iTimeTable[4][2], 0);
}

TEST_F(RecordPlanTest, AChannelSwitchDuringASlowReadNeverShowsTheOtherChannel) {
  startDevice();
  setPlainSchedule(1);
  Bytes second = deviceRecord(1);
  // Makes day 2 all motion on channel 1, which serves as that channel's mark: the checks below
  // tell the channels apart by [2][0].
  for (int h = 0; h < 24; ++h) setCell(second, 2, h, 1);
  channelSide().setRecordV10(kRead, 1, second);
  openWindow();
  showPlan();
  // Channel 0's answers are held from now on until the test lets them go;
  // the camera answers in order, so channel 1's read waits behind.
  std::atomic<int> lateReads{0};
  // The handler waits on the gate while the test keeps pumping events, so the two run on different
  // threads and share gateOpen under this mutex.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  auto openGate = [&] {
    {
      std::lock_guard<std::mutex> l(gateMutex);
      gateOpen = true;
    }
    gateChanged.notify_all();
  };
  sim().on(1, kRead, [&, this](qxsim::SimConnection& c, const qxsim::SimMessage& m) {
    uint32_t channel = 0;
    // A read request carries its channel in the second word, whereas a write carries it in the
    // first.
    if (m.body.size() >= 8) std::memcpy(&channel, m.body.data() + 4, 4);
    if (channel == 0) {
      ++lateReads;
      std::unique_lock<std::mutex> l(gateMutex);
      // Limited to ten seconds, so a gate that never opens delays the handler but can't hang the
      // run.
      gateChanged.wait_for(l, 10s, [&] { return gateOpen; });
    }
    c.reply(m, 200, channelSide().answerV10(kRead, channel));
  });
  // A failed ASSERT returns from the test early, and the handler would then sit out its wait. The
  // destructor opens the gate on every way out; being declared after the mutex, the condition and
  // the flag, the object is destroyed before them.
  struct OpenAtExit {
    std::function<void()> open;
    ~OpenAtExit() { open(); }
  } openAtExit{openGate};
  chooseChannel(1);
  ASSERT_TRUE(pumpUntil([&] { return pageReady(); }));
  chooseChannel(0);
  // Channel 0's read must have reached the handler before the selector moves on, or there would be
  // no late answer to test.
  ASSERT_TRUE(pumpUntil([&] { return lateReads.load() == 1; }));
  chooseChannel(1);
  openGate();
  const auto channelZero = deviceRecord(0);
  bool sawZero = false;
  ASSERT_TRUE(pumpUntil(
      [&] {
        // True only if the page is ready for use while it shows channel 0's hour and lacks channel
        // 1's mark. It is checked on every poll, because a wrong table could be visible only
        // briefly before the right one replaces it.
        if (pageReady() && plan()->timeTableCfg().iTimeTable[1][8] == cellOf(channelZero, 1, 8) &&
            plan()->timeTableCfg().iTimeTable[2][0] != 1) {
          sawZero = true;
        }
        return pageReady() && plan()->timeTableCfg().iTimeTable[2][0] == 1;
      },
      5s));
  // Channel 0's late answer came before channel 1's, on the same connection.
  EXPECT_FALSE(sawZero);
  EXPECT_EQ(plan()->currentIndex(), 1);
  for (int h = 0; h < 24; ++h) EXPECT_EQ(plan()->timeTableCfg().iTimeTable[2][h], 1);
  EXPECT_EQ(plan()->timeTableCfg().iTimeTable[1][8], 0);
}

// The selector stays usable while a save runs; the channel chosen then is
// read when the save has ended, never shown with the saved channel's record.
TEST_F(RecordPlanTest, AChannelChosenDuringASaveIsReadWhenTheSaveEnds) {
  startDevice();
  setPlainSchedule(1);
  openWindow();
  showPlan();
  // The next write gets no answer, which keeps the save running until it times out and leaves time
  // to choose another channel.
  silenceNext(kWrite);
  paint(plan()->mdButton(), 0, 0, 0, 5);
  save();
  ASSERT_TRUE(waitForReceived(kWrite, 1));
  EXPECT_TRUE(plan()->isSaving());
  // Taken before the choice, so the two reads can be told apart: reads + 1 arrives while the save
  // is still pending, and reads + 2 after it has failed.
  const size_t reads = received(kRead).size();
  chooseChannel(1);
  ASSERT_TRUE(waitForReceived(kRead, reads + 1));
  // The silent device times out; the page then reads channel 2 again.
  ASSERT_TRUE(pumpUntil([&] { return shownMessage(plan()) == "Save failed."; }, 10s));
  ASSERT_TRUE(waitForReceived(kRead, reads + 2, 10s));
  ASSERT_TRUE(pumpUntil([&] { return pageReady() && plan()->timeTableCfg().iTimeTable[1][8] == 0; }));
  EXPECT_EQ(plan()->currentIndex(), 1);
  // Hour [0][0] was painted as motion on channel 0, so a 0 here shows that the edit did not move
  // over to the channel chosen since.
  EXPECT_EQ(plan()->timeTableCfg().iTimeTable[0][0], 0);
  // Saving now writes channel 2's own record: unchanged, nothing goes out.
  save();
  ASSERT_TRUE(caughtUp());
  // The one write is the unanswered save from before.
  EXPECT_EQ(received(kWrite).size(), 1u);
}

TEST_F(RecordPlanTest, ClosingTheWindowTakesTheSelectorBackToTheFirstChannel) {
  startDevice();
  openWindow();
  showPlan();
  chooseChannel(2);
  ASSERT_TRUE(pumpUntil([&] { return pageReady(); }));
  window().close();
  windowtest::pumpEvents();
  EXPECT_EQ(plan()->currentIndex(), 0);
  openWindow();
  const size_t reads = received(kRead).size();
  showPlan();
  const auto last = received(kRead);
  ASSERT_GT(last.size(), reads);
  // A start value that is no channel of the device, so the 0 expected below has to come from the
  // request.
  uint32_t channel = 99;
  std::memcpy(&channel, last.back().body.data() + 4, 4);
  EXPECT_EQ(channel, 0u);
}

TEST_F(RecordPlanTest, ACameraWithoutInputsShowsOnlyItsTypesAndCleansTheRest) {
  startDevice(configtest::cameraLogin());
  openWindow();
  showPlan();
  EXPECT_TRUE(plan()->normalButton()->isHidden());
  EXPECT_TRUE(plan()->alarmButton()->isHidden());
  EXPECT_TRUE(plan()->alarmOrMdButton()->isHidden());
  EXPECT_TRUE(plan()->channelComBox()->isHidden());
  EXPECT_TRUE(plan()->channelTextField()->isHidden());
  EXPECT_TRUE(plan()->copyToButton()->isHidden());
  EXPECT_FALSE(plan()->mdButton()->isHidden());
  // The device's Friday evening is "alarm or motion": no inputs, no recording.
  EXPECT_EQ(cellOf(deviceRecord(), 5, 21), 5);
  // Cleaning works on the page's table only: the device still holds 5 in this cell, as the line
  // above checks, while the page shows the record's invalid value.
  EXPECT_EQ(plan()->timeTableCfg().iTimeTable[5][21], kDeviceInvalid);
  screenshot("record_schedule_camera");

  // A click steps invalid -> motion -> invalid.
  TimeGridView* grid = plan()->scheduleView();
  const QPoint cell = grid->cellRect(6, 2).center();
  // Press and release fall on the same point, which the grid takes as a click and not a drag. Each
  // click moves the cell one step, and with motion the only button shown, two clicks bring it back
  // to invalid.
  QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
  EXPECT_EQ(plan()->timeTableCfg().iTimeTable[6][2], 1);
  QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
  EXPECT_EQ(plan()->timeTableCfg().iTimeTable[6][2], kDeviceInvalid);
}

TEST_F(RecordPlanTest, WithTheSwitchOffOnlyTheSwitchAndSaveWork) {
  startDevice();
  Bytes r = deviceRecord(0);
  setEnable(r, false);
  channelSide().setRecordV10(kRead, 0, r);
  openWindow();
  showPlan();
  EXPECT_FALSE(plan()->useRecordPlan()->isChecked());
  EXPECT_TRUE(plan()->useRecordPlan()->isEnabled());
  EXPECT_TRUE(plan()->saveButton()->isEnabled());
  EXPECT_FALSE(plan()->mdButton()->isEnabled());
  EXPECT_FALSE(plan()->copyToButton()->isEnabled());
  // Held by value, so the comparison after the attempted drag is against the table as it was
  // before.
  const TimeGridTimeTable shown = plan()->timeTableCfg();
  paint(plan()->mdButton(), 0, 0, 2, 2);
  EXPECT_EQ(std::memcmp(&shown, &plan()->timeTableCfg(), sizeof shown), 0);

  // Switching on enables the page; saving the switch writes only its word.
  plan()->useRecordPlan()->click();
  EXPECT_TRUE(plan()->mdButton()->isEnabled());
  save();
  ASSERT_TRUE(waitForReceived(kWrite, 1));
  // The expected record is the one set on the device with the switch off. Only byte 4 differs,
  // which also shows that the drag made while the page was off left nothing behind to be saved.
  EXPECT_EQ(configtest::differingBytes(r, received(kWrite).front().body), (std::vector<size_t>{4}));
}

}  // namespace
