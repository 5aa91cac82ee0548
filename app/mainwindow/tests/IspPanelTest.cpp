// The image adjustment panel in the live view as a user meets it, against a
// simulated camera whose image side records every write: the channel's
// values shown, slider and check box writes, the advanced save with its
// checks and retry, both restores, the range fields' filter and the
// advanced view's stacking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <cstring>

#include "IspViewController.h"
#include "LivePanelsTestSupport.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"
#include "simulator/ImageDeviceSide.h"

namespace {

using namespace panelstest;
using previewtest::waitUntil;

class IspPanel : public LivePanels {
 protected:
  void SetUp() override {
    LivePanels::SetUp();
    if (HasFatalFailure()) return;
    isp_ = page_->ispViewController();
    ASSERT_TRUE(waitUntil([&] { return isp_->ispCfg().bSupportAdvanced && isp_->ispCfg().lBright == 128; }));
    ASSERT_TRUE(waitUntil([&] { return sectionTitles().size() == 4; }));
    ASSERT_TRUE(waitForAnsweredReads());
  }
  template <typename T>
  T* control(const char* name) {
    T* w = isp_->control<T>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  // The record the camera holds now, as the channel read or wrote it last.
  tagQX_ISP_CFG deviceRecord() {
    tagQX_ISP_CFG r;
    std::memset(&r, 0, sizeof r);
    if (auto c = channel_->ispCfg()) std::memcpy(&r, c.get(), sizeof r);
    return r;
  }
  bool cameraCaughtUp() { return LivePanels::cameraCaughtUp(Marker::PresetsRead); }
  // Waits until the camera took n image writes and the panel heard every
  // answer, and no further write followed.
  bool settled(size_t n) {
    // The camera's log shows what reached it; the panel hears the answers
    // later, on its own thread, and the channel's record changes before that.
    return waitUntil([&] { return camera_->ispWrites().size() == n; }) &&
           waitUntil([&] { return !isp_->isSaving() && !isp_->hasUnansweredWrites(); }) && cameraCaughtUp() &&
           camera_->ispWrites().size() == n;
  }
  // The whole text in one edit, as an input method commits it.
  void paste(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(field, &commit);
  }
  void pick(QComboBox* combo, int index) {
    // The keyboard of a closed combo box moves one item a key and tells the panel.
    combo->setFocus();
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
  }
  IspViewController* isp_ = nullptr;
};

TEST_F(IspPanel, ShowsTheChannelsValuesAndWritesOneRecordPerMove) {
  EXPECT_EQ(sectionTitles(), (QStringList{"Devices", "PTZ", "Image", "Advanced Settings"}));
  EXPECT_EQ(control<QSlider>("sliderBrightness")->value(), 128);
  EXPECT_EQ(control<QSlider>("sliderContrast")->value(), 120);
  EXPECT_EQ(control<QSlider>("sliderSaturation")->value(), 110);
  EXPECT_EQ(control<QSlider>("sliderHue")->value(), 100);
  EXPECT_EQ(control<QSlider>("sliderSharpen")->value(), 90);
  EXPECT_TRUE(control<QCheckBox>("btnMirror")->isChecked());
  EXPECT_FALSE(control<QCheckBox>("btnRotation")->isChecked());
  EXPECT_EQ(control<QLineEdit>("textFieldGainRangeMin")->text(), "10");
  EXPECT_EQ(control<QLineEdit>("textFieldGainRangeMax")->text(), "90");
  EXPECT_TRUE(control<QWidget>("viewMirrorRotation")->isVisible());
  saveShot(*page_->rightSectionView(), "isp-sections");
  saveShot(*isp_->basicIspView(), "isp-basic");
  saveShot(*isp_->advancedView(), "isp-advanced");

  // One key on the brightness slider: one 408-byte write, the read record
  // with the new brightness and the channel's number.
  tagQX_ISP_CFG expected = deviceRecord();
  expected.lBright = 255;
  expected.lChannel = channel_->index();
  QSlider* bright = control<QSlider>("sliderBrightness");
  bright->setFocus();
  QTest::keyClick(bright, Qt::Key_End);
  ASSERT_TRUE(settled(1));
  const tagQX_ISP_CFG written = deviceRecord();
  EXPECT_EQ(std::memcmp(&written, &expected, sizeof written), 0);
  const auto first = camera_->ispWrites().at(0).body;
  const std::string body(first.begin(), first.end());
  EXPECT_NE(body.find("255"), std::string::npos);

  // The flip box: one more write with bFlip set, the mirror as it was.
  QTest::mouseClick(control<QCheckBox>("btnRotation"), Qt::LeftButton, {}, QPoint(6, 10));
  ASSERT_TRUE(settled(2));
  expected.bFlip = true;
  const tagQX_ISP_CFG flipped = deviceRecord();
  EXPECT_EQ(std::memcmp(&flipped, &expected, sizeof flipped), 0);

  // A drag: many moves, never more than one write on its way, the last value written last.
  QSlider* contrast = control<QSlider>("sliderContrast");
  int moves = 0;
  QObject::connect(contrast, &QSlider::valueChanged, [&] { ++moves; });
  const QPoint from(contrast->width() * 120 / 255, contrast->height() / 2);
  QTest::mousePress(contrast, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 20; ++i) QTest::mouseMove(contrast, from + QPoint(-i * 3, 0), 2);
  QTest::mouseRelease(contrast, Qt::LeftButton, {}, from + QPoint(-60, 0));
  ASSERT_GT(moves, 5);
  ASSERT_TRUE(waitUntil([&] { return deviceRecord().lContrast == contrast->value(); }));
  ASSERT_TRUE(waitUntil([&] { return !isp_->isSaving(); }));
  ASSERT_TRUE(cameraCaughtUp());
  const size_t writes = camera_->ispWrites().size() - 2;
  EXPECT_GE(writes, 1u);
  EXPECT_LT(writes, size_t(moves));
  EXPECT_EQ(deviceRecord().lContrast, contrast->value());
  EXPECT_TRUE(isp_->alertMessage()->isHidden());
}

TEST_F(IspPanel, AdvancedSaveChecksItsRangesAndRetriesAfterAFailure) {
  QPushButton* ok = control<QPushButton>("btnAdvancedOk");
  QLineEdit* gainMin = control<QLineEdit>("textFieldGainRangeMin");
  QLineEdit* gainMax = control<QLineEdit>("textFieldGainRangeMax");
  QLineEdit* shutterMin = control<QLineEdit>("textFieldShutterRangeMin");
  QLineEdit* shutterMax = control<QLineEdit>("textFieldShutterRangeMax");

  // The first OK may write the record in its saved form (noise reduction
  // saved as 3, the IR cut with day/night item 0); a second one, unchanged,
  // writes nothing and says nothing.
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !isp_->isSaving(); }));
  ASSERT_TRUE(cameraCaughtUp());
  const size_t n0 = camera_->ispWrites().size();
  ASSERT_LE(n0, 1u);
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(cameraCaughtUp());
  EXPECT_EQ(camera_->ispWrites().size(), n0);
  EXPECT_FALSE(isp_->isSaving());
  EXPECT_TRUE(isp_->alertMessage()->isHidden());

  struct Case {
    const char *gMin, *gMax, *sMin, *sMax;
  };
  const Case invalid[] = {{"0", "90", "10", "90"},  {"10", "101", "10", "90"}, {"80", "20", "10", "90"},
                          {"10", "90", "10", "126"}, {"10", "90", "60", "50"}};
  for (const Case& c : invalid) {
    gainMin->setText(c.gMin);
    gainMax->setText(c.gMax);
    shutterMin->setText(c.sMin);
    shutterMax->setText(c.sMax);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(isp_->alertMessage()->isVisible()) << c.gMin << " " << c.gMax << " " << c.sMin << " " << c.sMax;
    EXPECT_EQ(isp_->alertMessage()->text(), "Invalid parameter.");
    EXPECT_FALSE(isp_->isSaving());
  }
  ASSERT_TRUE(cameraCaughtUp());
  EXPECT_EQ(camera_->ispWrites().size(), n0);

  // The camera refuses the next image write: "Save failed.", the panel's
  // record is the camera's again, and OK again sends the same edit.
  qxsim::SimReply refused;
  refused.status = 400;
  camera_->sim.scriptReply(qxsim::ImageIds::kIspWriteV20, refused);
  const tagQX_ISP_CFG before = deviceRecord();
  gainMin->setText("20");
  gainMax->setText("90");
  shutterMin->setText("10");
  shutterMax->setText("90");
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_TRUE(isp_->isSaving());
  EXPECT_TRUE(isp_->alertMessage()->isHidden());
  ASSERT_TRUE(waitUntil([&] { return !isp_->isSaving(); }));
  EXPECT_EQ(isp_->alertMessage()->text(), "Save failed.");
  EXPECT_TRUE(isp_->alertMessage()->isVisible());
  EXPECT_EQ(isp_->ispCfg().gainCtl.lCurMin, before.gainCtl.lCurMin);
  EXPECT_EQ(gainMin->text(), "20");  // the edit stays for the retry
  EXPECT_EQ(camera_->ispWrites().size(), n0);
  saveShot(*isp_->advancedView(), "isp-save-failed");

  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(settled(n0 + 1));
  EXPECT_TRUE(isp_->alertMessage()->isHidden());
  tagQX_ISP_CFG expected;
  std::memcpy(&expected, &before, sizeof expected);
  expected.gainCtl.lCurMin = 20;
  expected.lChannel = channel_->index();
  // The saving rules: day/night item 0 sets the IR cut, noise reduction item 1 is saved as 3.
  expected.eIRCut = expected.eDayNightMode == 0 ? 1 : expected.eIRCut;
  expected.eNR3D = expected.eNR3D != 0 ? 3 : 0;
  const tagQX_ISP_CFG saved = deviceRecord();
  EXPECT_EQ(std::memcmp(&saved, &expected, sizeof saved), 0);
  EXPECT_EQ(std::memcmp(&isp_->ispCfg(), &isp_->ispCfgTmp(), sizeof saved), 0);
}

