// The copy-to sheet as a user meets it: rows from the device's fresh
// counts, the all box, rows clicked one by one, OK and Cancel, and flags
// that a row's click never clears for rows the user did not touch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "ChannelSelectTableCellView.h"
#include "CopyToWindow.h"
#include "DeviceWindowsTestSupport.h"
#include "LabelTableCellView.h"

namespace {

using windowtest::pumpUntil;

// One sheet serves several showings in a test. It gets a function that returns the device, so
// setDevice can change the counts between two showings and the same sheet must follow.
class CopyToWindowTest : public windowtest::DeviceManagerFixture {
 protected:
  void SetUp() override {
    DeviceManagerFixture::SetUp();
    device = QXDevice::create();
    sheet = std::make_unique<CopyToWindow>([this] { return device; });
  }
  void TearDown() override {
    // The sheet goes before the device because its function reads that member, and the base
    // fixture's tear-down comes last, when neither exists.
    sheet.reset();
    device.reset();
    DeviceManagerFixture::TearDown();
  }
  // Sets the channel count twice, in the information record and as the model's own channels, so
  // that both agree whichever of them the rows come from. The port counts exist in the record only
  // and may be out of range on purpose.
  void setDevice(int channels, int inputs, int outputs) {
    tagQX_DEVICE_INFO info{};
    info.eType = 1;
    info.iChannelNum = channels;
    info.iAlarmInPortNum = inputs;
    info.iAlarmOutPortNum = outputs;
    device->setDeviceInfo(&info);
    device->resetChannelsNumber(channels);
  }
  // Every showing clears the flags, then sets the type, then shows, so no choice carries over from
  // the previous one. setType takes the address of the type. The ASSERT leaves only this helper;
  // the calling test goes on.
  void show(int type) {
    sheet->cleanAll();
    sheet->setType(&type);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  }
  void clickRow(int row) {
    ChannelSelectTableCellView* cell = sheet->rowView(row);
    ASSERT_NE(cell, nullptr) << row;
    // click() works without a mouse position, so it also reaches a row that is scrolled out of
    // view.
    cell->checkButton()->click();
  }
  QStringList labels() const {
    QStringList l;
    for (int r = 0; r < sheet->copyToTableView()->rowCount(); ++r) l << sheet->rowView(r)->textField()->text();
    return l;
  }
  // What the sheet ends with when a button is clicked.
  int finishWith(QPushButton* button) {
    // 12345 stands for "not finished yet". If the sheet does not finish in time, this value is
    // returned and the caller's comparison with a result code fails.
    int result = 12345;
    QObject::connect(sheet.get(), &QDialog::finished, [&](int r) { result = r; });
    QTest::mouseClick(button, Qt::LeftButton);
    pumpUntil([&] { return result != 12345; });
    return result;
  }

