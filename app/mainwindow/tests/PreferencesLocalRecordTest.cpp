// The "Local Record" page in the shown preferences window: what it shows
// with nothing stored, the five choice tables both ways (no selection
// included), the week grid's cycle and paint buttons, painting while off,
// the 168 cells round trip, exactly its keys written, and the record
// schedule started or stopped when the window closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QFileInfo>
#include <QTest>
#include <cstring>

#include "LocalRecordViewController.h"
#include "DeviceWindowsTestSupport.h"
#include "PreferencesTestSupport.h"
#include "Settings.h"
#include "TimeGridView.h"

namespace {

// Each test gets a rig of its own and with it a newly built window. The window is exposed before
// the test body runs, because the synthetic clicks and the cell rectangles need a page that is
// laid out. page is borrowed: rig owns the window, and the pointer is good only as long as that
// window lives.
class PreferencesLocalRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = rig.window->localRecordViewController();
    rig.window->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
  }

  TimeGridView* grid() const { return page->scheduleView(); }
  QPoint centre(int day, int hour) const { return grid()->cellRect(day, hour).center(); }
  void clickCell(int day, int hour) {
    QTest::mouseClick(grid(), Qt::LeftButton, Qt::NoModifier, centre(day, hour));
  }
  // Sends one press, one move straight to the end point and one release. The cells in between get
  // no event of their own, so the grid has to fill them in from the two ends. The move carries the
  // left button as held and none as newly pressed, which is how Qt reports a drag.
  void dragCells(QPoint from, QPoint to) {
    QTest::mousePress(grid(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grid()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid(), &move);
    QTest::mouseRelease(grid(), Qt::LeftButton, Qt::NoModifier, to);
  }
  // grab() paints at once, from the table the grid holds now.
  QColor shownAt(int day, int hour) const { return grid()->grab().toImage().pixelColor(centre(day, hour)); }
  // On the box itself: the check box is as wide as the page.
  void clickEnable() {
    QTest::mouseClick(page->enableButton(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, page->enableButton()->height() / 2));
  }
  void enable() {
    // A click toggles the box, so clicking one that is already on would switch recording off.
    if (!page->enableButton()->isChecked()) clickEnable();
  }

  PreferencesRig rig;
  LocalRecordViewController* page = nullptr;
};

}  // namespace

