// The live view's menus, popover, subtitles, icons and panel sections with
// real logged-in devices on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "CocoaPCMPlayer.h"

#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"

namespace {

using namespace previewtest;

// Drives a PreviewViewController through the calls its lists, menus, popover and buttons lead to,
// and compares what it answers with what the grid shows. PreviewMenus gives each test a fresh page
// whose alerts are answered by the fixture. Tests that need devices add simulated ones, log them
// in and wait for the page to take up their channels, because a login reaches it asynchronously;
// menus and cells are compared after that. The layout matters throughout, since the cells per page
// decide which stream types a channel is offered.
QStringList titles(const std::unique_ptr<QMenu>& m) {
  QStringList out;
  if (!m) return out;
  // A separator becomes "-" and a checked action gets a trailing "*", so one list comparison
  // covers order, grouping and marks: "Auto*" is Auto with its check mark.
  for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? "*" : ""));
  return out;
}

// An open has started: the device may already have answered it, on its own
// thread, by the time the test looks.
bool openStarted(const QXChannelPtr& c) {
  // Read once, so that both comparisons judge the same value even if the device's thread changes
  // the status in between.
  const int s = c->previewStatus();
  return s == QXChannelStreamStatusOpening || s == QXChannelStreamStatusOpened;
}

class PreviewMenus : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    page_ = std::make_unique<PreviewViewController>();
    // The handler calls done before it returns, so a test can check the outcome of a question
    // right after the click that raised it.
    page_->setAlertHandler([this](const PreviewAlert& a, std::function<void(int)> done) {
      alerts_.push_back(a);
      done(answer_);
    });
    page_->show();
    page_->viewWillAppear_10_9();
  }
  void TearDown() override {
    // The page goes first, while the base fixture it was built on is still set up; this is the
    // reverse of SetUp.
    page_.reset();
    PreviewFixture::TearDown();
  }
  std::unique_ptr<PreviewViewController> page_;
  std::vector<PreviewAlert> alerts_;
  // The button index given to each alert. In the delete question 1 is Cancel and 0 is OK, so the
  // starting value deletes nothing.
  int answer_ = 1;
};

