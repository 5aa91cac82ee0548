// The "OSD" page on simulated recorders: the page round trip, equal
// positions refused, the name cut at 16 GB18030 bytes, and a copy to three
// channels of which one has a camera mode.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ConfigPageFixture.h"
#include "Gb18030.h"
#include "OsdConfigViewController.h"
#include "SettingsPageTestSupport.h"
#include "simulator/ImageDeviceSide.h"

namespace {

using namespace std::chrono_literals;
using configtest::ConfigPageFixture;
using pagetest::le32;
using pagetest::putLe32;
using windowtest::pumpUntil;
using I = qxsim::ImageIds;

// Byte offsets into the channel's record. The numeric fields are read and written as 32-bit
// little-endian values.
constexpr size_t kName = 4, kNameShow = 44, kNameX = 48, kNameY = 52;
constexpr size_t kDateShow = 8712, kDateX = 8716, kDateY = 8720;

// Adds the image settings side to the simulated recorder. Tests call start(), prepare the device's
// record or abilities, and only then open the window, because the OSD page is the first one shown
// and reads at once.
class OsdPageTest : public ConfigPageFixture {
 protected:
  void start(qxsim::SimLoginDevice login = configtest::recorderLogin()) {
    startDevice(std::move(login));
    image_ = &addSide<qxsim::ChannelSettingsDeviceSide>(qxsim::imageSettings());
  }
  qxsim::Bytes record(uint32_t channel = 0) { return image_->recordV10(I::kChannelReadV10, channel); }
  OsdConfigViewController* osd() { return page<OsdConfigViewController>("OSD"); }
  // The window opens on the OSD page.
  OsdConfigViewController* showOsd() {
    // An enabled Save button is the sign that the first read has ended and the fields are filled.
    OsdConfigViewController* p = osd();
    EXPECT_EQ(window().configBoxTitle(), "OSD");
    EXPECT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
    return p;
  }
  qxsim::ChannelSettingsDeviceSide* image_ = nullptr;
};

TEST_F(OsdPageTest, RoundTrip) {
  start();
  openWindow();
  // The window opens on this page: let its read end and leave, so that the
  // round trip's click shows it anew.
  showOsd();
  ASSERT_TRUE(clickPage("Mask"));
  configtest::PageRoundTrip trip;
  trip.title = "OSD";
  trip.readId = I::kChannelReadV10;
  trip.writeId = I::kChannelWriteV10;
  // The record is fetched anew at each call, so the round trip can compare the device's state
  // before and after a write.
  trip.deviceRecord = [this] { return record(); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* o = qobject_cast<OsdConfigViewController*>(p);
    EXPECT_EQ(o->channelName()->text(), "CH0");
    EXPECT_TRUE(o->isDisplayChannelName()->isChecked());
    EXPECT_TRUE(o->isDisplayDate()->isChecked());
    // Pairs outside the table: the name at 6, the date at 1.
    EXPECT_EQ(o->namePositionCombo()->currentIndex(), 5);
    EXPECT_EQ(o->datePositionCombo()->currentIndex(), 0);
    EXPECT_FALSE(o->cameraModeCombo()->isVisibleTo(o));
    EXPECT_TRUE(o->channelComBox()->isVisibleTo(o));
  };
  // Switching the date off is the only edit, which lets the write be compared byte for byte.
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    pagetest::setChecked(qobject_cast<OsdConfigViewController*>(p)->isDisplayDate(), false);
  };
  trip.checkWrite = [](const qxsim::Bytes& before, const qxsim::Bytes& written) {
    // The untouched positions go back as the device's own pairs.
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{kDateShow}));
  };
  // Turns the date on again and renames the channel behind the page's back. The five bytes copied
  // are the four letters and the closing zero, enough to cover the old CH0.
  trip.changeOnDevice = [this] {
    qxsim::Bytes r = record();
    putLe32(r, kDateShow, 1);
    std::memcpy(r.data() + kName, "Gate", 5);
    image_->setRecordV10(I::kChannelReadV10, 0, r);
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    auto* o = qobject_cast<OsdConfigViewController*>(p);
    EXPECT_EQ(o->channelName()->text(), "Gate");
    EXPECT_TRUE(o->isDisplayDate()->isChecked());
  };
  runPageRoundTrip(trip);
  screenshot("osd_page", osd());
}

