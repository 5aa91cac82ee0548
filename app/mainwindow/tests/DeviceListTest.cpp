// The device list against simulated devices on 127.0.0.1: the expand rule,
// the reload that keeps the selection, the cell buttons' tags, selection,
// double clicks, context menus and the drag payload.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "DeviceListController.h"
#include "DeviceListEntity.h"
#include "DeviceListImages.h"
#include "DeviceListModel.h"
#include "DeviceListOutline.h"
#include "ElidedLabel.h"
#include "DeviceWindowsTestSupport.h"
#include "QXChannel.h"
#include "QXDeviceManager.h"
#include "TimerSource.h"

namespace {

using namespace windowtest;

class ListDelegate : public DeviceListDelegate {
 public:
  void buttonClickAtItem(DeviceListController* c, int tag, const DeviceListItem& item) override {
    clicks.push_back({tag, item});
    // Read during the call, because clickedButton() is null again once the click has been handled;
    // each click overwrites the flag.
    buttonSeen = c->clickedButton() != nullptr;
  }
  void doubleClickAtItem(DeviceListController*, const DeviceListItem& item) override { doubles.push_back(item); }
  void didSelectItem(DeviceListController*, const DeviceListItem& item) override { selections.push_back(item); }

  std::vector<std::pair<int, DeviceListItem>> clicks;
  std::vector<DeviceListItem> doubles, selections;
  bool buttonSeen = false;
};

class DeviceList : public DeviceManagerFixture {
 protected:
  void SetUp() override {
    DeviceManagerFixture::SetUp();
    // Set before the list is built, so that tick() can drive the list's reload timer instead of
    // the test waiting for real time to pass.
    TimerSource::setCurrent(clock);
    list = std::make_unique<DeviceListController>();
    list->setDataSource(&source);
    list->setDelegate(&delegate);
    list->resize(360, 640);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }
  void TearDown() override {
    // The list goes first, while the clock, the source and the delegate it was given are all still
    // in place.
    list.reset();
    TimerSource::setCurrent(nullptr);
    DeviceManagerFixture::TearDown();
  }
  // One tick of the reload timer and the reload it queues.
  void tick() {
    clock->advance(1.0);
    pumpEvents();
  }
  DeviceListModel* model() const { return static_cast<DeviceListModel*>(list->deviceListView()->model()); }
  QModelIndex indexOf(const DeviceListItem& item) const { return model()->indexOf(item); }
  DeviceListDeviceCellView* deviceCell(const QXDevicePtr& d) const {
    return qobject_cast<DeviceListDeviceCellView*>(list->cellViewForItem(DeviceListItem::forDevice(d)));
  }
  DeviceListChannelCellView* channelCell(const QXDevicePtr& d, int index) const {
    return qobject_cast<DeviceListChannelCellView*>(list->cellViewForItem({d->identify(), index}));
  }
  // A click on the row's title, as a user selects a row.
  void clickRow(DeviceListCellView* cell) {
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell->findChild<QLabel*>("textField"), Qt::LeftButton);
  }
  // A channel row counts as shown only if its device is expanded too; a device row has no parent,
  // so that part is skipped for it.
  bool isShown(const DeviceListItem& item) const {
    const QModelIndex i = indexOf(item);
    return i.isValid() && list->deviceListView()->visualRect(i).isValid() &&
           (!i.parent().isValid() || list->deviceListView()->isExpanded(i.parent()));
  }

  std::shared_ptr<ManualTimerSource> clock = std::make_shared<ManualTimerSource>();
  ManagerListSource source;
  ListDelegate delegate;
  std::unique_ptr<DeviceListController> list;
};

qxsim::SimLoginDevice withChannels(int channels) {
  qxsim::SimLoginDevice login;
  login.channels = channels;
  return login;
}