  QXDevicePtr device;
  std::unique_ptr<CopyToWindow> sheet;
};

// Indexes count from 0 while labels count from 1, so Channel01 is index 0. The choice is read
// again after OK because the caller fetches it from a sheet that has already finished.
TEST_F(CopyToWindowTest, TheAllBoxChoosesEveryChannelAndOkPassesThem) {
  setDevice(4, 2, 1);
  show(CopyToWindow::Channels);
  EXPECT_EQ(labels(), (QStringList{"Channel01", "Channel02", "Channel03", "Channel04"}));
  // Clicks near the left edge, where the box is drawn. The middle of a widget wider than its text
  // could lie outside the area that reacts.
  QTest::mouseClick(sheet->allButton(), Qt::LeftButton, {}, QPoint(8, sheet->allButton()->height() / 2));
  EXPECT_TRUE(sheet->allButton()->isChecked());
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(sheet->rowView(r)->checkButton()->isChecked()) << r;
  EXPECT_EQ(sheet->copyToIndexs(), (std::vector<int>{0, 1, 2, 3}));
  windowtest::saveScreenshot(*sheet, "copy_to_sheet");
  EXPECT_EQ(finishWith(sheet->okButton()), CopyToWindow::kResultOK);
  EXPECT_EQ(sheet->copyToIndexs(), (std::vector<int>{0, 1, 2, 3}));
}

// The all box is checked before each click: it is off with 0, 1 and 2 of the 3 rows chosen and
// goes on with the third. Taking row 1 out turns it off again but leaves rows 0 and 2 chosen.
TEST_F(CopyToWindowTest, RowsOneByOneTurnTheAllBoxOnAndOneOffTurnsItOff) {
  setDevice(3, 0, 0);
  show(CopyToWindow::Channels);
  for (int r = 0; r < 3; ++r) {
    EXPECT_FALSE(sheet->allButton()->isChecked());
    clickRow(r);
  }
  EXPECT_TRUE(sheet->allButton()->isChecked());
  clickRow(1);
  EXPECT_FALSE(sheet->allButton()->isChecked());
  EXPECT_EQ(sheet->copyToIndexs(), (std::vector<int>{0, 2}));
}

TEST_F(CopyToWindowTest, CancelPassesNothingAndTheNextShowingStartsEmpty) {
  setDevice(4, 0, 0);
  show(CopyToWindow::Channels);
  clickRow(2);
  EXPECT_EQ(finishWith(sheet->cancelButton()), CopyToWindow::kResultCancel);
  show(CopyToWindow::Channels);
  EXPECT_TRUE(sheet->copyToIndexs().empty());
  for (int r = 0; r < 4; ++r) EXPECT_FALSE(sheet->rowView(r)->checkButton()->isChecked()) << r;
  EXPECT_FALSE(sheet->allButton()->isChecked());
}

// The three counts differ (8 channels, 2 inputs, 4 outputs), so rows or choices based on the wrong
// one show at once. The second showing changes the type on the same sheet and must rebuild the
// rows.
TEST_F(CopyToWindowTest, AlarmOutputsUseTheOutputCountEverywhere) {
  setDevice(8, 2, 4);
  show(CopyToWindow::AlarmOutputs);
  EXPECT_EQ(labels(), (QStringList{"Output1", "Output2", "Output3", "Output4"}));
  sheet->allButton()->click();
  EXPECT_EQ(sheet->copyToIndexs(), (std::vector<int>{0, 1, 2, 3}));
  show(CopyToWindow::AlarmInputs);
  EXPECT_EQ(labels(), (QStringList{"Input1", "Input2"}));
}

// The rows out of view were set by the all box; a click on a row in view
// changes that row only.
TEST_F(CopyToWindowTest, ARowsClickKeepsTheTargetsTheAllBoxSetOutOfView) {
  setDevice(4, 0, 96);
  show(CopyToWindow::AlarmOutputs);
  ASSERT_EQ(sheet->copyToTableView()->rowCount(), 96);
  sheet->allButton()->click();
  clickRow(0);
  // All rows but the clicked one: 1 to 95. If the click rebuilt the flags from the rows in view,
  // most of these would be lost.
  std::vector<int> expected;
  for (int i = 1; i < 96; ++i) expected.push_back(i);
  EXPECT_EQ(sheet->copyToIndexs(), expected);
  EXPECT_FALSE(sheet->allButton()->isChecked());
  // Choosing row 0 again completes the 96, which turns the all box back on.
  clickRow(0);
  EXPECT_TRUE(sheet->allButton()->isChecked());
  EXPECT_EQ(sheet->copyToIndexs().size(), 96u);
}

// Outputs are capped at 96 (120 gives 96) and inputs at 64 (127 gives 64); a negative count and a
// type the sheet does not know both give no rows.
TEST_F(CopyToWindowTest, CountsAreHeldToTheModelsBounds) {
  struct Case {
    int type, channels, inputs, outputs, rows;
  } cases[] = {
      {CopyToWindow::AlarmOutputs, 4, 0, 120, 96},
      {CopyToWindow::AlarmInputs, 4, 127, 0, 64},
      {CopyToWindow::AlarmOutputs, 4, 0, -3, 0},
      {7, 4, 4, 4, 0},
  };
  for (const Case& c : cases) {
    setDevice(c.channels, c.inputs, c.outputs);
    show(c.type);
    EXPECT_EQ(sheet->copyToTableView()->rowCount(), c.rows) << c.type << " " << c.outputs;
    // The all box must choose exactly as many targets as there are rows; with no rows it chooses
    // none, even though the box itself was clicked.
    sheet->allButton()->click();
    EXPECT_EQ(int(sheet->copyToIndexs().size()), c.rows);
  }
}

// Anything but unchecked counts as selected, the partial state included. The cell works without
// being shown or put in a table.
TEST(LabelTableCellView, SelectionIsTheCheckBoxState) {
  LabelTableCellView cell;
  EXPECT_FALSE(cell.isSelected());
  cell.setIsSelected(true);
  EXPECT_TRUE(cell.isSelected());
  cell.checkButton()->setCheckState(Qt::PartiallyChecked);
  EXPECT_TRUE(cell.isSelected());
  cell.setIsSelected(false);
  EXPECT_FALSE(cell.isSelected());
}

}  // namespace
