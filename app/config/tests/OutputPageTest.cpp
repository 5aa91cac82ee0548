// The "Output" page on a simulated recorder: the page round trip through
// the reboot question, "Cancel" sending nothing, and a record whose slider
// ranges are unusable.
#include <gtest/gtest.h>

#include <QSlider>

#include "ConfigPageFixture.h"
#include "OutputConfigViewController.h"
#include "SettingsPageTestSupport.h"
#include "simulator/ImageDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using configtest::ConfigPageFixture;
using pagetest::le32;
using pagetest::putLe32;
using windowtest::pumpUntil;
using I = qxsim::ImageIds;

// image_ points at a device side handed out by addSide and stays null until a test has added one.
// record() dereferences it, so a test calls start() first or, like the slider range test, sets
// image_ itself.
class OutputPageTest : public ConfigPageFixture {
 protected:
  void start() {
    startDevice();
    image_ = &addSide<qxsim::ChannelSettingsDeviceSide>(qxsim::imageSettings());
    // The window opens last, so the recorder and its image settings side are already there when a
    // page sends its first read.
    openWindow();
  }
  qxsim::Bytes record() { return image_->recordV10(I::kOutputReadV10, 0); }
  OutputConfigViewController* output() { return page<OutputConfigViewController>("Output"); }
  // Save, then "OK" when the question comes.
  void saveAndConfirm(RemoteConfigItemViewController* p) {
    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
    // When no sheet appears within 500 ms the helper simply returns, so the round trip alone
    // doesn't prove that the question is asked. The cancel test checks that without this helper.
    if (pumpUntil([&] { return pagetest::openSheet(&window()) != nullptr; }, 500ms)) {
      EXPECT_EQ(pagetest::answerSheet(&window(), "OK"), "System will reboot after changing parameters. Continue?");
    }
  }
  qxsim::ChannelSettingsDeviceSide* image_ = nullptr;
};

TEST_F(OutputPageTest, RoundTrip) {
  start();
  configtest::PageRoundTrip trip;
  trip.title = "Output";
  trip.readId = I::kOutputReadV10;
  trip.writeId = I::kOutputWriteV10;
  // A callable rather than stored bytes, so the record can be fetched again after the device side
  // has changed.
  trip.deviceRecord = [this] { return record(); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* o = qobject_cast<OutputConfigViewController*>(p);
    // ASSERT inside a lambda leaves only the lambda, so the round trip itself carries on after a
    // failure here.
    ASSERT_EQ(o->resolution()->count(), 2);
    EXPECT_EQ(o->resolution()->currentText(), "1080P");
    EXPECT_EQ(o->transparency()->value(), 64);
    EXPECT_EQ(o->transparency()->maximum(), 128);
    EXPECT_EQ(o->transparencyValue()->text(), "64");
    EXPECT_EQ(o->mouseSens()->value(), 5);
    EXPECT_EQ(o->mouseSens()->minimum(), 1);
    EXPECT_TRUE(o->audio()->isChecked());
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    qobject_cast<OutputConfigViewController*>(p)->transparency()->setValue(100);
  };
  trip.save = [this](RemoteConfigItemViewController* p) { saveAndConfirm(p); };
  trip.checkWrite = [](const qxsim::Bytes& before, const qxsim::Bytes& written) {
    // The slider value is a little-endian 32-bit number. Going from 64 (0x40) to 100 (0x64)
    // touches its lowest byte alone, so 1168 is the single differing offset. An edit to a value
    // above 255 would make a second byte differ.
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{1168}));
    EXPECT_EQ(le32(written, 1168), 100u);
  };
  trip.changeOnDevice = [this] {
    qxsim::Bytes r = record();
    // 30 is neither the initial 64 nor the edited 100, so a page still showing an old value fails
    // checkChanged.
    putLe32(r, 1168, 30);
    image_->setRecordV10(I::kOutputReadV10, 0, r);
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* o = qobject_cast<OutputConfigViewController*>(p);
    EXPECT_EQ(o->transparency()->value(), 30);
    EXPECT_EQ(o->transparencyValue()->text(), "30");
  };
  runPageRoundTrip(trip);
  screenshot("output_page", output());
}

TEST_F(OutputPageTest, CancelSendsNothingAndKeepsTheEdit) {
  start();
  ASSERT_TRUE(clickPage("Output"));
  OutputConfigViewController* p = output();
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  pagetest::chooseItem(p->resolution(), 1);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  EXPECT_EQ(pagetest::answerSheet(&window(), "Cancel"), "System will reboot after changing parameters. Continue?");
  // The device must have caught up before the list is inspected. Straight after the click it would
  // be empty even if a write were on its way.
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(I::kOutputWriteV10).empty());
  // The choice survives the cancel, which is why the second save below needs no new selection.
  EXPECT_EQ(p->resolution()->currentText(), "720P");

  // "OK" then writes the whole chosen entry as the current one.
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  pagetest::answerSheet(&window(), "OK");
  ASSERT_TRUE(waitForReceived(I::kOutputWriteV10, 1));
  // 6 is the code held by the 720P entry, not its index in the combo, which is 1.
  EXPECT_EQ(le32(received(I::kOutputWriteV10).front().body, 4), 6u);
}

TEST_F(OutputPageTest, UnusableSliderRangesLeaveThePageDisabledAtZero) {
  startDevice();
  image_ = &addSide<qxsim::ChannelSettingsDeviceSide>(qxsim::imageSettings());
  qxsim::Bytes r = record();
  putLe32(r, 1172, 1);  // mouse sensitivity max below its min
  putLe32(r, 1176, 5);
  // Stored before openWindow, so the page's first read already carries the bad range of max 1 and
  // min 5.
  image_->setRecordV10(I::kOutputReadV10, 0, r);
  openWindow();
  ASSERT_TRUE(clickPage("Output"));
  OutputConfigViewController* p = output();
  ASSERT_TRUE(waitForReceived(I::kOutputReadV10, 1));
  // A page that has had no answer yet could look just as disabled and empty. Waiting for the read
  // to arrive and then for the page to go idle makes the checks below speak about the handled
  // record.
  ASSERT_TRUE(pageIdle(p));
  EXPECT_FALSE(p->saveButton()->isEnabled());
  // Only the mouse range was broken, yet resolution, transparency and audio stay unset too: one
  // bad range keeps the whole record off the page.
  EXPECT_EQ(p->resolution()->currentIndex(), -1);
  EXPECT_EQ(p->transparency()->value(), 0);
  EXPECT_FALSE(p->audio()->isChecked());
}

}  // namespace