// Two things make a device expandable: it is open and it has more than one channel. The four
// devices cover a recorder, an open camera with one channel, a device that is never opened and one
// that logs in halfway through the test.
TEST_F(DeviceList, OnlyAnOpenRecorderExpandsAndItsChannelsComeAndGoWithItsLogin) {
  SimDevice recorderSim(withChannels(4)), cameraSim(withChannels(1)), laterSim(withChannels(2));
  const QXDevicePtr closed = addDevice("Shed", 0, "127.0.0.1", "1");
  const QXDevicePtr recorder = loggedInDevice(recorderSim, "Porch NVR");
  const QXDevicePtr camera = loggedInDevice(cameraSim, "Gate");
  ASSERT_TRUE(recorder && camera);
  auto later = QXDevice::create();
  later->setName("Garage");
  later->setConnectType(0);
  later->setHost("127.0.0.1");
  later->setPort(laterSim.port());
  later->setPass(QString::fromStdString(laterSim.login.password));
  QXDeviceManager::shared().addDevice(later);
  tick();

  struct Expect {
    QXDevicePtr device;
    bool expandable;
    int children;
  };
  for (const Expect& e : {Expect{closed, false, 0}, Expect{recorder, true, 4}, Expect{camera, false, 0},
                          Expect{later, false, 0}}) {
    SCOPED_TRACE(e.device->name().toStdString());
    const QModelIndex i = indexOf(DeviceListItem::forDevice(e.device));
    ASSERT_TRUE(i.isValid());
    EXPECT_EQ(model()->rowCount(i), e.children);
    EXPECT_EQ(DeviceListController::isItemExpandable(DeviceListItem::forDevice(e.device)), e.expandable);
    ASSERT_NE(deviceCell(e.device), nullptr);
    EXPECT_EQ(deviceCell(e.device)->disclosureButton()->isVisible(), e.expandable);
    EXPECT_EQ(list->deviceListView()->visualRect(i).height(), 85);
  }
  EXPECT_EQ(deviceCell(recorder)->stateString(), "Online");
  EXPECT_EQ(deviceCell(closed)->stateString(), "Offline");

  // The disclosure button shows the channels, 40 points a row.
  EXPECT_FALSE(isShown({recorder->identify(), 0}));
  QTest::mouseClick(deviceCell(recorder)->disclosureButton(), Qt::LeftButton);
  pumpEvents();
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(isShown({recorder->identify(), k})) << k;
  EXPECT_EQ(list->deviceListView()->visualRect(indexOf({recorder->identify(), 0})).height(), 40);
  // Titles count from one, padded to two digits: index 2 reads CH03.
  EXPECT_EQ(channelCell(recorder, 2)->title(), "CH03");
  EXPECT_TRUE(deviceCell(recorder)->disclosureButton()->isChecked());
  saveScreenshot(*list, "device_list_expanded");

  // A device that logs in later gets its channels at the next reload.
  later->openAsync();
  // An empty block run with sync returns after the work queued ahead of it, so the login has
  // finished when the status is read.
  later->deviceRequestQueue().sync([] {});
  ASSERT_EQ(later->deviceStatus(), QXDeviceStatusOpenSuccess);
  tick();
  EXPECT_EQ(model()->rowCount(indexOf(DeviceListItem::forDevice(later))), 2);
  EXPECT_TRUE(deviceCell(later)->disclosureButton()->isVisible());
  // The recorder stayed expanded through a reload that changed the outline.
  EXPECT_TRUE(isShown({recorder->identify(), 3}));

  // The selected channel goes with its device's login; the selection is
  // what the reload leaves: none.
  clickRow(channelCell(recorder, 1));
  EXPECT_EQ(list->selectedItem(), (DeviceListItem{recorder->identify(), 1}));
  closeDevice(recorder);
  tick();
  EXPECT_EQ(model()->rowCount(indexOf(DeviceListItem::forDevice(recorder))), 0);
  EXPECT_TRUE(list->selectedItem().isNull());
  ASSERT_FALSE(delegate.selections.empty());
  EXPECT_TRUE(delegate.selections.back().isNull());
}

// The states the live view and playback view show, through the list's own cells.
class OutlineStates : public ManagerListSource {
 public:
  QString subTitleForItem(DeviceListController*, const DeviceListItem& item) override {
    return DeviceListOutline::subTitleForItem(item);
  }
};