TEST_F(PreviewMenus, ChannelDeviceMenusSubtitlesIconsAndPopover) {
  SimRecorder rec(4), cam(1);
  const QXDevicePtr r = rec.addDevice("Hall"), c = cam.addDevice("Gate");
  // Not logged in: only Modify and Delete; no children; the disconnected icon.
  EXPECT_EQ(titles(page_->menuForDevice(r)), (QStringList{"Modify", "Delete"}));
  EXPECT_EQ(page_->numberOfChildrenOfItem(nullptr, DeviceListItem::forDevice(r)), 0);
  EXPECT_EQ(PreviewViewController::deviceListImageForDevice(r), "device_list_nvr_dis");
  ASSERT_TRUE(logIn(r));
  ASSERT_TRUE(logIn(c));
  // Four recorder channels and one camera channel fill cells 0 to 4, so a channel in cell 4 shows
  // that both logins have reached the grid. The cell is tested before its channel because the grid
  // may not have that many cells yet.
  ASSERT_TRUE(waitUntil([&] { return page_->previewPlayer()->cellAtIndex(4) && page_->previewPlayer()->cellAtIndex(4)->channel(); }));
  EXPECT_EQ(page_->subTitleForItem(nullptr, DeviceListItem::forDevice(r)), "Login successed");
  // An empty item stands for the root of the list, whose children are the two devices.
  EXPECT_EQ(page_->numberOfChildrenOfItem(nullptr, {}), 2);
  EXPECT_EQ(page_->numberOfChildrenOfItem(nullptr, DeviceListItem::forDevice(r)), 4);
  EXPECT_EQ(page_->titleForItem(nullptr, page_->childOfItem(nullptr, 2, DeviceListItem::forDevice(r))), "CH03");
  EXPECT_EQ(page_->titleForItem(nullptr, DeviceListItem::forDevice(c)), "Gate");
  EXPECT_EQ(PreviewViewController::deviceListImageForDevice(r), "device_list_nvr");
  EXPECT_EQ(PreviewViewController::deviceListImageForDevice(c), "device_list_ipc");
  EXPECT_EQ(PreviewViewController::deviceListImageForChannel(r->channelAt(0)), "device_list_channel");
  EXPECT_EQ(page_->entityForItem(nullptr, DeviceListItem::forDevice(r)).size(), 4);
  EXPECT_EQ(page_->entityForItem(nullptr, DeviceListItem::forChannel(r->channelAt(2))).size(), 1);

  // Layout 9 (5 channels): no Clear anywhere; no check marks while closed.
  EXPECT_EQ(page_->numberOfCellsPerPage(), 9);
  // At nine cells per page a channel's menu has no Balanced either, though both device menus below
  // offer it.
  EXPECT_EQ(titles(page_->menuForChannel(r->channelAt(0))), (QStringList{"Auto", "Fluent"}));
  // A recorder's entries speak for all its channels; the one-channel camera gets the same menu
  // with plain names.
  EXPECT_EQ(titles(page_->menuForDevice(r)),
            (QStringList{"All Channels Auto", "All Channels Fluent", "All Channels Balanced", "-", "Stop Live View", "-",
                         "Remote Config", "-", "Modify", "Delete"}));
  EXPECT_EQ(titles(page_->menuForDevice(c)),
            (QStringList{"Auto", "Fluent", "Balanced", "-", "Stop Live View", "-", "Remote Config", "-", "Modify", "Delete"}));
  // Running in Auto: only Auto is marked; the icon follows.
  r->channelAt(1)->setIsAutoStreamType(true);
  page_->startChannel(r->channelAt(1), 0);
  EXPECT_EQ(titles(page_->menuForChannel(r->channelAt(1))), (QStringList{"Auto*", "Fluent"}));
  // Nothing waits for the device here, so the live icon has to hold while the stream is still
  // opening as well as once it is open.
  EXPECT_EQ(PreviewViewController::deviceListImageForChannel(r->channelAt(1)), "device_list_channel_live");
  // The single-cell layout offers Clear for the shown channel only.
  page_->previewPlayer()->setSelectedCell(page_->previewPlayer()->cellAtIndex(0));
  // The grid turns to the page of the selected cell when the layout changes, so selecting cell 0
  // first makes the recorder's first channel the shown one.
  page_->btnSigleScreensClick();
  EXPECT_EQ(titles(page_->menuForChannel(r->channelAt(0))), (QStringList{"Auto", "Fluent", "Clear"}));
  EXPECT_EQ(titles(page_->menuForChannel(r->channelAt(2))), (QStringList{"Auto", "Fluent"}));

  // Popover sizes: a recorder 200 x (4*30+8), a channel 150 x (3*30+8) outside the shown cell.
  page_->btnFourScreensClick();
  EXPECT_TRUE(page_->deviceListControllerCanReloadData(nullptr));
  page_->buttonClickAtItem(page_->deviceListController(), 1004, DeviceListItem::forDevice(r));
  ASSERT_TRUE(page_->isPopoverShown());
  // The device list may not reload while a popover is open; the same question was answered with
  // yes just before it opened.
  EXPECT_FALSE(page_->deviceListControllerCanReloadData(nullptr));
  EXPECT_EQ(page_->popoverItems(),
            (QStringList{"All Channels Auto", "All Channels Fluent", "All Channels Balanced", "Stop Live View"}));
  EXPECT_EQ(page_->popoverContentSize(), QSize(200, 128));
  page_->closePopover();
  page_->buttonClickAtItem(page_->deviceListController(), 1006, DeviceListItem::forChannel(r->channelAt(3)));
  // At four cells per page this channel is offered Balanced, which the channel menus at nine cells
  // and at one left out.
  EXPECT_EQ(page_->popoverItems(), (QStringList{"Auto", "Fluent", "Balanced"}));
  EXPECT_EQ(page_->popoverContentSize(), QSize(150, 98));
  // 1003 on a device that is not logged in does nothing; on a logged-in one it asks.
  int configs = 0;
  QObject::connect(page_.get(), &PreviewViewController::remoteConfigRequested, [&] { ++configs; });
  page_->closePopover();
  page_->buttonClickAtItem(page_->deviceListController(), 1003, DeviceListItem::forDevice(r));
  EXPECT_EQ(configs, 1);

  // A channel chosen in the popover with no cell showing it takes an empty cell.
  page_->stopPreviewDevice(r, true);
  EXPECT_FALSE(page_->previewPlayer()->cellAtIndex(0)->channel() == r->channelAt(3));
  page_->previewPlayer()->setSelectedCell(page_->previewPlayer()->cellAtIndex(0));
  // With the camera's channel in the selected cell, the recorder's channel cannot simply land
  // there and has to find another cell.
  page_->previewPlayer()->cellAtIndex(0)->setChannel(c->channelAt(0));
  page_->buttonClickAtItem(page_->deviceListController(), 1006, DeviceListItem::forChannel(r->channelAt(3)));
  // Rows count from 0 in the order of popoverItems(), so row 0 is Auto.
  page_->choosePopoverRow(1);  // Fluent
  bool shown = false;
  // All cells are searched, because the test does not fix which empty one is taken.
  for (auto* cell : page_->previewPlayer()->allPreviewCells()) shown |= cell->channel() == r->channelAt(3);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(openStarted(r->channelAt(3))) << r->channelAt(3)->previewStatus();

  // Delete: Cancel keeps everything; OK unbinds, then deletes.
  answer_ = 1;
  // The menu owns its actions, so it is kept in a local for as long as del is clicked; the same
  // action serves for both Cancel and OK.
  auto menu = page_->menuForDevice(c);
  QAction* del = menu->actions().last();
  page_->deviceMenuItemClick(del);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].informative, "Sure to delete it ? [Gate]");
  EXPECT_TRUE(QXDeviceManager::shared().deviceWithIdentify(c->identify()));
  answer_ = 0;
  page_->deviceMenuItemClick(del);
  EXPECT_FALSE(QXDeviceManager::shared().deviceWithIdentify(c->identify()));
  for (auto* cell : page_->previewPlayer()->allPreviewCells()) EXPECT_NE(cell->channel(), c->channelAt(0));
}

