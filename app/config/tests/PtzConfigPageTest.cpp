// The "PTZ Config" page on a simulated recorder: the page round trip, an
// address outside 0 to 255 refused before anything is sent, and a copy.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <set>

#include "ConfigPageFixture.h"
#include "PtzConfigViewController.h"
#include "SettingsPageTestSupport.h"
#include "simulator/AlarmPtzDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using configtest::ConfigPageFixture;
using pagetest::le32;
using pagetest::putLe32;
using windowtest::pumpUntil;

constexpr uint32_t kRead = 41, kWrite = 40, kSize = 788;
// Byte offsets of little-endian 32-bit values. The channel number sits at 0, and data bits, parity
// and flow control are single bytes at 8, 10 and 11.
constexpr size_t kBaud = 4, kProtocol = 12, kAddress = 16;

class PtzConfigPageTest : public ConfigPageFixture {
 protected:
  void start() {
    startDevice();
    ptz_ = &addSide<qxsim::AlarmPtzDeviceSide>();
    for (uint32_t ch = 0; ch < 4; ++ch) {
      qxsim::Bytes r(kSize, 0);
      putLe32(r, 0, ch);
      putLe32(r, kBaud, 2);  // 4800
      r[8] = 1;              // 7 data bits
      putLe32(r, kProtocol, 1);
      // The addresses 5, 6, 7 and 8 differ by channel, which lets the copy test tell the shown
      // address from a target's own.
      putLe32(r, kAddress, 5 + ch);
      // A running pattern, cut to a byte, makes moved or cleared bytes visible: index 20 holds
      // 140, and index 37 holds 259 - 256 = 3.
      for (size_t i = 20; i < kSize; ++i) r[i] = uint8_t(i * 7);  // the tables go back untouched
      ptz_->setRecordV10(kRead, ch, r);
    }
    openWindow();
  }
  qxsim::Bytes record(uint32_t ch = 0) { return ptz_->recordV10(kRead, ch); }
  PtzConfigViewController* ptz() { return page<PtzConfigViewController>("PTZ Config"); }
  PtzConfigViewController* showPtz() {
    EXPECT_TRUE(clickPage("PTZ Config"));
    PtzConfigViewController* p = ptz();
    // EXPECT is used because ASSERT can't return from a function with a result. The enabled save
    // button is the sign that the record has been read and can be edited.
    EXPECT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
    return p;
  }
  qxsim::AlarmPtzDeviceSide* ptz_ = nullptr;
};

TEST_F(PtzConfigPageTest, RoundTrip) {
  start();
  configtest::PageRoundTrip trip;
  trip.title = "PTZ Config";
  trip.readId = kRead;
  trip.writeId = kWrite;
  trip.deviceRecord = [this] { return record(); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* z = qobject_cast<PtzConfigViewController*>(p);
    EXPECT_EQ(z->baudrate()->currentText(), "4800");
    EXPECT_EQ(z->dataBit()->currentText(), "7");
    EXPECT_EQ(z->stopBit()->currentText(), "1");
    // No PELCO-C on this device: two protocols.
    ASSERT_EQ(z->decoderType()->count(), 2);
    // The protocol is stored as an item index, and 1 is the second of the two.
    EXPECT_EQ(z->decoderType()->currentText(), "TC_PELCO_P");
    EXPECT_EQ(z->decoderAddr()->text(), "5");
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    pagetest::chooseItem(qobject_cast<PtzConfigViewController*>(p)->baudrate(), 3);
  };
  trip.checkWrite = [](const qxsim::Bytes& before, const qxsim::Bytes& written) {
    // Baud item 2 becomes 3, so one byte changes, and the pattern behind offset 20 has to come
    // back exactly as it was read.
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{kBaud}));
    EXPECT_EQ(le32(written, kBaud), 3u);
  };
  trip.changeOnDevice = [this] {
    qxsim::Bytes r = record();
    // The page has just saved item 3. Setting 2 again along with a new address changes both fields
    // from what it shows, so checkChanged can't pass on old contents.
    putLe32(r, kBaud, 2);
    putLe32(r, kAddress, 17);
    ptz_->setRecordV10(kRead, 0, r);
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* z = qobject_cast<PtzConfigViewController*>(p);
    EXPECT_EQ(z->decoderAddr()->text(), "17");
    EXPECT_EQ(z->baudrate()->currentText(), "4800");
  };
  runPageRoundTrip(trip);
  screenshot("ptz_config_page", ptz());
}