// What the user sees of a label and what hovering it shows.
struct Shown {
  QString text, tooltip;
};
// Sends the label a tooltip event directly, so no real hovering or delay is needed, and returns
// the drawn text with the tip that came up, or an empty tip if none did. An old tip has to be gone
// first, or it would be taken for this label's. The wait uses EXPECT because ASSERT cannot be used
// in a function that returns a value.
Shown shownOf(ElidedLabel* label) {
  QToolTip::hideText();
  // The last tip fades out on a timer of its own.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
  QHelpEvent hover(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
  QCoreApplication::sendEvent(label, &hover);
  return {label->shownText(), QToolTip::isVisible() ? QToolTip::text() : QString()};
}

// A wrong password gives a state text long enough to be cut. At a list width of 200 both the name
// and the state must be elided with the whole text in the tooltip; at 420 both fit and no tooltip
// may appear.
TEST_F(DeviceList, ANameOrFailureTooLongForItsCellIsElidedAndWholeInTheTooltip) {
  SimDevice sim;
  const QString name = "Porch NVR by the garden gate";
  const QXDevicePtr refused = addDevice(name, 0, "127.0.0.1", sim.port());
  refused->setUser(QString::fromStdString(sim.login.user));
  refused->setPass("not-the-password");
  refused->openAsync();
  refused->deviceRequestQueue().sync([] {});
  ASSERT_EQ(refused->deviceStatus(), QXDeviceStatusPasswordError);
  OutlineStates states;
  list->setDataSource(&states);
  const QString failure = "Username or password error";
  for (int width : {200, 420}) {
    SCOPED_TRACE(width);
    list->resize(width, 300);
    tick();
    DeviceListDeviceCellView* cell = deviceCell(refused);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->stateString(), failure);
    EXPECT_EQ(cell->title(), name);
    auto* title = cell->findChild<ElidedLabel*>("textField");
    ASSERT_NE(title, nullptr);
    for (const auto& [label, whole] : {std::pair{cell->stateField(), failure}, std::pair{title, name}}) {
      SCOPED_TRACE(whole.toStdString());
      // The whole text stays the label's text and what assistive technology reads.
      EXPECT_EQ(label->text(), whole);
      EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), whole);
      const Shown shown = shownOf(label);
      // Holds at both widths: whatever is drawn must fit the label's inner width, so a text cut
      // short by clipping instead of an ellipsis fails here.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(shown.text), label->contentsRect().width());
      if (width == 420) {
        EXPECT_EQ(shown.text, whole);
        EXPECT_EQ(shown.tooltip, "");
      } else {
        // U+2026 is the single ellipsis character, not three dots.
        EXPECT_TRUE(shown.text.endsWith(QChar(0x2026))) << shown.text.toStdString();
        EXPECT_EQ(shown.tooltip, whole);
      }
    }
    if (width == 200) saveScreenshot(*list, "device_list_state_elided");
  }
  QToolTip::hideText();
  // The list lives on until TearDown, so it must stop using the local states object before this
  // function returns.
  list->setDataSource(&source);
  closeDevice(refused);
}

// Goes through the kinds of reload one by one: changed texts only, a new outline, no change at
// all, and reloads held back by the source and then allowed again. The same channel must still be
// selected at the end of each stage.
TEST_F(DeviceList, TheSelectionSurvivesReloadsAndNoReloadRunsWhileTheSourceSaysNo) {
  SimDevice sim(withChannels(4));
  const QXDevicePtr recorder = loggedInDevice(sim, "Porch NVR");
  ASSERT_TRUE(recorder);
  addDevice("Shed", 0, "127.0.0.1", "1");
  tick();
  list->selectCellWithItem({recorder->identify(), 2});  // expands the recorder
  const DeviceListItem channel{recorder->identify(), 2};
  EXPECT_EQ(list->selectedItem(), channel);
  ASSERT_EQ(delegate.selections.size(), 1u);

  // Texts change (data only), then a device is added (a new outline): the
  // channel stays selected and the delegate hears of no change.
  source.suffix = " *";
  tick();
  EXPECT_EQ(deviceCell(recorder)->title(), "Porch NVR *");
  EXPECT_EQ(list->selectedItem(), channel);
  addDevice("Attic", 0, "127.0.0.1", "2");
  tick();
  tick();
  EXPECT_EQ(model()->rowCount(), 3);
  EXPECT_EQ(list->selectedItem(), channel);
  EXPECT_TRUE(isShown(channel));
  EXPECT_EQ(delegate.selections.size(), 1u);

  // While the source says no, nothing is asked and nothing changes.
  source.canReload = false;
  // Comparing the count of child queries shows that a held reload does not even ask the source,
  // which an unchanged row count alone could not prove.
  const int queries = source.childQueries;
  addDevice("Cellar", 0, "127.0.0.1", "3");
  tick();
  tick();
  EXPECT_EQ(source.childQueries, queries);
  EXPECT_EQ(model()->rowCount(), 3);
  source.canReload = true;
  // Cellar was added while reloads were held, so the first permitted one brings the rows from 3 to
  // 4.
  tick();
  EXPECT_EQ(model()->rowCount(), 4);
  EXPECT_EQ(list->selectedItem(), channel);
}

