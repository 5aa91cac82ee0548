// The "Recording" page on a simulated recorder and camera: the page round
// trip, the listed post-recording times and a device value no item shows.
#include <gtest/gtest.h>

#include "ConfigPageFixture.h"
#include "RecordConfigViewController.h"
#include "SettingsPageTestSupport.h"
#include "simulator/EncodingDeviceSide.h"

namespace {

using configtest::ConfigPageFixture;
using pagetest::le32;
using pagetest::putLe32;
using windowtest::pumpUntil;
using I = qxsim::EncodingIds;

// Runs the recording page against a simulated device and compares its controls with the 32-bit
// words of the device's record: the overwrite switch at byte 4 and the post-recording time in
// seconds at byte 8. The time is the delicate part, since the device may hold a value the list
// does not offer; the page then selects nothing and must send the value back unchanged. Recorder
// and camera list different times, so an item's index means something only for one kind of device.
class RecordingPageTest : public ConfigPageFixture {
 protected:
  qxsim::Bytes record() { return channelSide().recordV10(I::kGeneralReadV10, 0); }
  RecordConfigViewController* recording() { return page<RecordConfigViewController>("Recording"); }
};

TEST_F(RecordingPageTest, RoundTrip) {
  startDevice();
  openWindow();
  configtest::PageRoundTrip trip;
  trip.title = "Recording";
  trip.readId = I::kGeneralReadV10;
  trip.writeId = I::kGeneralWriteV10;
  trip.deviceRecord = [this] { return record(); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* r = qobject_cast<RecordConfigViewController*>(p);
    EXPECT_TRUE(r->overwrite()->isChecked());
    EXPECT_TRUE(r->preRecord()->isChecked());
    // 30 s is no item of a recorder: nothing selected, and Save keeps it.
    EXPECT_EQ(r->postRecord()->currentIndex(), -1);
    EXPECT_EQ(r->packDuration()->currentIndex(), 2);
    EXPECT_TRUE(r->packDuration()->isVisibleTo(r));
    ASSERT_EQ(r->postRecord()->count(), 4);
    EXPECT_EQ(r->postRecord()->itemText(0), "1 Minute");
    EXPECT_EQ(r->postRecord()->itemText(3), "10 Minutes");
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    pagetest::setChecked(qobject_cast<RecordConfigViewController*>(p)->overwrite(), false);
  };
  trip.checkWrite = [](const qxsim::Bytes& before, const qxsim::Bytes& written) {
    // Overwrite goes from 1 to 0, which alters only the lowest byte of its word; a difference
    // anywhere else would be a setting the user never touched.
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{4}));
    EXPECT_EQ(le32(written, 8), 30u) << "the unlisted post-recording time went back as it was";
  };
  trip.changeOnDevice = [this] {
    qxsim::Bytes r = record();
    // Puts back the switch that the edit turned off and sets 300 seconds, which the list does
    // have, so the page must now go from no selection to "5 Minutes".
    putLe32(r, 4, 1);
    putLe32(r, 8, 300);
    channelSide().setRecordV10(I::kGeneralReadV10, 0, r);
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* r = qobject_cast<RecordConfigViewController*>(p);
    EXPECT_EQ(r->postRecord()->currentText(), "5 Minutes");
    EXPECT_TRUE(r->overwrite()->isChecked());
  };
  runPageRoundTrip(trip);
  screenshot("recording_page", recording());
}

TEST_F(RecordingPageTest, ACameraListsThreeTimesAndNoPacketLength) {
  qxsim::SimLoginDevice login = configtest::cameraLogin();
  login.sdCard = true;  // storage gives a camera the "Record" section
  startDevice(login);
  qxsim::Bytes r = record();
  putLe32(r, 8, 0);  // a camera's unlisted fourth time
  channelSide().setRecordV10(I::kGeneralReadV10, 0, r);
  openWindow();
  ASSERT_TRUE(clickPage("Recording"));
  RecordConfigViewController* p = recording();
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  ASSERT_EQ(p->postRecord()->count(), 3);
  EXPECT_EQ(p->postRecord()->itemText(1), "30 Seconds");
  EXPECT_EQ(p->postRecord()->currentIndex(), -1);
  EXPECT_FALSE(p->packDuration()->isVisibleTo(p));
  EXPECT_FALSE(p->packTextField()->isVisibleTo(p));
  // Item 1 is "30 Seconds" on a camera, so the word at byte 8 must go from the unlisted 0 to 30:
  // the seconds are written, not the index.
  pagetest::chooseItem(p->postRecord(), 1);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(I::kGeneralWriteV10, 1));
  EXPECT_EQ(le32(received(I::kGeneralWriteV10).front().body, 8), 30u);
}

}  // namespace
