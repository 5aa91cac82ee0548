// The PTZ panel and its editors in the live view as a user meets them,
// against a simulated camera that keeps presets and cruises and records
// every PTZ command: naming, calling and deleting presets, editing, running
// and stopping a cruise, a refused write, and the answers the panel skips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QHeaderView>
#include <QTest>

#include <cstring>

#include "LivePanelsTestSupport.h"
#include "NotificationCenter.h"
#include "PtzNameText.h"
#include "PtzViewController.h"
#include "QXNotifications.h"

namespace {

using namespace panelstest;
using previewtest::waitUntil;

constexpr uint32_t kPresetWriteV20 = 19;

class PtzPanel : public LivePanels {
 protected:
  void SetUp() override {
    LivePanels::SetUp();
    if (HasFatalFailure()) return;
    ptz_ = page_->ptzViewController();
    ASSERT_TRUE(waitUntil([&] { return ptz_->btnSet()->isEnabled(); }));
    ASSERT_TRUE(waitForAnsweredReads());
  }
  void selectRow(int row) {
    QTableView* t = ptz_->tableView();
    t->scrollTo(t->model()->index(row, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, 1)).center());
    ASSERT_EQ(t->selectionModel()->selectedRows().value(0).row(), row);
  }
  void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  bool waiting() const { return !ptz_->btnSet()->isEnabled(); }
  void post(const QXChannelPtr& c, const char* name, bool ok) {
    page_->previewControlerHandleNotification(Notification{
        QString::fromLatin1(QXNotification::RemoteConfigResponse), c.get(),
        {{QXNotification::KeyRemoteConfigChannel, QVariant::fromValue(c)},
         {QXNotification::KeyRemoteConfigName, QString::fromLatin1(name)},
         {QXNotification::KeyRemoteConfigResponse,
          QString::fromLatin1(ok ? QXNotification::RemoteConfigSuccess : QXNotification::RemoteConfigFail)}}});
  }
  std::vector<qxsim::SimPresetOp> ops() const { return camera_->ptz->presetOps(); }

  PtzViewController* ptz_ = nullptr;
};

TEST_F(PtzPanel, PresetsAreNamedCalledAndDeleted) {
  EXPECT_EQ(ptz_->numberOfRows(), 128);
  EXPECT_EQ(ptz_->btnStart()->text(), "Call");
  EXPECT_EQ(ptz_->btnDelOrStop()->text(), "Del");
  EXPECT_EQ(ptz_->cellText(0, "Id"), "  1");
  EXPECT_EQ(ptz_->cellText(127, "Id"), "  128");
  EXPECT_EQ(ptz_->cellText(2, "State"), "");

  // Set on row 3: the editor shows id 3; an empty name keeps it open.
  selectRow(2);
  click(ptz_->btnSet());
  PresetWindow* editor = ptz_->presetWindow();
  ASSERT_TRUE(editor && editor->isVisible());
  EXPECT_EQ(editor->parentWidget(), page_->window());
  EXPECT_EQ(editor->idTextField()->text(), "3");
  EXPECT_EQ(editor->nameTextField()->text(), "");
  click(editor->okButton());
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(editor->alertMessage()->isVisible());
  EXPECT_EQ(editor->alertMessage()->text(), PresetWindow::kEmptyNameAlert);
  saveShot(*editor, "ptz-preset-editor");
  editor->nameTextField()->setFocus();
  QTest::keyClicks(editor->nameTextField(), "Door");
  click(editor->okButton());
  EXPECT_FALSE(editor->isVisible());
  // Shown at once, the panel waiting for the camera's answer.
  EXPECT_EQ(ptz_->cellText(2, "Name"), "Door");
  EXPECT_EQ(ptz_->cellText(2, "State"), "Set");
  EXPECT_TRUE(waiting());
  EXPECT_TRUE(ptz_->isSaving());
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  EXPECT_FALSE(ptz_->isSaving());
  ASSERT_EQ(ops().size(), 1u);
  EXPECT_EQ(ops()[0].command, "setPos");
  EXPECT_EQ(ops()[0].id, 2);
  EXPECT_EQ(ops()[0].channel, 0u);
  ASSERT_EQ(camera_->ptz->presets(0).size(), 1u);
  EXPECT_EQ(camera_->ptz->presets(0)[0].name, "Door");

  // Calling an empty preset sends nothing; calling a set one moves the camera.
  selectRow(5);
  click(ptz_->btnStart());
  ASSERT_TRUE(cameraCaughtUp(Marker::ImageRead));
  EXPECT_EQ(ops().size(), 1u);
  selectRow(2);
  click(ptz_->btnStart());
  ASSERT_TRUE(waitUntil([&] { return ops().size() == 2; }));
  EXPECT_EQ(ops()[1].command, "toPos");
  EXPECT_EQ(ops()[1].id, 2);
  EXPECT_FALSE(waiting());  // a call is not waited for
  saveShot(*page_->rightSectionView(), "ptz-presets");

  // Delete: the set one and an empty one both send the delete.
  click(ptz_->btnDelOrStop());
  EXPECT_EQ(ptz_->cellText(2, "State"), "");
  ASSERT_TRUE(waitUntil([&] { return ops().size() == 3 && !waiting(); }));
  EXPECT_EQ(ops()[2].command, "delPos");
  EXPECT_TRUE(camera_->ptz->presets(0).empty());
  selectRow(7);
  click(ptz_->btnDelOrStop());
  ASSERT_TRUE(waitUntil([&] { return ops().size() == 4 && !waiting(); }));
  EXPECT_EQ(ops()[3].command, "delPos");
  EXPECT_EQ(ops()[3].id, 7);
  EXPECT_TRUE(ptz_->alertMessage()->isHidden());
}