// Paints of the widgets it watches.
class PaintCount : public QObject {
 public:
  // Returning false passes the event on, so the watched widgets still paint as usual while they
  // are counted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Reloads run on a timer, so one that changes nothing must cost nothing: no model signal and no
// paint. After a rename, one dataChanged for that row is allowed and no reset.
TEST_F(DeviceList, AReloadWithNothingChangedTouchesNoCellAndAChangeOnlyItsRow) {
  const QXDevicePtr shed = addDevice("Shed", 0, "127.0.0.1", "1");
  const QXDevicePtr attic = addDevice("Attic", 0, "127.0.0.1", "2");
  const QXDevicePtr cellar = addDevice("Cellar", 0, "127.0.0.1", "3");
  tick();
  ASSERT_EQ(model()->rowCount(), 3);
  // Paints left over from building the rows are flushed before the filter goes in, or they would
  // be counted against the idle reloads.
  pumpEvents();
  PaintCount painted;
  list->deviceListView()->viewport()->installEventFilter(&painted);
  for (const auto& d : {shed, attic, cellar}) {
    ASSERT_NE(deviceCell(d), nullptr);
    deviceCell(d)->installEventFilter(&painted);
  }
  QSignalSpy changes(model(), &QAbstractItemModel::dataChanged);
  QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
  tick();
  tick();
  pumpEvents();
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(painted.paints, 0);

  attic->setName("Attic 2");
  tick();
  // Three devices but one signal: the two unchanged rows must not send any. The ASSERT also guards
  // the at(0) below.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>(), indexOf(DeviceListItem::forDevice(attic)));
  EXPECT_EQ(deviceCell(attic)->title(), "Attic 2");
  EXPECT_EQ(deviceCell(shed)->title(), "Shed");
  EXPECT_EQ(resets.count(), 0);
}

// Cells are made on demand, for rows near the viewport or for one asked for by item. 120 devices
// are far more than fit, so a cell made for every row breaks the limits below.
TEST_F(DeviceList, ALongListMakesCellsForTheRowsInViewAndForAnyRowAskedFor) {
  constexpr int kDevices = 120;
  // Zero-padded to three digits, so device 7 is D007 and the titles sort in the order the devices
  // were added.
  for (int i = 0; i < kDevices; ++i) addDevice(QString("D%1").arg(i, 3, 10, QLatin1Char('0')), 0, "127.0.0.1", "1");
  tick();
  ASSERT_EQ(model()->rowCount(), kDevices);
  // The rows keep the manager's order.
  const auto all = QXDeviceManager::shared().allDevices();
  for (int i = 0; i < kDevices; ++i)
    ASSERT_EQ(model()->itemAt(model()->index(i, 0)), DeviceListItem::forDevice(all[size_t(i)])) << i;

  DeviceListView* view = list->deviceListView();
  auto shownTitles = [view] {
    QStringList out;
    // Cells of rows scrolled away stay where their rows are, outside the viewport.
    for (auto* cell : view->viewport()->findChildren<DeviceListDeviceCellView*>())
      if (cell->isVisible() && cell->geometry().intersects(view->viewport()->rect())) out << cell->title();
    out.sort();
    return out;
  };
  // The rows that fit, plus one cut off at the edge. With a viewport 600 high that is 600 / 85 + 1
  // = 8, so 7 to 9 cells are accepted.
  const int rowsInView = view->viewport()->height() / 85 + 1;
  const int made = int(view->viewport()->findChildren<DeviceListDeviceCellView*>().size());
  EXPECT_GE(made, rowsInView - 1);
  EXPECT_LE(made, rowsInView + 1);
  EXPECT_TRUE(shownTitles().contains("D000"));

  // Scrolled to the end, the last rows show their cells.
  view->scrollToBottom();
  pumpEvents();
  EXPECT_TRUE(shownTitles().contains("D119"));
  EXPECT_FALSE(shownTitles().contains("D000"));
  // Cells from the top may still exist after the jump, so two screens' worth are allowed plus two
  // spare: with 8 rows in view, 18 cells, still far from 120.
  EXPECT_LE(int(view->viewport()->findChildren<DeviceListDeviceCellView*>().size()), 2 * rowsInView + 2);
  saveScreenshot(*list, "device_list_scrolled_to_the_end");

  // A row out of view has its cell when asked for.
  DeviceListDeviceCellView* middle = deviceCell(all[60]);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->title(), "D060");
  EXPECT_EQ(middle->stateString(), "Offline");
}

