// The Mask and Motion pages in the configuration window against a simulated
// recorder, their editors drawing the live clip the simulator streams.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "AlarmPageTestSupport.h"
#include "ChannelRenderObserver.h"
#include "CopyToWindow.h"
#include "MDViewController.h"
#include "OpenGLMDGridView.h"
#include "OpenGLShelterView.h"
#include "ShelterViewController.h"
#include "TriggerBox.h"

namespace configtest {
namespace {

using shelter::pack;
using shelter::unpack;

// Drives the Mask and Motion pages with synthesized mouse and key events and checks both what the
// widgets hold and the records the simulated recorder receives. Two tests fill a PageRoundTrip
// with callbacks and hand it to runPageRoundTrip. The others open a page with showPage, edit it,
// click Save or the copy sheet's OK, and wait for the write to arrive before decoding it with
// coverOf or motionOf. Both pages read and write the same channel record, so the checks also look
// at bytes the edit had no business touching. Where the live picture matters, openLive comes
// before the page is shown.
void mouse(QWidget* w, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Sends the path as two moves, so the widget sees a position on the way: from {100, 10} to {160,
// 60} it gets {130, 35} first and then the end point.
void drag(QWidget* w, QPointF from, QPointF to) {
  mouse(w, QEvent::MouseButtonPress, from);
  mouse(w, QEvent::MouseMove, (from + to) / 2);
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to);
}

// Distinct colours in an image: a picture has many, a flat background few.
int colours(const QImage& image) {
  QSet<QRgb> seen;
  // Samples every second row and column and keeps the upper four bits of each channel, so near
  // shades count once: 0x12 and 0x1F both become 0x10. A one-colour image gives 1 and an empty one
  // 0.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y) & 0xF0F0F0);
  return int(seen.size());
}

// A click toggles, so it is sent only when the state differs from the wanted one. It lands 6
// pixels from the left edge, on the indicator, because the centre of a wide box can lie beyond its
// label, where a check box ignores clicks.
void clickIf(QCheckBox* box, bool wanted) {
  if (box->isChecked() != wanted) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

class MaskMotionPagesTest : public AlarmPageFixture {};

TEST_F(MaskMotionPagesTest, MaskRoundTrip) {
  startRecorder(recorderLogin(), true);
  ASSERT_TRUE(openLive(0));
  PageRoundTrip trip;
  trip.title = QStringLiteral("Mask");
  trip.readId = kChannelRecordRead;
  trip.writeId = kChannelRecordWrite;
  // Reads the record afresh at each call, so the runner sees what the recorder holds after a save
  // or a setChannelRecord, not a copy from the start.
  trip.deviceRecord = [this] { return channelRecord(0); };
  trip.checkShown = [this](RemoteConfigItemViewController* p) {
    auto* page = static_cast<ShelterViewController*>(p);
    EXPECT_TRUE(page->useShelter()->isChecked());
    const tagQX_COVER_CFG device = coverOf(channelRecord(0));
    // Compares the packed values byte for byte, so the view has to keep the device's own numbers
    // and references and not rescaled ones.
    EXPECT_EQ(std::memcmp(page->shelterView()->shelter()->area, device.area, sizeof device.area), 0);
  };
  // Masking off: the device's rectangles stay in the record, bEnable goes to 0.
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    clickIf(static_cast<ShelterViewController*>(p)->useShelter(), false);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    const tagQX_COVER_CFG b = coverOf(before), w = coverOf(written);
    EXPECT_TRUE(b.bEnable);
    EXPECT_FALSE(w.bEnable);
    EXPECT_EQ(std::memcmp(b.area, w.area, sizeof b.area), 0);
    // One byte in the whole channel record, not just in its mask part: everything else has to go
    // back exactly as it was read.
    EXPECT_EQ(differingBytes(before, written).size(), 1u);
  };
  trip.changeOnDevice = [this] {
    tagQX_COVER_CFG c = coverOf(channelRecord(0));
    // The saved edit leaves the flag off, and checkChanged expects the box checked, so the flag is
    // switched on together with the moved rectangle.
    c.bEnable = true;
    // pack joins a coordinate with the extent it is measured against, here x 10 out of 336. unpack
    // gives the 10 back as value.
    c.area[1].iX = pack(10, 336);
    setChannelRecord(0, withCover(channelRecord(0), c));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* page = static_cast<ShelterViewController*>(p);
    EXPECT_TRUE(page->useShelter()->isChecked());
    EXPECT_EQ(unpack(page->shelterView()->shelter()->area[1].iX).value, 10);
  };
  runPageRoundTrip(trip);
}

TEST_F(MaskMotionPagesTest, MaskEditorShowsTheLivePictureAndSavesADrawnRectangleBesideTheDevices) {
  startRecorder(recorderLogin(), true);
  ASSERT_TRUE(openLive(0));
  auto* page = showPage<ShelterViewController>(QStringLiteral("Mask"));
  ASSERT_NE(page, nullptr);
  OpenGLShelterView* view = page->shelterView();
  // A queued redraw is not yet a painted one, so the test waits for both counters. Grabbing
  // earlier could catch the view before any picture is in it.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->renderObserver().redrawsQueued() >= 3; }));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return view->framesDrawn() > 0; }));
  const QImage picture = view->grabFramebuffer();
  screenshot(QStringLiteral("mask_page_live"));
  EXPECT_GT(colours(picture), 40) << "the live picture is drawn";
  // The device's masks in proportion: 704 x 576 gives x 0-84, y 0-112 from the top.
  EXPECT_EQ(qGray(picture.pixel(40, 50)), 0);
  // The middle of the device's second mask, x 200-300 and y 150-200.
  EXPECT_EQ(qGray(picture.pixel(250, 175)), 0);
  // This piece spans x 100-189 and y 0-99, so it starts right of the first mask's edge at 84 and
  // ends above the second mask. Being small, it is held to a lower colour count than the full
  // picture.
  EXPECT_GT(colours(picture.copy(100, 0, 90, 100)), 4) << "beside the mask: picture";

  // A rectangle drawn with the mouse, and a drag that crosses the device's
  // second mask (x 200-300, from the top 150-200) stopping 2 points short.
  const int reads = int(received(kChannelRecordRead).size());
  drag(view, {100, 10}, {160, 60});
  // Sent step by step because the last point before the crossing matters: x 198 is still clear of
  // the mask that begins at 200, x 230 is inside it. The width must come out as 198 - 2 - 170 =
  // 26.
  mouse(view, QEvent::MouseButtonPress, {170, 160});
  mouse(view, QEvent::MouseMove, {198, 170});
  mouse(view, QEvent::MouseMove, {230, 190});
  mouse(view, QEvent::MouseButtonRelease, {230, 190});
  const tagQX_COVER_CFG committed = *view->shelter();
  // Slot 3, because the device fills slots 0 and 1 and the first drag took slot 2.
  EXPECT_EQ(unpack(committed.area[3].iWidth).value, 26) << "from 170 to 2 short of 198";
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 1));
  // The recorder having the write does not mean the page has its answer. The message and the
  // stored record are checked only once Save is enabled again and the page is idle.
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  ASSERT_TRUE(pageIdle(page));
  EXPECT_EQ(shownMessage(page), QString());
  ASSERT_EQ(received(kChannelRecordWrite).size(), 1u);
  const tagQX_COVER_CFG written = coverOf(received(kChannelRecordWrite).front().body);
  const tagQX_COVER_CFG device = coverOf(channelRecord(0));
  // channelRecord(0) is fetched after the save, so this compares what was sent with what the
  // recorder now holds.
  EXPECT_EQ(std::memcmp(&written, &device, sizeof written), 0);
  // One record mixes references: the device's rectangle stays at 176 of 704, which is the 84 of
  // 336 seen on screen, while the drawn one is stored against the view's own 336 x 224.
  EXPECT_EQ(written.area[0].iWidth, pack(176, 704)) << "the device's rectangles stay";
  EXPECT_EQ(written.area[1].iX, pack(200, 336));
  EXPECT_EQ(written.area[2].iX, pack(100, 336)) << "the drawn one";
  EXPECT_EQ(written.area[2].iY, pack(10, 224));
  EXPECT_EQ(written.area[2].iWidth, pack(60, 336));
  EXPECT_EQ(written.area[2].iHeight, pack(50, 224));
  EXPECT_GE(int(received(kChannelRecordRead).size()), reads);
  screenshot(QStringLiteral("mask_page_drawn"));
}

TEST_F(MaskMotionPagesTest, AMaskSlotWithAZeroReferenceIsShownWithoutItAndKept) {
  startRecorder();
  tagQX_COVER_CFG c = coverOf(channelRecord(0));
  // Only x has the reference 0. Without an extent to divide by, the slot has no position on
  // screen, though its other three values are ordinary.
  c.area[2] = {pack(10, 0), pack(10, 224), pack(30, 336), pack(30, 224)};
  setChannelRecord(0, withCover(channelRecord(0), c));
  auto* page = showPage<ShelterViewController>(QStringLiteral("Mask"));
  ASSERT_NE(page, nullptr);
  const QImage image = page->shelterView()->grabFramebuffer();
  EXPECT_EQ(qGray(image.pixel(250, 175)), 0);
  EXPECT_EQ(page->shelterView()->shelter()->area[2].iX, c.area[2].iX);
  // Deleting another mask saves the odd slot back as the device sent it.
  mouse(page->shelterView(), QEvent::MouseButtonPress, {40, 50});
  mouse(page->shelterView(), QEvent::MouseButtonRelease, {40, 50});
  // The press and release at {40, 50} had no move between them and fell inside the first mask, so
  // they pick that mask instead of drawing a new one, and Delete applies to it.
  QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 1));
  const tagQX_COVER_CFG w = coverOf(received(kChannelRecordWrite).front().body);
  // A deleted mask becomes a slot of width 0 in its old place. Later slots do not move up, which
  // is why the odd one is still looked for at index 2.
  EXPECT_EQ(w.area[0].iWidth, 0);
  EXPECT_EQ(std::memcmp(&w.area[2], &c.area[2], sizeof w.area[2]), 0);
}