TEST_F(PtzPanel, ARefusedWriteSaysSoAndShowsTheCamerasList) {
  qxsim::SimReply refused;
  refused.status = 400;
  camera_->sim.scriptReply(kPresetWriteV20, refused);
  selectRow(4);
  click(ptz_->btnSet());
  ptz_->presetWindow()->nameTextField()->setFocus();
  QTest::keyClicks(ptz_->presetWindow()->nameTextField(), "Porch");
  click(ptz_->presetWindow()->okButton());
  EXPECT_EQ(ptz_->cellText(4, "State"), "Set");
  // The refusal: "Save failed.", the list read again, the edit gone.
  ASSERT_TRUE(waitUntil([&] { return ptz_->alertMessage()->isVisible(); }));
  EXPECT_EQ(ptz_->alertMessage()->text(), "Save failed.");
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  EXPECT_EQ(ptz_->cellText(4, "State"), "");
  EXPECT_EQ(ptz_->cellText(4, "Name"), "");
  EXPECT_TRUE(camera_->ptz->presets(0).empty());
  saveShot(*page_->rightSectionView(), "ptz-save-failed");

  // A refused delete brings the preset back.
  click(ptz_->btnSet());
  ptz_->presetWindow()->nameTextField()->setFocus();
  QTest::keyClicks(ptz_->presetWindow()->nameTextField(), "Porch");
  click(ptz_->presetWindow()->okButton());
  ASSERT_TRUE(waitUntil([&] { return !waiting() && camera_->ptz->presets(0).size() == 1; }));
  EXPECT_TRUE(ptz_->alertMessage()->isHidden());
  camera_->sim.scriptReply(kPresetWriteV20, refused);
  click(ptz_->btnDelOrStop());
  EXPECT_EQ(ptz_->cellText(4, "State"), "");
  ASSERT_TRUE(waitUntil([&] { return ptz_->alertMessage()->isVisible() && !waiting(); }));
  EXPECT_EQ(ptz_->cellText(4, "State"), "Set");
  EXPECT_EQ(ptz_->cellText(4, "Name"), "Porch");

  // A refused cruise: the cruise list is read again, the edit gone.
  constexpr uint32_t kCruiseWriteV20 = 20;
  click(ptz_->segment(1));
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  selectRow(0);
  click(ptz_->btnSet());
  CruiseWindow* cruise = ptz_->cruiseWindow();
  cruise->nameTextField()->setFocus();
  QTest::keyClicks(cruise->nameTextField(), "Lap");
  camera_->sim.scriptReply(kCruiseWriteV20, refused);
  click(cruise->button("okButton"));
  EXPECT_EQ(ptz_->cellText(0, "Name"), "Lap");
  ASSERT_TRUE(waitUntil([&] { return ptz_->cellText(0, "Name").isEmpty() && !waiting(); }));
  EXPECT_EQ(ptz_->alertMessage()->text(), "Save failed.");
  EXPECT_TRUE(camera_->ptz->cruises(0).empty());
}