// The tags 1001 to 1005 belong to the device cell's buttons and 1006 to a channel's start button.
// A click hands the delegate the tag with the item of the row, and a tag outside that range is
// dropped.
TEST_F(DeviceList, ButtonsOfTags1001To1006ReachTheDelegateAndOthersDoNot) {
  SimDevice sim(withChannels(4));
  const QXDevicePtr recorder = loggedInDevice(sim, "Porch NVR");
  ASSERT_TRUE(recorder);
  // Channel 4 has no camera behind it.
  tagQX_CHANNEL_STATE table[4]{};
  // Index 3 is the fourth channel; it alone gets 0 in the second field, and its start button is
  // checked as disabled further down.
  for (int i = 0; i < 4; ++i) table[i] = {i, i == 3 ? 0 : 1, 0, false};
  recorder->setChannelInfoTable(table, 4);
  tick();
  // Selecting a channel expands the recorder, which brings up the channel cells clicked below.
  list->selectCellWithItem({recorder->identify(), 0});
  const DeviceListItem device = DeviceListItem::forDevice(recorder);

  for (int tag = 1001; tag <= 1005; ++tag) {
    DeviceListCellButton* b = deviceCell(recorder)->buttonWithTag(tag);
    ASSERT_NE(b, nullptr) << tag;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QTest::mouseClick(channelCell(recorder, 1)->btnStart(), Qt::LeftButton);
  ASSERT_EQ(delegate.clicks.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(delegate.clicks[size_t(i)], std::make_pair(1001 + i, device));
  EXPECT_EQ(delegate.clicks[5], std::make_pair(1006, DeviceListItem{recorder->identify(), 1}));
  EXPECT_TRUE(delegate.buttonSeen);
  EXPECT_EQ(list->clickedButton(), nullptr);

  // The start button works only for a channel with a camera.
  EXPECT_TRUE(channelCell(recorder, 1)->btnStart()->isEnabled());
  EXPECT_FALSE(channelCell(recorder, 3)->btnStart()->isEnabled());

  // 1000 and 1007 sit just outside the accepted range and 0 is far from it. The real tags are put
  // back in each round, since the next round looks the button up by 1003 again.
  for (int tag : {1000, 1007, 0}) {
    DeviceListCellButton* b = deviceCell(recorder)->buttonWithTag(1003);
    b->setTag(tag);
    QTest::mouseClick(b, Qt::LeftButton);
    b->setTag(1003);
    DeviceListCellButton* start = channelCell(recorder, 0)->btnStart();
    start->setTag(tag);
    QTest::mouseClick(start, Qt::LeftButton);
    start->setTag(1006);
  }
  EXPECT_EQ(delegate.clicks.size(), 6u);

  // Rows hold identifies: a device removed before the next reload leaves a
  // row whose button hands over an item that finds nothing, never a
  // dangling object.
  DeviceListDeviceCellView* cell = deviceCell(recorder);
  // No tick runs between the deletion and the click, so the row and its cell are still there,
  // although the manager no longer has the device.
  closeDevice(recorder);
  QXDeviceManager::shared().deleteDevice(recorder);
  QTest::mouseClick(cell->buttonWithTag(1002), Qt::LeftButton);
  ASSERT_EQ(delegate.clicks.size(), 7u);
  EXPECT_EQ(delegate.clicks.back().second, device);
  EXPECT_EQ(delegate.clicks.back().second.device(), nullptr);
  tick();
  EXPECT_EQ(model()->rowCount(), 0);
}

TEST_F(DeviceList, SelectingDoubleClicksAndContextMenus) {
  SimDevice sim(withChannels(4));
  const QXDevicePtr recorder = loggedInDevice(sim, "Porch NVR");
  const QXDevicePtr closed = addDevice("Shed", 0, "127.0.0.1", "1");
  ASSERT_TRUE(recorder);
  tick();
  DeviceListView* view = list->deviceListView();

  // A channel of a collapsed device: the device opens and the channel is selected.
  EXPECT_FALSE(view->isExpanded(indexOf(DeviceListItem::forDevice(recorder))));
  list->selectCellWithItem({recorder->identify(), 3});
  EXPECT_TRUE(view->isExpanded(indexOf(DeviceListItem::forDevice(recorder))));
  EXPECT_EQ(list->selectedItem(), (DeviceListItem{recorder->identify(), 3}));
  EXPECT_EQ(delegate.selections.back(), (DeviceListItem{recorder->identify(), 3}));
  // A channel the outline does not hold, and a null item, select nothing.
  list->selectCellWithItem({closed->identify(), 0});
  // The earlier selection is cleared, not kept, when the item cannot be found.
  EXPECT_TRUE(list->selectedItem().isNull());
  list->selectCellWithItem({recorder->identify(), 3});
  list->selectCellWithItem({});
  EXPECT_TRUE(list->selectedItem().isNull());
  EXPECT_TRUE(delegate.selections.back().isNull());

  // Clicking a row selects it; double clicks name the row, or nothing below the last row.
  clickRow(deviceCell(closed));
  EXPECT_EQ(list->selectedItem(), DeviceListItem::forDevice(closed));
  QTest::mouseDClick(channelCell(recorder, 0)->findChild<QLabel*>("textField"), Qt::LeftButton);
  // Two device rows of 85 and four channel rows of 40 end at 330, so a point 4 pixels above the
  // bottom of the viewport, in a list 640 high, is below the last row.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, view->viewport()->height() - 4));
  ASSERT_EQ(delegate.doubles.size(), 2u);
  EXPECT_EQ(delegate.doubles[0], (DeviceListItem{recorder->identify(), 0}));
  EXPECT_TRUE(delegate.doubles[1].isNull());

  // Right-clicking below the last row shows no menu; on a row it first selects the row.
  auto rightClick = [view](QPoint at) {
    // The close is scheduled before the event is sent, because an open menu can keep sendEvent()
    // from returning. Without a menu the timer finds no popup and does nothing.
    QTimer::singleShot(150, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &e);
  };
  rightClick(QPoint(20, view->viewport()->height() - 4));
  EXPECT_TRUE(source.menuAsked.empty());
  const QRect row = view->visualRect(indexOf({recorder->identify(), 2}));
  rightClick(row.center());
  ASSERT_EQ(source.menuAsked.size(), 1u);
  EXPECT_EQ(source.menuAsked[0], (DeviceListItem{recorder->identify(), 2}));
  EXPECT_EQ(list->selectedItem(), (DeviceListItem{recorder->identify(), 2}));

  // The add button asks whoever holds the list to open "Add Device".
  QSignalSpy add(list.get(), &DeviceListController::addDeviceRequested);
  QTest::mouseClick(list->findChild<QToolButton*>("btnAddDevice"), Qt::LeftButton);
  EXPECT_EQ(add.count(), 1);
}

// Checks the payload first through the model alone and then with a simulated mouse drag. A channel
// row carries one reference, a device row one for each of its channels, here three.
TEST_F(DeviceList, DragsCarryChannelReferencesOfThePrivateType) {
  SimDevice sim(withChannels(3));
  const QXDevicePtr recorder = loggedInDevice(sim, "Porch NVR");
  const QXDevicePtr closed = addDevice("Shed", 0, "127.0.0.1", "1");
  ASSERT_TRUE(recorder);
  tick();
  list->selectCellWithItem({recorder->identify(), 1});

  const QString id = recorder->identify();
  std::unique_ptr<QMimeData> channel(model()->mimeData({indexOf({id, 1})}));
  std::unique_ptr<QMimeData> device(model()->mimeData({indexOf(DeviceListItem::forDevice(recorder))}));
  std::unique_ptr<QMimeData> nothing(model()->mimeData({indexOf(DeviceListItem::forDevice(closed))}));
  ASSERT_TRUE(channel && device);
  EXPECT_EQ(nothing, nullptr);  // a closed device has nothing to drag
  EXPECT_EQ(channel->formats(), QStringList{DeviceListEntity::pasteboardType()});
  EXPECT_EQ(model()->mimeTypes(), QStringList{DeviceListEntity::pasteboardType()});
  EXPECT_EQ(DeviceListEntity::channelsFromMimeData(channel.get()),
            (QVariantList{DeviceListEntity::channelReference(id, 1)}));
  const auto refs = DeviceListEntity::channelsFromMimeData(device.get());
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(refs->at(i).toMap().value("key.device.id").toString(), id);
    EXPECT_EQ(refs->at(i).toMap().value("key.channel.index").toInt(), i);
  }

  // A press and a move on a channel row start a drag of that row; Escape ends it.
  source.entityAsked.clear();
  DeviceListView* view = list->deviceListView();
  const QRect row = view->visualRect(indexOf({id, 2}));
  // Scheduled before the mouse moves, since a running drag has an event loop of its own and the
  // move may not return until Escape has ended it.
  QTimer::singleShot(300, [view] { QTest::keyClick(view, Qt::Key_Escape); });
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, row.center());
  // 30 pixels sideways is past Qt's default drag start distance of 10, so this counts as a drag
  // and not a click.
  QTest::mouseMove(view->viewport(), row.center() + QPoint(30, 4));
  QTest::mouseMove(view->viewport(), row.center() + QPoint(60, 8));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, row.center() + QPoint(60, 8));
  pumpEvents();
  // The record was cleared above, so an entry here comes from the mouse drag and not from the
  // mimeData() calls.
  ASSERT_FALSE(source.entityAsked.empty());
  EXPECT_EQ(source.entityAsked.front(), (DeviceListItem{id, 2}));
}