TEST_F(PtzConfigPageTest, AnAddressOutsideTheByteRangeIsRefusedBeforeAnythingIsSent) {
  start();
  PtzConfigViewController* p = showPtz();
  // One number above the range, one below it and one text that isn't a number.
  for (const char* address : {"300", "-1", "x"}) {
    // keyClicks types into the existing text, so the previous address has to go first.
    p->decoderAddr()->clear();
    QTest::keyClicks(p->decoderAddr(), address);
    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(mainQueueRan());
    EXPECT_EQ(shownMessage(p), "Invalid parameters.") << address;
    // Nor does a copy take it anywhere.
    p->copyToChannnels({1, 2});
    ASSERT_TRUE(mainQueueRan());
    EXPECT_EQ(shownMessage(p), "Invalid parameters.") << address;
  }
  // Covers all six attempts, three saves and three copies: the device has caught up and still has
  // no write.
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(kWrite).empty());
  EXPECT_TRUE(p->saveButton()->isEnabled());

  // The upper limit itself is accepted, which also shows that the refusals left the page able to
  // save.
  p->decoderAddr()->clear();
  QTest::keyClicks(p->decoderAddr(), "255");
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kWrite, 1));
  EXPECT_EQ(le32(received(kWrite).front().body, kAddress), 255u);
}

TEST_F(PtzConfigPageTest, ACopyWritesTheShownSettingsToEachTargetWithItsOwnTables) {
  start();
  PtzConfigViewController* p = showPtz();
  EXPECT_TRUE(p->copyToButton()->isVisibleTo(p));
  // Chosen but never saved: the copy takes what the page shows, not what the device holds for
  // channel 0.
  pagetest::chooseItem(p->parity(), 2);
  ASSERT_TRUE(pagetest::copyThroughSheet(window(), p->copyToButton(), {1, 3}));
  ASSERT_TRUE(waitForReceived(kWrite, 2));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  // Lets an unwanted third write arrive before the writes are counted.
  ASSERT_TRUE(caughtUp());
  const auto writes = received(kWrite);
  ASSERT_EQ(writes.size(), 2u);
  // A set, because the order in which the targets are written isn't part of the check. Each record
  // must carry its target's channel number, not the shown one.
  std::set<uint32_t> channels;
  for (const auto& w : writes) channels.insert(le32(w.body, 0));
  EXPECT_EQ(channels, (std::set<uint32_t>{1, 3}));
  for (const auto& w : writes) {
    EXPECT_EQ(w.body[10], 2) << "parity";
    // Channels 1 and 3 started with 6 and 8, so a 5 can only come from the page.
    EXPECT_EQ(le32(w.body, kAddress), 5u) << "the shown address";
  }
  EXPECT_EQ(shownMessage(p), QString());
  // The shown channel's record is still the device's.
  EXPECT_EQ(le32(record(0), 10) & 0xFF, 0u);
}

TEST_F(PtzConfigPageTest, AValueWithNoItemLeavesItsComboEmptyAndIsKeptBySave) {
  start();
  qxsim::Bytes r = record();
  putLe32(r, kBaud, 7);  // no such baud rate item
  r[11] = 9;             // nor flow control
  // The window is already open, but the page reads only when it is clicked, so it still gets this
  // record.
  ptz_->setRecordV10(kRead, 0, r);
  ASSERT_TRUE(clickPage("PTZ Config"));
  PtzConfigViewController* p = ptz();
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  EXPECT_EQ(p->baudrate()->currentIndex(), -1);
  EXPECT_EQ(p->flowControl()->currentIndex(), -1);
  p->decoderAddr()->clear();
  // The address is edited because a save without any change would send nothing to look at.
  QTest::keyClicks(p->decoderAddr(), "42");
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(kWrite, 1));
  const qxsim::Bytes w = received(kWrite).front().body;
  // An empty combo counts as no choice, so the device's 7 goes back as it came instead of the
  // index -1.
  EXPECT_EQ(le32(w, kBaud), 7u) << "never -1, never another channel's item";
  EXPECT_EQ(w[11], 9);
  EXPECT_EQ(le32(w, kAddress), 42u);
}

}  // namespace