TEST_F(MaskMotionPagesTest, MotionRoundTrip) {
  startRecorder(recorderLogin(), true);
  ASSERT_TRUE(openLive(0));
  PageRoundTrip trip;
  trip.title = QStringLiteral("Motion");
  trip.readId = kChannelRecordRead;
  trip.writeId = kChannelRecordWrite;
  trip.deviceRecord = [this] { return channelRecord(0); };
  trip.checkShown = [this](RemoteConfigItemViewController* p) {
    auto* page = static_cast<MDViewController*>(p);
    const auto device = motionOf(channelRecord(0));
    // Sliders count from 1, the record's periods from 0.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(page->slider(k)->value(), device->sensitivityInfo[k - 1].iSensitivity);
    // The first number is the boundary, the second picks one of the two fields that show it. The
    // grid test below types into either and reads the other.
    EXPECT_EQ(page->hourText(1, 1)->text(), QStringLiteral("6"));
    EXPECT_EQ(page->hourText(2, 2)->text(), QStringLiteral("12"));
    EXPECT_EQ(page->mdGridView()->mdScope()->iWidth, 22);
    // The last cell of 18 rows by 22 columns, which a grid cut short or read with rows and columns
    // swapped would miss.
    EXPECT_EQ(page->mdGridView()->mdScope()->bMotionScope[17][21], 1);
  };
  // The first period's sensitivity to the slider's top.
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    QSlider* s = static_cast<MDViewController*>(p)->slider(1);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_End);
  };
  trip.checkWrite = [](const Bytes& before, const Bytes& written) {
    auto b = motionOf(before), w = motionOf(written);
    EXPECT_EQ(w->sensitivityInfo[0].iSensitivity, 50);
    // The expected edit is put into the old copy, so one comparison of the whole structure shows
    // that no other motion field moved. The byte count after it covers the rest of the record.
    b->sensitivityInfo[0].iSensitivity = 50;
    EXPECT_EQ(std::memcmp(b.get(), w.get(), sizeof *b), 0);
    EXPECT_EQ(differingBytes(before, written).size(), 1u);
  };
  trip.changeOnDevice = [this] {
    auto m = motionOf(channelRecord(0));
    // Differs from the 50 just saved, so a page still showing its old value cannot pass
    // checkChanged.
    m->sensitivityInfo[0].iSensitivity = 20;
    setChannelRecord(0, withMotion(channelRecord(0), 0, *m));
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(static_cast<MDViewController*>(p)->slider(1)->value(), 20);
  };
  runPageRoundTrip(trip);
}