// Name and date both sit at the pair 1, 1. The page cannot show that as a choice and must not send
// it, until two different positions are picked.
TEST_F(OsdPageTest, EqualPositionsShowOtherConfigurationAndAreNotSaved) {
  start();
  qxsim::Bytes r = record();
  putLe32(r, kNameX, 1);
  putLe32(r, kNameY, 1);
  putLe32(r, kDateX, 1);
  putLe32(r, kDateY, 1);
  image_->setRecordV10(I::kChannelReadV10, 0, r);
  openWindow();
  OsdConfigViewController* p = showOsd();
  EXPECT_EQ(p->namePositionCombo()->currentIndex(), -1);
  EXPECT_EQ(p->namePositionCombo()->currentText(), QString());
  EXPECT_EQ(p->namePositionCombo()->placeholderText(), "Other Configuration");
  EXPECT_EQ(p->datePositionCombo()->placeholderText(), "Other Configuration");
  screenshot("osd_page_other_configuration", p);
  // Something has to be edited, or Save would have nothing to send and the refusal would prove
  // nothing about the positions.
  pagetest::setChecked(p->isDisplayDate(), false);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(shownMessage(p), "Save failed.");
  EXPECT_TRUE(received(I::kChannelWriteV10).empty());

  // Two different positions are saved as their pairs.
  pagetest::chooseItem(p->namePositionCombo(), 0);
  // Entry 0 for the name and entry 4 for the date differ, so the save goes through. They are
  // stored as the pairs 0x10001, 1 and 1, 0x10000.
  pagetest::chooseItem(p->datePositionCombo(), 4);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(I::kChannelWriteV10, 1));
  const qxsim::Bytes w = received(I::kChannelWriteV10).front().body;
  EXPECT_EQ(le32(w, kNameX), 0x10001u);
  EXPECT_EQ(le32(w, kNameY), 1u);
  EXPECT_EQ(le32(w, kDateX), 1u);
  EXPECT_EQ(le32(w, kDateY), 0x10000u);
}

// A name may take 16 bytes in GB18030 and is never cut inside a character. Seventeen letters leave
// 16 bytes; one letter and eight two-byte characters leave 1 + 7 * 2 = 15, as the eighth would
// reach 17.
TEST_F(OsdPageTest, SeventeenByteNamesComeBackAsSixteenOrFifteen) {
  start();
  openWindow();
  OsdConfigViewController* p = showOsd();
  const QString han = QString::fromUtf8("\xe4\xb8\xad");  // two GB18030 bytes
  struct Case {
    QString typed;
    size_t bytes;
  } cases[] = {{QString(17, QLatin1Char('n')), 16}, {QStringLiteral("a") + han.repeated(8), 15}};
  size_t writes = 0;
  for (const Case& c : cases) {
    p->channelName()->clear();
    p->channelName()->setFocus();
    // Typed one character at a time, as a keyboard or an input method sends them.
    for (QChar ch : c.typed) QTest::sendKeyEvent(QTest::Click, p->channelName(), Qt::Key_unknown, QString(ch), {});
    // The field's text is converted before it is measured, because the limit counts GB18030 bytes
    // and not characters.
    auto shown = Gb18030::fromUtf8(p->channelName()->text().toStdString());
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->size(), c.bytes);
    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForReceived(I::kChannelWriteV10, ++writes));
    // The page must be enabled again before the next name is typed.
    ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
    const qxsim::Bytes w = received(I::kChannelWriteV10).back().body;
    // The string is built up to the first zero byte, so this also checks that the name is closed
    // where it should be.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data() + kName)), *shown);
    // The rest of the 32 bytes must be zero. The second name is one byte shorter than the first,
    // so a leftover byte would show here.
    for (size_t i = kName + c.bytes; i < kName + 32; ++i) EXPECT_EQ(w[i], 0) << i;
  }
}