TEST_F(PtzPanel, ACruiseIsEditedRunAndStopped) {
  // Name preset 3 first, so the key position editor labels it.
  selectRow(2);
  click(ptz_->btnSet());
  ptz_->presetWindow()->nameTextField()->setFocus();
  QTest::keyClicks(ptz_->presetWindow()->nameTextField(), "Door");
  click(ptz_->presetWindow()->okButton());
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));

  click(ptz_->segment(1));
  EXPECT_EQ(ptz_->modeSelected(), 1);
  EXPECT_EQ(ptz_->btnStart()->text(), "Run");
  EXPECT_EQ(ptz_->btnDelOrStop()->text(), "Stop");
  EXPECT_TRUE(waiting());
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  EXPECT_EQ(ptz_->numberOfRows(), 1);
  EXPECT_EQ(ptz_->cellText(0, "Id"), "  1");
  EXPECT_EQ(ptz_->cellText(0, "State"), "");

  // Running a cruise the camera has not defined sends nothing.
  selectRow(0);
  click(ptz_->btnStart());
  ASSERT_TRUE(cameraCaughtUp(Marker::ImageRead));
  EXPECT_TRUE(camera_->ptz->ptzCommands().empty());

  click(ptz_->btnSet());
  CruiseWindow* cruise = ptz_->cruiseWindow();
  ASSERT_TRUE(cruise && cruise->isVisible());
  EXPECT_EQ(cruise->idTextField()->text(), "1");
  EXPECT_EQ(cruise->tableView()->model()->rowCount(), 16);
  EXPECT_EQ(cruise->tableView()->model()->headerData(3, Qt::Horizontal).toString(), "Speed");
  EXPECT_EQ(cruise->cellText(0, 0), "1");
  EXPECT_EQ(cruise->cellText(0, 1), "");  // no preset, no dwell time, no speed shown
  EXPECT_EQ(cruise->cruise().iTime[0], 1);
  EXPECT_EQ(cruise->cruise().iSpeed[0], 1);

  // Key position 1 through its editor, double-clicked.
  QTableView* t = cruise->tableView();
  const QPoint row0 = t->visualRect(t->model()->index(0, 1)).center();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, row0);
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, row0);
  KeyPosSetWindow* key = cruise->keyPosSetWindow();
  ASSERT_TRUE(key->isVisible());
  EXPECT_EQ(key->keyPosTextField()->text(), "1");
  EXPECT_EQ(key->presetIdComboBox()->currentIndex(), -1);
  EXPECT_EQ(key->dwellTimeTextField()->text(), "1");
  EXPECT_EQ(key->presetIdComboBox()->itemText(2), "Door (set)");
  EXPECT_EQ(key->presetIdComboBox()->itemText(3), "preset4 (no set)");
  key->presetIdComboBox()->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(key->presetIdComboBox(), Qt::Key_Down);
  EXPECT_EQ(key->presetIdComboBox()->currentIndex(), 2);
  key->dwellTimeTextField()->setFocus();
  key->dwellTimeTextField()->selectAll();
  QTest::keyClicks(key->dwellTimeTextField(), "45");
  EXPECT_EQ(key->dwellTimeTextField()->text(), "30");
  key->speedTextField()->setFocus();
  key->speedTextField()->selectAll();
  QTest::keyClicks(key->speedTextField(), "99");
  EXPECT_EQ(key->speedTextField()->text(), "64");
  saveShot(*key, "ptz-keypos-editor");
  click(key->okButton());
  EXPECT_FALSE(key->isVisible());
  EXPECT_EQ(cruise->cellText(0, 1), "3");
  EXPECT_EQ(cruise->cellText(0, 2), "30");
  EXPECT_EQ(cruise->cellText(0, 3), "64");

  // An empty name keeps the editor open; then the cruise goes to the camera.
  click(cruise->button("okButton"));
  EXPECT_TRUE(cruise->isVisible());
  EXPECT_TRUE(cruise->alertMessage()->isVisible());
  cruise->nameTextField()->setFocus();
  QTest::keyClicks(cruise->nameTextField(), "Round");
  saveShot(*cruise, "ptz-cruise-editor");
  click(cruise->button("okButton"));
  EXPECT_FALSE(cruise->isVisible());
  EXPECT_EQ(ptz_->cellText(0, "Name"), "Round");
  EXPECT_EQ(ptz_->cellText(0, "State"), "Set");
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  const auto kept = camera_->ptz->cruises(0);
  ASSERT_EQ(kept.count(0), 1u);
  EXPECT_EQ(kept.at(0).name, "Round");
  ASSERT_EQ(kept.at(0).keyPos.size(), 1u);
  const qxsim::SimKeyPos kp = kept.at(0).keyPos.begin()->second;
  EXPECT_EQ(kp.presetId, 2);
  EXPECT_EQ(kp.dwellTime, 30);
  EXPECT_EQ(kp.speed, 64);

  // Run marks it starting at once; Stop takes the mark back. Both at speed 3.
  selectRow(0);
  click(ptz_->btnStart());
  EXPECT_EQ(ptz_->cellText(0, "State"), "Starting");
  ASSERT_TRUE(waitUntil([&] { return camera_->ptz->ptzCommands().size() == 1; }));
  click(ptz_->btnDelOrStop());
  EXPECT_EQ(ptz_->cellText(0, "State"), "Set");
  ASSERT_TRUE(waitUntil([&] { return camera_->ptz->ptzCommands().size() == 2; }));
  const auto cmds = camera_->ptz->ptzCommands();
  EXPECT_EQ(cmds[0].word, "startPatrol");
  EXPECT_EQ(cmds[1].word, "stopPatrol");
  for (const auto& c : cmds) {
    EXPECT_EQ(c.speed, 3u);
    EXPECT_EQ(c.patrolId, 0);
    EXPECT_EQ(c.channel, 0u);
  }
  saveShot(*page_->rightSectionView(), "ptz-cruise");

  // Clear all: every key position {-1, 1, 1}, the name gone; OK needs a name again.
  click(ptz_->btnSet());
  cruise->clearAllBtnClicked();
  EXPECT_EQ(cruise->nameTextField()->text(), "");
  EXPECT_EQ(cruise->cruise().iPresetId[0], -1);
  EXPECT_EQ(cruise->cruise().iTime[0], 1);
  cruise->nameTextField()->setFocus();
  QTest::keyClicks(cruise->nameTextField(), "Empty");
  tagQX_PTZ_CRUISE returned{};
  struct Catch : CruiseWindowDelegate {
    tagQX_PTZ_CRUISE* out;
    void cruiseWindowCruise(CruiseWindow*, tagQX_PTZ_CRUISE c) override { *out = c; }
  } catcher;
  catcher.out = &returned;
  cruise->setCruiseDelegate(&catcher);
  click(cruise->button("okButton"));
  EXPECT_EQ(returned.iValid, 0);
  EXPECT_EQ(returned.iPatrolId, 0);
  EXPECT_STREQ(returned.name, "Empty");
}