TEST_F(IspPanel, BothRestoresMergeTheFactoryValuesAndSayWhichInTheWrite) {
  QSlider* bright = control<QSlider>("sliderBrightness");
  bright->setFocus();
  QTest::keyClick(bright, Qt::Key_End);
  ASSERT_TRUE(settled(1));
  ASSERT_EQ(deviceRecord().lBright, 255);

  // Basic: brightness, contrast, saturation, hue and (advanced camera) sharpness, mirror, flip.
  QTest::mouseClick(control<QPushButton>("btnBasicDefault"), Qt::LeftButton);
  ASSERT_TRUE(settled(2));
  tagQX_ISP_CFG r = deviceRecord();
  EXPECT_EQ(r.lDefault, 1);
  EXPECT_EQ(r.lBright, 128);
  EXPECT_EQ(r.lContrast, 120);
  EXPECT_EQ(r.lSharpen, 90);
  EXPECT_EQ(bright->value(), 128);
  EXPECT_EQ(isp_->defaultValue(), 1);

  // Advanced: everything else from the factory, the basic values kept.
  control<QLineEdit>("textFieldGainRangeMin")->setText("30");
  QTest::mouseClick(control<QPushButton>("btnAdvancedOk"), Qt::LeftButton);
  ASSERT_TRUE(settled(3));
  ASSERT_EQ(deviceRecord().gainCtl.lCurMin, 30);
  bright->setFocus();
  QTest::keyClick(bright, Qt::Key_Home);
  ASSERT_TRUE(settled(4));
  QTest::mouseClick(control<QPushButton>("btnAdvancedDefault"), Qt::LeftButton);
  ASSERT_TRUE(settled(5));
  r = deviceRecord();
  EXPECT_EQ(r.lDefault, 2);
  EXPECT_EQ(r.gainCtl.lCurMin, 10);
  EXPECT_EQ(r.lBright, 0);
  EXPECT_EQ(control<QLineEdit>("textFieldGainRangeMin")->text(), "10");
}