TEST_F(PreviewMenus, DeviceListDoubleClicksToggleAndSelectionTurnsPages) {
  SimRecorder rec(20);
  const QXDevicePtr r = rec.addDevice("Hall");
  ASSERT_TRUE(logIn(r));
  // Twenty channels do not fit one page of 16, so the grid grows to two full pages, 32 cells.
  ASSERT_TRUE(waitUntil([&] { return page_->previewPlayer()->cellsCount() == 32; }));
  const DeviceListItem item = DeviceListItem::forDevice(r);
  page_->doubleClickAtItem(page_->deviceListController(), item);
  for (const auto& c : r->channels()) {
    EXPECT_TRUE(c->isAutoStreamType());
    EXPECT_TRUE(openStarted(c)) << c->previewStatus();
    // Auto at this layout settles on the Fluent stream.
    EXPECT_EQ(c->streamType(), QXLiveStreamTypeFluent);
  }
  // All twenty requests must have reached the recorder before the next double click, so that it
  // meets streams already asked for and closes them.
  ASSERT_TRUE(waitUntil([&] { return rec.live->startRequests().size() == 20; }, 20s));
  page_->doubleClickAtItem(page_->deviceListController(), item);
  for (const auto& c : r->channels()) EXPECT_EQ(c->previewStatus(), QXChannelStreamStatusClosed);
  // Closing the streams leaves the channels in their cells: index 19, the last one, is still
  // bound.
  EXPECT_EQ(page_->previewPlayer()->cellAtIndex(19)->channel(), r->channelAt(19));
  // Selecting CH18 in the list turns to page two and selects its cell.
  page_->didSelectItem(page_->deviceListController(), DeviceListItem::forChannel(r->channelAt(17)));
  // CH18 has index 17, and 17 / 16 is page 1 counting from 0.
  EXPECT_EQ(page_->currentPageIndex(), 1);
  EXPECT_EQ(page_->previewPlayer()->selectedIndex(), 17);
  // Leaving the page closes every stream and keeps the bindings.
  page_->doubleClickAtItem(page_->deviceListController(), item);
  page_->viewDidDisappear_10_9();
  for (const auto& c : r->channels()) EXPECT_EQ(c->previewStatus(), QXChannelStreamStatusClosed);
  EXPECT_EQ(page_->previewPlayer()->cellAtIndex(0)->channel(), r->channelAt(0));
  // A lost connection takes the device's channels out of the grid.
  r->closeAsync();
  // closeAsync() does not wait for the connection to end, so the grid is polled until cell 0 is
  // empty.
  ASSERT_TRUE(waitUntil([&] { return page_->previewPlayer()->cellAtIndex(0)->channel() == nullptr; }));
  // With no channel left the grid shrinks from 32 cells to one page of 16, not to none.
  EXPECT_EQ(page_->previewPlayer()->cellsCount(), 16);
}