TEST_F(PtzPanel, AnswersWithBadIdsOtherChannelsOrDuringASaveAreSkipped) {
  auto table = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(table.get(), 0, sizeof *table);
  table->iTotal = 4;
  table->preset[0].iPresetId = 128;
  table->preset[1].iPresetId = -1;
  table->preset[2].iPresetId = 9;
  std::memcpy(table->preset[2].name, "\xc7\xb0\xc3\xc5", 4);  // GB18030
  table->preset[3].iPresetId = 10;
  std::memset(table->preset[3].name, 'a', 32);  // no NUL in the field
  // From here the camera leaves the panel's own list reads unanswered: its
  // answer lands in the channel on the SDK's thread at any moment, and
  // would race with the tables set below.
  auto silent = [](qxsim::SimConnection&, const qxsim::SimMessage&) {};
  camera_->sim.on(2, kPresetReadV20, silent);
  // The panel waits for a list only with Set disabled.
  ptz_->viewDidAppear_10_9();
  ASSERT_TRUE(waiting());
  channel_->setPreset(table.get());
  post(channel_, "Preset", true);
  EXPECT_FALSE(waiting());
  int valid = 0;
  for (const auto& e : ptz_->presetList().preset) valid += e.iValid;
  EXPECT_EQ(valid, 2);
  EXPECT_EQ(ptz_->cellText(9, "Name"), QString::fromUtf8("\u524d\u95e8"));
  EXPECT_EQ(ptz_->cellText(10, "Name"), QString(31, 'a'));

  // Answers while the list is shown (Set enabled) or for another channel change nothing.
  table->iTotal = 1;
  table->preset[0].iPresetId = 20;
  channel_->setPreset(table.get());
  post(channel_, "Preset", true);
  EXPECT_EQ(ptz_->cellText(20, "State"), "");
  ptz_->viewDidAppear_10_9();
  post(nullptr, "Preset", true);
  EXPECT_TRUE(waiting());
  // A failed read leaves the list empty and the controls waiting.
  post(channel_, "Preset", false);
  EXPECT_EQ(ptz_->cellText(9, "State"), "");
  EXPECT_TRUE(waiting());

  // Cruises: patrol 6 is skipped; key positions of an undefined cruise are {-1, 1, 1}.
  click(ptz_->segment(1));
  ASSERT_TRUE(waitUntil([&] { return !waiting(); }));
  camera_->sim.on(2, kCruiseReadV20, silent);
  ptz_->viewDidAppear_10_9();
  tagQX_PTZ_CRUISE_CFG cruises{};
  cruises.iTotal = 2;
  cruises.cruise[0].iPatrolId = 6;
  cruises.cruise[0].iValid = 1;
  cruises.cruise[1].iPatrolId = 0;
  cruises.cruise[1].iValid = 1;
  cruises.cruise[1].iStarting = 1;
  for (int k = 0; k < 16; ++k) cruises.cruise[1].iPresetId[k] = -1;
  cruises.cruise[1].iPresetId[0] = 4;
  cruises.cruise[1].iTime[0] = 7;
  std::strcpy(cruises.cruise[1].name, "Night");
  channel_->setCruise(&cruises);
  post(channel_, "Cruise", true);
  EXPECT_EQ(ptz_->cellText(0, "State"), "Starting");
  EXPECT_EQ(ptz_->cellText(0, "Name"), "Night");
  EXPECT_EQ(ptz_->cruiseAt(0).iPresetId[0], 4);
  EXPECT_EQ(ptz_->cruiseAt(1).iValid, 0);
  EXPECT_EQ(ptz_->cruiseAt(5).iPresetId[3], -1);
  EXPECT_EQ(ptz_->cruiseAt(5).iTime[3], 1);
  EXPECT_EQ(ptz_->cruiseAt(5).iSpeed[3], 1);
  // A "Preset" answer in cruise mode is dropped.
  ptz_->viewDidAppear_10_9();
  post(channel_, "Preset", true);
  EXPECT_TRUE(waiting());
}