// Camera modes are a feature of the second protocol generation.
TEST_F(OsdPageTest, ACopyToThreeChannelsOfWhichOneHasACameraModeSendsFourWrites) {
  qxsim::SimLoginDevice login = configtest::recorderLogin(4);
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  start(login);
  tagQX_ABILITY_INFO ability = device()->abilityInfo();
  // Only channel index 2 gets a camera mode. The abilities are changed before the window opens, so
  // the page is built with them.
  ability.bCameraMode[2] = true;
  device()->setAbilityInfo(&ability);
  openWindow();
  OsdConfigViewController* p = showOsd();
  // The mode list follows the channel on show, which has no camera mode, even though one of the
  // copy's targets has.
  EXPECT_FALSE(p->cameraModeCombo()->isVisibleTo(p));
  pagetest::setChecked(p->isDisplayChannelName(), false);
  // Three targets give three OSD writes, and the one with a camera mode adds a fourth of another
  // kind.
  ASSERT_TRUE(pagetest::copyThroughSheet(window(), p->copyToButton(), {1, 2, 3}));
  ASSERT_TRUE(waitForReceived(I::kOsdWriteV20, 3));
  ASSERT_TRUE(waitForReceived(I::kCameraWriteV20, 1));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  // The waits above are met as soon as enough messages are there. The exact counts come after
  // this, so that a surplus write would be noticed.
  ASSERT_TRUE(caughtUp());
  EXPECT_EQ(received(I::kOsdWriteV20).size(), 3u);
  EXPECT_EQ(received(I::kCameraWriteV20).size(), 1u);
  EXPECT_EQ(shownMessage(p), QString());
  // A copy carries no name: each target keeps its own.
  for (const qxsim::SimMessage& m : received(I::kOsdWriteV20)) {
    EXPECT_EQ(m.payloadText().find("<name>"), std::string::npos) << m.payloadText();
    EXPECT_NE(m.payloadText().find("<enable>0</enable>"), std::string::npos);
  }

  // A failing channel is listed once, whichever of its writes failed.
  answerNextWithError(I::kOsdWriteV20);
  // Both writes to the same channel are refused. The message still names it once, as 03, because
  // the index 2 is shown counted from 1.
  answerNextWithError(I::kCameraWriteV20);
  ASSERT_TRUE(pagetest::copyThroughSheet(window(), p->copyToButton(), {2}));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }, 10s));
  ASSERT_TRUE(pageIdle(p));
  EXPECT_EQ(shownMessage(p), "Copy to channel:03 failed.");
}

// Showing this page takes two reads, the OSD settings and the camera mode. If either fails Save
// stays off, so that a value that was never read cannot be written back.
TEST_F(OsdPageTest, ThePageIsEnabledOnlyWhenEveryReadOfItsShowingSucceeded) {
  qxsim::SimLoginDevice login = configtest::recorderLogin(4);
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  start(login);
  tagQX_ABILITY_INFO ability = device()->abilityInfo();
  ability.bCameraMode[0] = true;
  device()->setAbilityInfo(&ability);
  // The refusal is arranged before the window opens, as the opening already starts the reads.
  answerNextWithError(I::kCameraReadV20);
  openWindow();
  OsdConfigViewController* p = osd();
  ASSERT_TRUE(waitForReceived(I::kCameraReadV20, 1));
  ASSERT_TRUE(waitForReceived(I::kOsdReadV20, 1));
  ASSERT_TRUE(pageIdle(p));
  EXPECT_TRUE(p->cameraModeCombo()->isVisibleTo(p));
  EXPECT_EQ(p->cameraModeCombo()->currentIndex(), -1);
  EXPECT_FALSE(p->saveButton()->isEnabled()) << "the camera mode was not read";
  // The channel can still be changed, so the user is not stuck on the one that failed.
  EXPECT_TRUE(p->channelComBox()->isEnabled());

  // Shown again, both reads succeed.
  ASSERT_TRUE(clickPage("Mask"));
  ASSERT_TRUE(clickPage("OSD"));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  EXPECT_EQ(p->cameraModeCombo()->currentText(), "AHD");
  screenshot("osd_page_camera_mode", p);

  // A changed mode alone writes only the camera mode.
  pagetest::chooseItem(p->cameraModeCombo(), 1);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(I::kCameraWriteV20, 1));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  // The OSD settings were not touched, so no write of theirs may go out with the mode.
  EXPECT_TRUE(received(I::kOsdWriteV20).empty());
  EXPECT_NE(received(I::kCameraWriteV20).front().payloadText().find("TVI"), std::string::npos);
}

}  // namespace