TEST_F(IspPanel, RangeFieldsKeepSixDigitsClampedAsTheyAreTyped) {
  struct Case {
    const char* field;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"textFieldGainRangeMin", "12a3", "12"},    {"textFieldGainRangeMax", "250", "100"},
      {"textFieldGainRangeMin", "", "1"},         {"textFieldGainRangeMin", " 5", ""},
      {"textFieldShutterRangeMax", "", "0"},      {"textFieldShutterRangeMin", "0007", "7"},
      {"textFieldShutterRangeMax", "1234567", "125"}, {"textFieldGainRangeMax", "\u4e2d5", "1"},
  };
  for (const Case& c : cases) {
    QLineEdit* f = control<QLineEdit>(c.field);
    // The gain range shows in exposure mode 1, the shutter range in mode 2.
    pick(control<QComboBox>("comboExposureMode"), QString(c.field).contains("Gain") ? 1 : 2);
    ASSERT_TRUE(waitUntil([&] { return f->isVisible(); })) << c.field;
    if (*c.typed == 0) {
      f->setFocus();
      f->selectAll();
      QTest::keyClick(f, Qt::Key_Backspace);
    } else {
      paste(f, QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(f->text(), QString::fromUtf8(c.shown)) << c.field << " '" << c.typed << "'";
  }
  // Typed key by key, each change is filtered at once.
  pick(control<QComboBox>("comboExposureMode"), 1);
  QLineEdit* f = control<QLineEdit>("textFieldGainRangeMin");
  ASSERT_TRUE(waitUntil([&] { return f->isVisible(); }));
  f->setFocus();
  f->selectAll();
  QTest::keyClicks(f, "4x2");
  EXPECT_EQ(f->text(), "42");
}

TEST_F(IspPanel, ModeChoicesStackTheAdvancedGroups) {
  QWidget* adv = isp_->advancedView();
  auto shown = [&](const char* name) { return control<QWidget>(name)->isVisibleTo(adv); };
  auto height = [&](const char* name) { return control<QWidget>(name)->height(); };
  const int group = IspViewController::kComboHeight + IspViewController::kGroupPadding;

  pick(control<QComboBox>("comboBacklight"), 2);
  ASSERT_TRUE(waitUntil([&] { return shown("viewDRCTarget"); }));
  EXPECT_FALSE(shown("viewBLCTarget"));
  EXPECT_EQ(height("viewBacklight"), group + height("viewDRCTarget") + 10);
  EXPECT_EQ(isp_->ispCfgTmp().eBLCType, 2);
  pick(control<QComboBox>("comboBacklight"), 1);
  ASSERT_TRUE(waitUntil([&] { return shown("viewBLCTarget"); }));
  EXPECT_FALSE(shown("viewDRCTarget"));

  // White balance by its text: "Manual" shows the red and blue gains before any OK.
  QComboBox* wb = control<QComboBox>("comboWhiteBalance");
  const int manual = wb->findText("Manual");
  ASSERT_GE(manual, 0);
  pick(wb, manual);
  ASSERT_TRUE(waitUntil([&] { return shown("viewRedAndBlueGain"); }));
  EXPECT_EQ(isp_->ispCfgTmp().eScencMode, 3);
  EXPECT_EQ(height("viewWhiteBalance"), group + height("viewRedAndBlueGain") + 10);

  // Exposure rows by mode.
  QComboBox* exposure = control<QComboBox>("comboExposureMode");
  struct Row {
    int mode;
    bool gainRange, shutterRange, fixed;
  };
  const bool v1 = isp_->ispCfgTmp().lIspVersion == 1;
  const Row rows[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                      {3, v1, v1, !v1}};
  for (const Row& r : rows) {
    pick(exposure, r.mode);
    ASSERT_TRUE(waitUntil([&] { return isp_->ispCfgTmp().eExpType == r.mode; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown("viewGainRange"), r.gainRange) << r.mode;
    EXPECT_EQ(shown("viewShutterRange"), r.shutterRange) << r.mode;
    EXPECT_EQ(shown("viewGainAndShutter"), r.fixed) << r.mode;
  }
  // The groups stand one on another; the view ends under the buttons.
  int y = 10;
  for (const char* g : {"viewAntiFlick", "viewExposureMode", "viewWhiteBalance", "viewDayNight", "viewBacklight",
                        "viewNR3D", "viewEnd"}) {
    EXPECT_EQ(control<QWidget>(g)->y(), y) << g;
    y += height(g);
  }
  EXPECT_EQ(adv->height(), y);
  // Nothing of this was written.
  EXPECT_TRUE(camera_->ispWrites().empty());
  saveShot(*adv, "isp-modes");
}

TEST_F(IspPanel, OnlyItsChannelsAnswersCountAndDeviceEnumsAreChecked) {
  // A second camera: its answers are not this panel's.
  PanelCamera other;
  const QXDevicePtr d2 = other.addDevice("Yard");
  ASSERT_TRUE(previewtest::logIn(d2));
  const QXChannelPtr foreign = d2->channelAt(0);
  ASSERT_TRUE(foreign);
  auto post = [&](const QXChannelPtr& c, const char* name, bool ok) {
    page_->previewControlerHandleNotification(
        Notification{QString::fromLatin1(QXNotification::RemoteConfigResponse), c.get(),
                     {{QXNotification::KeyRemoteConfigChannel, QVariant::fromValue(c)},
                      {QXNotification::KeyRemoteConfigName, QString::fromLatin1(name)},
                      {QXNotification::KeyRemoteConfigResponse,
                       QString::fromLatin1(ok ? QXNotification::RemoteConfigSuccess : QXNotification::RemoteConfigFail)}}});
  };
  // Another channel's failed write neither ends this panel's save nor says it failed.
  control<QLineEdit>("textFieldGainRangeMin")->setText("25");
  QTest::mouseClick(control<QPushButton>("btnAdvancedOk"), Qt::LeftButton);
  ASSERT_TRUE(isp_->isSaving());
  post(foreign, "setIsp", false);
  EXPECT_TRUE(isp_->isSaving());
  EXPECT_TRUE(isp_->alertMessage()->isHidden());
  // A read answer while the save is on its way changes nothing.
  const int64_t brightness = isp_->ispCfg().lBright;
  post(channel_, "Isp", false);
  EXPECT_EQ(isp_->ispCfg().lBright, brightness);
  ASSERT_TRUE(settled(1));
  EXPECT_TRUE(isp_->alertMessage()->isHidden());
  EXPECT_EQ(deviceRecord().gainCtl.lCurMin, 25);
  post(foreign, "Isp", false);
  EXPECT_TRUE(isp_->ispCfg().bSupportAdvanced);

  // Values the panel has no item for select none, and nothing breaks.
  tagQX_ISP_CFG odd = deviceRecord();
  odd.eAntiflick = 99;
  odd.eExpType = -4;
  odd.eBLCType = 3;
  odd.eShutterAjust = 1000;
  odd.lIspVersion = 0;
  odd.lSizeOfScencModes = 40;
  odd.scencModeList[0] = 77;
  channel_->setIspCfg(&odd);
  post(channel_, "Isp", true);
  EXPECT_EQ(control<QComboBox>("comboAntiFlick")->currentIndex(), -1);
  EXPECT_EQ(control<QComboBox>("comboExposureMode")->currentIndex(), -1);
  EXPECT_EQ(control<QComboBox>("comboBacklight")->currentIndex(), -1);
  EXPECT_EQ(control<QComboBox>("comboShutter")->currentIndex(), -1);
  ASSERT_TRUE(waitUntil([&] { return control<QComboBox>("comboWhiteBalance")->count() == 8; }));
  EXPECT_FALSE(control<QComboBox>("comboWhiteBalance")->itemText(0).isEmpty());
  d2->closeAsync();
  d2->deviceRequestQueue().sync([] {});
}

}  // namespace

namespace {

TEST_F(IspPanel, ACameraWithoutAdvancedSettingsKeepsSharpnessMirrorAndFlipOnABasicRestore) {
  // The channel's record as a camera without advanced settings reports it.
  tagQX_ISP_CFG plain;
  std::memset(&plain, 0, sizeof plain);
  plain.lBright = 10;
  plain.lContrast = 20;
  plain.lSaturation = 30;
  plain.lHue = 40;
  plain.lSharpen = 5;
  channel_->setIspCfg(&plain);
  page_->previewControlerHandleNotification(Notification{
      QString::fromLatin1(QXNotification::RemoteConfigResponse), channel_.get(),
      {{QXNotification::KeyRemoteConfigChannel, QVariant::fromValue(channel_)},
       {QXNotification::KeyRemoteConfigName, QStringLiteral("Isp")},
       {QXNotification::KeyRemoteConfigResponse, QString::fromLatin1(QXNotification::RemoteConfigSuccess)}}});
  ASSERT_TRUE(waitUntil([&] { return sectionTitles() == QStringList({"Devices", "PTZ", "Image"}); }));
  EXPECT_FALSE(isp_->isSupportAdvance());
  // The default button stands 10 under the saturation slider, the view ends under it.
  QWidget* basic = isp_->basicIspView();
  EXPECT_FALSE(control<QWidget>("viewMirrorRotation")->isVisibleTo(basic));
  QPushButton* def = control<QPushButton>("btnBasicDefault");
  EXPECT_EQ(def->y(), control<QSlider>("sliderSaturation")->geometry().bottom() + 1 + 10);
  EXPECT_GT(basic->height(), def->geometry().bottom());
  saveShot(*basic, "isp-basic-plain");

  QTest::mouseClick(def, Qt::LeftButton);
  ASSERT_TRUE(settled(1));
  const tagQX_ISP_CFG r = deviceRecord();
  EXPECT_EQ(r.lDefault, 1);
  EXPECT_EQ(r.lBright, 128);  // the factory's
  EXPECT_EQ(r.lHue, 100);
  EXPECT_EQ(r.lSharpen, 5);  // kept
  EXPECT_FALSE(r.bMirror);
  EXPECT_FALSE(r.bSupportAdvanced);
}

}  // namespace