// The editors on their own: name filter and cut, clamps, labels.
TEST(PtzEditors, NamesAreCutAfterWholeGb18030Characters) {
  struct Case {
    QString typed;
    int bytes;  // GB18030 bytes kept
  };
  const QString twoByte = QString::fromUtf8("\u4e2d");       // 2 bytes
  const QString fourByte = QString::fromUtf8("\U0001F600");  // 4 bytes
  const Case cases[] = {
      {QString(40, 'x'), 31},            {QString(31, 'x'), 31},       {twoByte.repeated(16), 30},
      {QString("a") + twoByte.repeated(16), 31}, {fourByte.repeated(8), 28}, {QString("abc") + fourByte.repeated(8), 31},
      {QString("ab") + fourByte.repeated(8), 30}, {QString(" lead"), 0},
  };
  PresetWindow w;
  w.show();
  QLineEdit* name = w.nameTextField();
  for (const Case& c : cases) {
    name->setFocus();
    name->selectAll();
    QInputMethodEvent commit;  // the whole text in one edit
    commit.setCommitString(c.typed);
    QCoreApplication::sendEvent(name, &commit);
    EXPECT_EQ(PtzNameText::toBytes(name->text(), 64).size(), c.bytes) << c.typed.toStdString();
    EXPECT_TRUE(c.typed.startsWith(name->text()) || name->text().isEmpty()) << c.typed.toStdString();
  }
  // The cursor stays where the user left it.
  name->setText(QString(30, 'x'));
  name->setCursorPosition(10);
  QTest::keyClicks(name, "yz");
  EXPECT_EQ(name->text().size(), 31);
  EXPECT_EQ(name->cursorPosition(), 12);
  // Stored as GB18030 bytes, read back the same.
  tagQX_PTZ_PRESET p{};
  p.iPtzCmd = 15;
  p.iPresetId = 4;
  w.setPreset(p);
  EXPECT_EQ(w.idTextField()->text(), "5");
  name->setText(QString::fromUtf8("\u524d\u95e8"));
  tagQX_PTZ_PRESET got{};
  struct Catch : PresetWindowDelegate {
    tagQX_PTZ_PRESET* out;
    void presetWindowPreset(PresetWindow*, tagQX_PTZ_PRESET r) override { *out = r; }
  } catcher;
  catcher.out = &got;
  w.setPresetDelegate(&catcher);
  w.okBtnClicked();
  EXPECT_EQ(got.iPtzCmd, 15);
  EXPECT_EQ(got.iPresetId, 4);
  EXPECT_EQ(std::memcmp(got.name, "\xc7\xb0\xc3\xc5\0", 5), 0);
  EXPECT_EQ(PtzNameText::fromField(got.name), QString::fromUtf8("\u524d\u95e8"));
  // Bytes that are not GB18030 show as no name.
  const char bad[32] = {'\x81'};
  EXPECT_EQ(PtzNameText::fromField(bad), "");
}