TEST_F(MaskMotionPagesTest, MotionGridEditsOverTheLivePictureAndTheBoundariesCouple) {
  startRecorder(recorderLogin(), true);
  ASSERT_TRUE(openLive(0));
  auto* page = showPage<MDViewController>(QStringLiteral("Motion"));
  ASSERT_NE(page, nullptr);
  clickIf(page->enableBox(), true);
  OpenGLMDGridView* view = page->mdGridView();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return view->framesDrawn() > 0; }));
  EXPECT_GT(colours(view->grabFramebuffer()), 40);
  // 352 x 240 over 22 x 18 cells: 16 x 13.33 points.
  const double cw = 352.0 / 22, ch = 240.0 / 18;
  // Aims at the middle of a cell, well away from its borders: cell(5, 5) is x 5 * 16 + 8 = 88 and
  // y 5 * 13.33 + 6.67 = 73.3.
  auto cell = [&](int r, int c) { return QPointF(c * cw + cw / 2, r * ch + ch / 2); };
  mouse(view, QEvent::MouseButtonPress, cell(5, 5));
  mouse(view, QEvent::MouseButtonRelease, cell(5, 5));
  // A drag marks the whole rectangle between its end cells, here rows 8-10 by columns 2-4, nine
  // cells.
  drag(view, cell(8, 2), cell(10, 4));
  EXPECT_EQ(view->mdScope()->bMotionScope[5][5], 1);
  for (int r = 8; r <= 10; ++r)
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(view->mdScope()->bMotionScope[r][c], 1);
  screenshot(QStringLiteral("motion_page_live"));

  // Typed boundaries (each key is an edit): boundary 1 past 2 and 3 drags
  // both along; boundary 2 below 1 pulls 1 down; boundary 3 below both
  // pulls both, and a typed 30 stops at 23.
  auto type = [](QLineEdit* field, const QString& text) {
    // With everything selected the first key replaces the old text, and each further key is an
    // edit of its own: "20" passes through 2 before it becomes 20.
    field->selectAll();
    QTest::keyClicks(field, text);
  };
  type(page->hourText(1, 1), QStringLiteral("20"));
  EXPECT_EQ(page->hourText(2, 1)->text(), QStringLiteral("20"));
  EXPECT_EQ(page->hourText(3, 2)->text(), QStringLiteral("20"));
  type(page->hourText(2, 2), QStringLiteral("4"));
  EXPECT_EQ(page->hourText(1, 2)->text(), QStringLiteral("4"));
  EXPECT_EQ(page->hourText(3, 1)->text(), QStringLiteral("20"));
  // The first key makes boundary 3 equal 3 and pulls boundaries 1 and 2 down from 4 to 3. The
  // second makes the text 30, which is limited to 23 and moves boundary 3 alone, so the other two
  // stay at 3.
  type(page->hourText(3, 1), QStringLiteral("30"));
  EXPECT_EQ(page->hourText(3, 1)->text(), QStringLiteral("23"));
  EXPECT_EQ(page->hourText(1, 1)->text(), QStringLiteral("3"));
  EXPECT_EQ(page->hourText(2, 1)->text(), QStringLiteral("3"));
  // A leading space empties the field and changes nothing.
  type(page->minuteText(1, 1), QStringLiteral(" "));
  EXPECT_EQ(page->minuteText(1, 1)->text(), QString());

  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 1));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  ASSERT_EQ(received(kChannelRecordWrite).size(), 1u);
  auto w = motionOf(received(kChannelRecordWrite).front().body);
  EXPECT_TRUE(w->bEnable);
  EXPECT_TRUE(w->bMotionScope[5][5]);
  EXPECT_TRUE(w->bMotionScope[9][3]);
  EXPECT_TRUE(w->bMotionScope[17][21]) << "cells the user did not touch stay";
  EXPECT_EQ(w->sensitivityInfo[0].byEndHour, 3);
  // Each boundary is stored twice, as the end of one period and the beginning of the next, and
  // both copies must be written. The second period may be empty, running from hour 3 to hour 3.
  EXPECT_EQ(w->sensitivityInfo[1].byBeginHour, 3);
  EXPECT_EQ(w->sensitivityInfo[1].byEndHour, 3);
  EXPECT_EQ(w->sensitivityInfo[2].byEndHour, 23);
  EXPECT_EQ(w->sensitivityInfo[3].byBeginHour, 23);
  EXPECT_EQ(w->sensitivityInfo[0].byEndMinute, 0);
}