// Drop data can come from another program, so the reader has to check each reference itself. This
// test needs no list and no devices: A and B are accepted on form alone.
TEST(DeviceListEntityDrop, ForeignDropsAreReadWithinBounds) {
  auto mime = [](const QByteArray& bytes) {
    auto m = std::make_unique<QMimeData>();
    // The wrapper is added here, so each sample stands for the value of channels; an empty sample
    // leaves the JSON itself broken.
    m->setData(DeviceListEntity::pasteboardType(), "{\"channels\":" + bytes + "}");
    return m;
  };
  // 0 and 31 are the two ends of the accepted index range; -1 and 32 are refused below.
  const auto ok = DeviceListEntity::channelsFromMimeData(
      mime(R"([{"key.device.id":"A","key.channel.index":0},{"key.device.id":"B","key.channel.index":31}])").get());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2);
  QByteArray many = "[";
  // Each of the 33 entries is valid by itself, so the refusal can only come from their number.
  for (int i = 0; i < 33; ++i) many += QByteArray(i ? "," : "") + R"({"key.device.id":"A","key.channel.index":1})";
  many += "]";
  // Each sample breaks one rule: broken JSON, something other than a filled list, a missing index,
  // one out of range or not whole, an id that is empty or not a string, an index given as text, an
  // entry that is not an object.
  const char* refused[] = {
      "",
      "not json",
      "{}",
      "[]",
      R"([{"key.device.id":"A"}])",
      R"([{"key.device.id":"A","key.channel.index":-1}])",
      R"([{"key.device.id":"A","key.channel.index":32}])",
      R"([{"key.device.id":"A","key.channel.index":1.5}])",
      R"([{"key.device.id":"A","key.channel.index":1e300}])",
      R"([{"key.device.id":"","key.channel.index":1}])",
      R"([{"key.device.id":7,"key.channel.index":1}])",
      R"([{"key.device.id":"A","key.channel.index":"1"}])",
      R"([1])",
  };
  for (const char* r : refused) EXPECT_FALSE(DeviceListEntity::channelsFromMimeData(mime(r).get())) << r;
  EXPECT_FALSE(DeviceListEntity::channelsFromMimeData(mime(many).get()));
  EXPECT_FALSE(DeviceListEntity::channelsFromMimeData(nullptr));
  QMimeData text;
  text.setText("[]");
  EXPECT_FALSE(DeviceListEntity::channelsFromMimeData(&text));
}

}  // namespace