TEST(PtzEditors, KeyPositionsClampAndLabel) {
  KeyPosSetWindow w;
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  tagQX_PTZ_CRUISE c{};
  for (int k = 0; k < 16; ++k) PtzKeyPos::clear(c, k);
  c.iPresetId[5] = 20;
  c.iTime[5] = 12;
  c.iSpeed[5] = 40;
  PtzPresetList list{};
  list.preset[20].iValid = 1;
  std::strcpy(list.preset[7].name, "Gate");
  EXPECT_FALSE(w.setKeyPos(c, list, 16));
  ASSERT_TRUE(w.setKeyPos(c, list, 5));
  EXPECT_EQ(w.keyPosTextField()->text(), "6");
  EXPECT_EQ(w.presetIdComboBox()->count(), 128);
  EXPECT_EQ(w.presetIdComboBox()->currentIndex(), 20);
  EXPECT_EQ(w.presetIdComboBox()->currentText(), "preset21 (set)");
  EXPECT_EQ(w.presetItemText(7), "Gate (no set)");
  EXPECT_EQ(w.presetItemText(128), "");
  EXPECT_EQ(w.dwellTimeTextField()->text(), "12");
  EXPECT_EQ(w.speedTextField()->text(), "40");

  struct Case {
    QLineEdit* field;
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{w.dwellTimeTextField(), "45", "30"}, {w.speedTextField(), "99", "64"},
                        {w.speedTextField(), "0", "0"},       {w.dwellTimeTextField(), "7b", "7"},
                        {w.speedTextField(), " ", ""}};
  for (const Case& k : cases) {
    k.field->setFocus();
    k.field->selectAll();
    QTest::keyClicks(k.field, k.typed);
    EXPECT_EQ(k.field->text(), k.shown) << k.typed;
  }
  // A dwell time of 0 becomes 1 when editing ends.
  w.dwellTimeTextField()->setFocus();
  w.dwellTimeTextField()->selectAll();
  QTest::keyClicks(w.dwellTimeTextField(), "0");
  EXPECT_EQ(w.dwellTimeTextField()->text(), "0");
  w.speedTextField()->setFocus();
  EXPECT_EQ(w.dwellTimeTextField()->text(), "1");

  // OK with nothing chosen stores preset -1; the whole cruise comes back.
  struct Catch : KeyPosSetWindowDelegate {
    tagQX_PTZ_CRUISE got{};
    int index = -1;
    void keyPosSetWindowKeyPosCfg(KeyPosSetWindow*, tagQX_PTZ_CRUISE r, int i) override {
      got = r;
      index = i;
    }
  } catcher;
  w.setKeyPosSetdelegate(&catcher);
  w.presetIdComboBox()->setCurrentIndex(-1);
  w.okBtnClicked();
  EXPECT_EQ(catcher.index, 5);
  EXPECT_EQ(catcher.got.iPresetId[5], -1);
  EXPECT_EQ(catcher.got.iTime[5], 1);
  EXPECT_EQ(catcher.got.iPresetId[0], -1);
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