TEST_F(MaskMotionPagesTest, MotionCopyToThroughTheSheetKeepsTheTargetsRecordChannels) {
  startRecorder();
  // The target's own record channels, which a copy must not overwrite.
  auto target = motionOf(channelRecord(2));
  target->byRelRecordChannel[3] = 1;
  setChannelRecord(2, withMotion(channelRecord(2), 2, *target));
  const Bytes shownBefore = channelRecord(0);
  auto* page = showPage<MDViewController>(QStringLiteral("Motion"));
  ASSERT_NE(page, nullptr);
  QSlider* s = page->slider(2);
  s->setFocus();
  // Home takes the slider to its lowest value, 1. The edit is never saved, yet both copies must
  // carry it, so the copy starts from what the page shows.
  QTest::keyClick(s, Qt::Key_Home);
  ASSERT_TRUE(page->copyToButton()->isVisible());
  QTest::mouseClick(page->copyToButton(), Qt::LeftButton);
  CopyToWindow* sheet = window().copyToWindow();
  ASSERT_TRUE(windowtest::pumpUntil([&] { return sheet->isVisible(); }));
  // The boxes count from 0 like the channels: 1 and 2 are the targets, 0 is the shown channel.
  sheet->triggerCheckBox(1, true);
  sheet->triggerCheckBox(2, true);
  screenshot(QStringLiteral("motion_copy_sheet"), sheet);
  QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 2));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return page->saveButton()->isEnabled(); }));
  ASSERT_TRUE(pageIdle(page));
  EXPECT_EQ(shownMessage(page), QString());
  const auto writes = received(kChannelRecordWrite);
  ASSERT_EQ(writes.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Bytes& b = writes[size_t(i)].body;
    // The first byte of the body is the channel number, and the writes arrive in ascending order
    // of target.
    EXPECT_EQ(b[0], uint8_t(i + 1)) << "written to channel " << i + 1;
    EXPECT_EQ(motionOf(b)->sensitivityInfo[1].iSensitivity, 1);
  }
  EXPECT_EQ(motionOf(channelRecord(2))->byRelRecordChannel[3], 1);
  // Compares the entire record, so the slider's unsaved edit must not have reached the shown
  // channel either.
  EXPECT_EQ(channelRecord(0), shownBefore) << "the shown channel is not written by a copy";
}