TEST_F(PreferencesLocalRecordTest, NothingStoredShowsTheDefaultsWithTheScheduleOff) {
  EXPECT_FALSE(page->enableButton()->isChecked());
  EXPECT_EQ(page->fileDurationBox()->currentText(), "5 min");
  EXPECT_EQ(page->folderSizeBox()->currentText(), "50 GB");
  EXPECT_EQ(page->spaceWarningBox()->currentText(), "10 GB");
  EXPECT_EQ(page->streamTypeBox()->currentText(), "Sub Stream");
  EXPECT_EQ(page->postRecordTimeBox()->currentText(), "5 s");
  // The controls that edit the settings follow the enable box, which is why tests that edit with
  // the mouse call enable() first.
  for (QWidget* w : std::initializer_list<QWidget*>{page->fileDurationBox(), page->folderSizeBox(), grid(),
                                                    page->mdButton(), page->recordPathField()}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_TRUE(page->noneButton()->isChecked());
  EXPECT_FALSE(page->mdButton()->isChecked());
  EXPECT_EQ(page->normalButton()->color(), QColor(60, 191, 252));
  EXPECT_EQ(page->mdButton()->color(), QColor(163, 201, 74));
  EXPECT_EQ(page->noneButton()->color(), QColor(Qt::white));
  // A cell holds -1 for none, 0 for scheduled and 1 for motion; the colours of the three paint
  // buttons above are the ones the grid uses for these values.
  for (int d = 0; d < 7; ++d) {
    for (int h = 0; h < 24; ++h) ASSERT_EQ(page->recordSchedule().iTimeTable[d][h], -1);
  }
  EXPECT_EQ(shownAt(3, 12), QColor(Qt::white));
  // The default record folder lies in Downloads, which is not under this HOME.
  EXPECT_EQ(page->recordPathField()->text(), rig.settings.recordPath());
}

TEST_F(PreferencesLocalRecordTest, ChoiceTablesBothWays) {
  // The two directions are listed apart because they are not inverses. A stored value outside the
  // table still selects some entry, and a box without a selection still stores some value, and the
  // two fallbacks can differ: a stored folderSize of 7 shows index 0, which is 10, while no
  // selection stores 50.
  struct Row {
    const char* name;
    QComboBox* box;
    const char* key;
    std::vector<std::pair<int64_t, int>> shown;   // stored -> index
    std::vector<std::pair<int, int64_t>> stored;  // index -> stored
  };
  // For fileDuration the index is the value less one, so 10 is shown at index 9, and 0, 11 and -3
  // all fall back to index 4, which stands for 5. streamType has no such rule: 0, 4 and 1 are
  // shown at indexes 2, 1 and 0.
  std::vector<Row> rows = {
      {"fileDuration", page->fileDurationBox(), "fileDuration",
       {{1, 0}, {10, 9}, {0, 4}, {11, 4}, {-3, 4}},
       {{0, 1}, {9, 10}, {-1, 5}}},
      {"folderSize", page->folderSizeBox(), "folderSize",
       {{10, 0}, {20, 1}, {50, 2}, {100, 3}, {150, 4}, {7, 0}},
       {{0, 10}, {1, 20}, {2, 50}, {3, 100}, {4, 150}, {-1, 50}}},
      {"spaceWarning", page->spaceWarningBox(), "spaceWarning",
       {{10, 0}, {20, 1}, {50, 2}, {100, 3}, {5, 2}},
       {{0, 10}, {1, 20}, {2, 50}, {3, 100}, {-1, 10}}},
      {"streamType", page->streamTypeBox(), "streamType",
       {{0, 2}, {4, 1}, {1, 0}, {9, 0}},
       {{0, 1}, {1, 4}, {2, 0}, {-1, 1}}},
      {"postRecordTime", page->postRecordTimeBox(), "postRecordTime",
       {{5, 0}, {10, 1}, {15, 2}, {20, 0}},
       {{0, 5}, {1, 10}, {2, 15}, {-1, 5}}},
  };
  for (const Row& row : rows) {
    for (auto [value, index] : row.shown) {
      // Starting from the defaults each time leaves only the key under test changed, so no row
      // depends on what an earlier one stored.
      QVariantMap dict = AppDelegateSettings::localRecordDefaultSettings();
      dict[row.key] = qlonglong(value);
      rig.settings.setLocalRecordSettings(dict);
      // Called directly, this loads the stored values into the controls again without the window
      // being closed and reopened.
      page->viewDidAppear_10_9();
      EXPECT_EQ(row.box->currentIndex(), index) << row.name << " stored " << value;
    }
    for (auto [index, value] : row.stored) {
      // Index -1 clears the selection of a combo box, which is the case the last pair of each row
      // covers.
      row.box->setCurrentIndex(index);
      // Writes the controls to the settings, as closing the window would; the result is then read
      // from the settings and not from the page.
      page->validLocalRecordSettings();
      EXPECT_EQ(rig.storedLocalRecord().value(row.key).toLongLong(), value) << row.name << " index " << index;
    }
  }
}

TEST_F(PreferencesLocalRecordTest, ClickCyclesNoneMotionScheduledAndPaintButtonsPickTheValue) {
  enable();
  EXPECT_TRUE(grid()->isEnabled());
  // While the none button is the checked one, a click steps the cell on instead of painting a
  // fixed value: -1 to 1, 1 to 0, and 0 back to -1.
  clickCell(2, 9);
  EXPECT_EQ(page->recordSchedule().iTimeTable[2][9], 1);
  EXPECT_EQ(shownAt(2, 9), QColor(163, 201, 74));
  clickCell(2, 9);
  EXPECT_EQ(page->recordSchedule().iTimeTable[2][9], 0);
  EXPECT_EQ(shownAt(2, 9), QColor(60, 191, 252));
  clickCell(2, 9);
  EXPECT_EQ(page->recordSchedule().iTimeTable[2][9], -1);
  EXPECT_EQ(shownAt(2, 9), QColor(Qt::white));

  // With the motion button hidden, none steps straight to scheduled.
  page->mdButton()->hide();
  clickCell(0, 0);
  EXPECT_EQ(page->recordSchedule().iTimeTable[0][0], 0);
  page->mdButton()->show();

  // The three paint buttons exclude one another, so checking motion releases none. From here on
  // the grid paints the checked value and no longer cycles.
  QTest::mouseClick(page->mdButton(), Qt::LeftButton);
  EXPECT_TRUE(page->mdButton()->isChecked());
  EXPECT_FALSE(page->noneButton()->isChecked());
  EXPECT_FALSE(page->normalButton()->isChecked());
  // Covers days 1 to 3 and hours 8 to 17, both ends included: 3 times 10, or 30 cells.
  dragCells(centre(1, 8), centre(3, 17));
  for (int d = 1; d <= 3; ++d) {
    for (int h = 8; h <= 17; ++h) ASSERT_EQ(page->recordSchedule().iTimeTable[d][h], 1);
  }
  // The hour just before the dragged block keeps its value, so the fill did not spread past its
  // first column.
  EXPECT_EQ(page->recordSchedule().iTimeTable[1][7], -1);
  windowtest::saveScreenshot(*rig.window.get(), "preferences-local-record-painted");
  QTest::mouseClick(page->normalButton(), Qt::LeftButton);
  EXPECT_TRUE(page->normalButton()->isChecked());
  EXPECT_FALSE(page->mdButton()->isChecked());
  // Pressed twice, the button stays on.
  QTest::mouseClick(page->normalButton(), Qt::LeftButton);
  EXPECT_TRUE(page->normalButton()->isChecked());
}

TEST_F(PreferencesLocalRecordTest, PaintingWhileOffChangesNothing) {
  QTest::mouseClick(page->mdButton(), Qt::LeftButton);  // disabled: no effect either
  EXPECT_TRUE(page->noneButton()->isChecked());
  clickCell(2, 9);
  dragCells(centre(1, 8), centre(3, 17));
  // Even a grid that takes the mouse asks the page, which says no.
  grid()->setEnabled(true);
  clickCell(2, 9);
  dragCells(centre(1, 8), centre(3, 17));
  // An engaged optional holding false is a definite no; an empty optional would be a different
  // answer and would fail here.
  EXPECT_EQ(page->isEnabledForTimeGridView(grid()), std::optional<bool>(false));
  for (int d = 0; d < 7; ++d) {
    for (int h = 0; h < 24; ++h) ASSERT_EQ(page->recordSchedule().iTimeTable[d][h], -1);
  }
  EXPECT_EQ(shownAt(2, 9), QColor(Qt::white));
}

TEST_F(PreferencesLocalRecordTest, All168CellsRoundTripAndOnlyItsKeysAreWritten) {
  QXLocalRecordTimeTable table;
  for (int d = 0; d < 7; ++d) {
    // The remainder runs through 0, 1 and 2, so the cells run through -1, 0 and 1. On day 0 hours
    // 0, 1 and 2 get -1, 0 and 1, and hour 3 starts again at -1.
    for (int h = 0; h < 24; ++h) table.iTimeTable[d][h] = (d * 24 + h) % 3 - 1;
  }
  rig.settings.setTimeTableOfLocalRecord(table);
  // Drops what the setter just stored, so the dictionary written below consists of the defaults
  // and this table alone.
  Settings::remove(AppDelegateSettings::kLocalRecordSettingsKey);
  QVariantMap dict = AppDelegateSettings::localRecordDefaultSettings();
  dict[AppDelegateSettings::kTimeTable] = AppDelegateSettings::listFromTimeTable(table);
  rig.settings.setLocalRecordSettings(dict);
  // Taken before the page loads and saves, so that a further top-level key written by either step
  // would show up in the comparison below.
  const QStringList keysBefore = rig.settingsKeys();
  page->viewDidAppear_10_9();
  EXPECT_EQ(shownAt(0, 0), QColor(Qt::white));           // -1
  EXPECT_EQ(shownAt(0, 1), QColor(60, 191, 252));        // 0
  EXPECT_EQ(shownAt(0, 2), QColor(163, 201, 74));        // 1

  page->validLocalRecordSettings();
  EXPECT_EQ(rig.settingsKeys(), keysBefore);
  EXPECT_EQ(keysBefore, QStringList{AppDelegateSettings::kLocalRecordSettingsKey});
  QStringList stored = rig.storedLocalRecord().keys();
  stored.sort();
  EXPECT_EQ(stored, (QStringList{"enableLocalRecord", "fileDuration", "folderSize", "postRecordTime",
                                 "spaceWarning", "streamType", "timeTable"}));
  const QVariantList cells = rig.storedLocalRecord().value("timeTable").toList();
  ASSERT_EQ(cells.size(), 168);
  const QXLocalRecordTimeTable back = rig.settings.timeTableOfLocalRecord();
  // Compares the raw bytes of both tables, so a single cell that changed on the way through the
  // page and the settings is enough to fail.
  EXPECT_EQ(std::memcmp(&back, &table, sizeof table), 0);
}

TEST_F(PreferencesLocalRecordTest, ClosingStartsOrStopsTheScheduleAndStoresOnce) {
  enable();
  // Turns one cell from none to motion, so the close has a table change to store besides the
  // enable flag.
  clickCell(5, 5);
  rig.window->close();
  EXPECT_EQ(rig.scheduleCalls, QStringList{"start"});
  EXPECT_TRUE(rig.settings.enableLocalRecord());
  EXPECT_EQ(rig.settings.timeTableOfLocalRecord().iTimeTable[5][5], 1);

  // Closing again while hidden stores nothing.
  const QByteArray before = rig.env.settingsFileBytes();
  rig.window->close();
  EXPECT_EQ(rig.scheduleCalls, QStringList{"start"});
  EXPECT_EQ(rig.env.settingsFileBytes(), before);

  rig.window->showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
  // Reopening loads the stored state, so the box is on and the click below switches recording off.
  EXPECT_TRUE(page->enableButton()->isChecked());
  EXPECT_TRUE(grid()->isEnabled());
  clickEnable();
  EXPECT_FALSE(grid()->isEnabled());
  rig.window->close();
  EXPECT_EQ(rig.scheduleCalls, (QStringList{"start", "stop"}));
  EXPECT_FALSE(rig.settings.enableLocalRecord());
}

TEST_F(PreferencesLocalRecordTest, RecordFolderIsStoredAtOnceAndOpenedMadeIfMissing) {
  enable();
  const QString chosen = rig.env.root() + "/records";
  QDir().mkpath(chosen);
  // The chooser hands these out in order: the empty answer cancels the first click and the path
  // answers the second.
  rig.chosenFolders << "" << chosen;
  auto* browse = page->findChild<QPushButton*>("btnRecordPathBrowser");
  ASSERT_NE(browse, nullptr);
  QTest::mouseClick(browse, Qt::LeftButton);  // cancelled
  // Checks that the key is absent, not just that the path is unchanged, because recordPath() gives
  // a default when nothing is stored.
  EXPECT_FALSE(Settings::contains(AppDelegateSettings::kRecordFileFolderKey));
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(rig.settings.recordPath(), chosen);
  EXPECT_EQ(page->recordPathField()->text(), chosen);

  // With the folder gone, the open button has to create it before handing it on; the check for a
  // directory below would fail otherwise.
  QDir(chosen).removeRecursively();
  QTest::mouseClick(page->findChild<QPushButton*>("btnOpenRecord"), Qt::LeftButton);
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  ASSERT_EQ(rig.opened.size(), 1);
  EXPECT_EQ(rig.opened[0], QUrl::fromLocalFile(chosen));
}