TEST_F(PreviewMenus, RightPanelAndSoundButtons) {
  page_->resize(900, 500);
  QToolButton* stretch = page_->playerBarView()->findChild<QToolButton*>("btnStretch");
  ASSERT_TRUE(stretch);
  EXPECT_EQ(stretch->toolTip(), "Extend");
  QTest::mouseClick(stretch, Qt::LeftButton);
  // The geometry is read as soon as the tool tip changes, so the tip may change only once the
  // panel has reached its final place: x = 900, just past the right edge.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stretch->toolTip() == "Abbreviate"; }, 3000));
  EXPECT_EQ(page_->leftContentView()->geometry(), page_->rect());
  EXPECT_EQ(page_->rightSectionView()->x(), 900);
  QTest::mouseClick(stretch, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return stretch->toolTip() == "Extend"; }, 3000));
  EXPECT_EQ(page_->leftContentView()->width(), 900 - PreviewViewController::kRightPanelWidth);

  // The player is used through static calls, so its state is shared by the whole process and is
  // cleared before the buttons are tried.
  CocoaPCMPlayer::clear();
  QTest::mouseClick(page_->playerBarView()->findChild<QToolButton*>("btnSoundOff"), Qt::LeftButton);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 0u);
  QTest::mouseClick(page_->playerBarView()->findChild<QToolButton*>("btnSoundOn"), Qt::LeftButton);
  EXPECT_EQ(CocoaPCMPlayer::getVolume(), 100u);
}

TEST_F(PreviewMenus, SectionsFollowThePtzModeOfTheSelectedDevice) {
  SimRecorder rec(4);
  const QXDevicePtr r = rec.addDevice("Hall");
  // Asks the page for count and titles afresh on each call, as a section view does on a reload, so
  // a changed mode shows without reloading the real view.
  auto sectionTitles = [&] {
    QStringList out;
    const int n = page_->numberOfSectionsInSectionView(page_->rightSectionView());
    for (int i = 0; i < n; ++i) out << page_->sectionViewTitleAtSection(page_->rightSectionView(), i);
    return out;
  };
  // The image section is always there; its advanced part only for a camera that has it.
  EXPECT_EQ(sectionTitles(), (QStringList{"Devices", "Image"}));
  ASSERT_TRUE(logIn(r));
  // The PTZ section depends on the device of the selected channel, so a selection has to exist
  // before the modes are tried.
  ASSERT_TRUE(waitUntil([&] { return page_->selectChannel() != nullptr; }));
  for (auto [mode, expected] : {std::pair<int, QStringList>{2, {"Devices", "PTZ", "Image"}},
                                {1, {"Devices", "Optical Zoom", "Image"}},
                                {0, {"Devices", "Image"}}}) {
    // Works on a copy in which just the mode changes, so the device's other details stay as the
    // login left them. Going from 2 to 1 to 0 replaces the middle section and then removes it.
    tagQX_DEVICE_INFO info = r->deviceInfo();
    info.iPtzMode = mode;
    r->setDeviceInfo(&info);
    EXPECT_EQ(sectionTitles(), expected) << mode;
  }
  EXPECT_TRUE(page_->sectionViewHideAtAnimation(page_->rightSectionView(), 0));
}

}  // namespace