TEST_F(MaskMotionPagesTest, MotionOnADeviceReportingTooManyChannelsAndOutputsIsCapped) {
  startRecorder(recorderLogin(40));
  // The legacy login carries the output count in a signed byte: 200 is told
  // through the device's information record.
  tagQX_DEVICE_INFO info = device()->deviceInfo();
  info.iAlarmOutPortNum = 200;
  device()->setDeviceInfo(&info);
  // Makes sure the 200 is really in place. As a signed byte it would be -56, and the limit tested
  // below would never be reached.
  ASSERT_EQ(device()->deviceInfo().iAlarmOutPortNum, 200);
  auto* page = showPage<MDViewController>(QStringLiteral("Motion"));
  ASSERT_NE(page, nullptr);
  clickIf(page->enableBox(), true);
  // 40 reported channels give 32 rows and 200 reported outputs give 96, the same counts as the
  // entries checked in the saved record.
  EXPECT_EQ(page->triggerRecord()->model()->rowCount(), 32);
  EXPECT_EQ(page->triggerAlarmOut()->model()->rowCount(), 96);
  QTest::mouseClick(page->triggerAlarmOut()->allBox(), Qt::LeftButton, {}, QPoint(6, 8));
  QTest::mouseClick(page->triggerRecord()->allBox(), Qt::LeftButton, {}, QPoint(6, 8));
  QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kChannelRecordWrite, 1));
  auto w = motionOf(received(kChannelRecordWrite).front().body);
  for (int i = 0; i < 96; ++i) EXPECT_TRUE(w->alarmOut.bAlarmout[i]) << i;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(w->byRelRecordChannel[i], 1) << i;
  EXPECT_TRUE(w->alarmOut.iType & 0x08);
  for (int r = 0; r < 18; ++r)
    for (int c = 0; c < 22; ++c) EXPECT_TRUE(w->bMotionScope[r][c]) << "Select All fills the grid";
}

}  // namespace
}  // namespace configtest
