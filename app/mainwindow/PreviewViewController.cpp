/*
 * Runs the live-view page: it binds device channels to grid cells, opens and closes their streams,
 * and keeps the sound, the device list and the side panels on the selected channel. Device
 * notifications, drops and clicks all end in a few shared steps that bind a cell, start a channel
 * or close one. liveChannels_ remembers which channels are wanted live and with which stream type,
 * so that they can come back after a lost connection. maxNeedBindingCellIndex_ reserves cells for
 * channels about to be bound and is set only around a grid reload. Cells and panels are touched on
 * the GUI thread, while opens and closes are asynchronous.
 */
#include "PreviewViewController.h"

#include <QDebug>
#include <QPainter>
#include <QResizeEvent>

#include <set>

#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "DeviceConnectionHelper.h"
#include "MainQueue.h"
#include "PtzViewController.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"

namespace {

// Muting reaches the stream the device's queue opens and closes, so it goes
// there too, in order after them.
void setLiveMute(const QXChannelPtr& channel, bool mute) {
  if (channel) channel->liveMuteAsync(mute);
}

}  // namespace

PreviewViewController::PreviewViewController(QWidget* parent) : PageViewController(parent) {
  setObjectName("PreviewView");
  leftContentView_ = new QWidget(this);
  leftContentView_->setObjectName(QStringLiteral("leftContentView"));
  previewPlayer_ = new PreviewPlayer(leftContentView_);
  buildPlayerBar();
  buildPtzViews();
  // The preset and cruise list sits under the PTZ buttons.
  ptzViewController_ = new PtzViewController(ptzView_);
  // The list goes at the old bottom edge before ptzView_ grows by the list's height: with 200 and
  // 150, the list sits at y 200 and the view becomes 350 high.
  ptzViewController_->setGeometry(0, ptzView_->height(), kRightPanelWidth, ptzViewController_->height());
  ptzView_->resize(kRightPanelWidth, ptzView_->height() + ptzViewController_->height());
  ispViewController_ = new IspViewController(this);
  ispViewController_->setDelegate(this);

  rightSectionView_ = new SectionView(this);
  rightSectionView_->setObjectName(QStringLiteral("rightSectionView"));
  // Made without a parent, so the destructor has to delete it if it has none at that point.
  deviceListController_ = new DeviceListController;
  deviceListController_->setObjectName(QStringLiteral("deviceListView"));
  deviceListController_->resize(kRightPanelWidth, 320);
  deviceListController_->setDataSource(this);
  deviceListController_->setDelegate(this);

  // The volume slider's range: minimum first, then maximum.
  sliderSound_->setMinValue(0);
  sliderSound_->setMaxValue(100);
  // Connected only now because the callbacks use the panels and the device list without null
  // checks.
  previewPlayer_->setDataSource(this);
  previewPlayer_->setDelegate(this);
  rightSectionView_->setDatasource(this);
  rightSectionView_->setDelegate(this);
  observeLifetimeNotifications();
  resize(1024, 640);
  layoutPage();
}

// Observations go first so that no notification starts new work during teardown. The data sources
// and delegates are then cleared, because the child widgets outlive this destructor's body and
// must not call back into a half-destroyed page.
PreviewViewController::~PreviewViewController() {
  lifetimeObservations_.clear();
  shownObservations_.clear();
  if (fullScreenWindow_) exitFullScreen();
  closePopover();
  ispViewController_->setDelegate(nullptr);
  rightSectionView_->setDatasource(nullptr);
  previewPlayer_->setDataSource(nullptr);
  previewPlayer_->setDelegate(nullptr);
  deviceListController_->setDataSource(nullptr);
  deviceListController_->setDelegate(nullptr);
  // The panel hands its sections' views back unparented.
  delete rightSectionView_;
  rightSectionView_ = nullptr;
  // Views without a parent have no owner to delete them; those that still have one are left to it.
  for (QWidget* w : {static_cast<QWidget*>(deviceListController_), ptzView_, opticalZoomView_}) {
    if (w && w->parentWidget() == nullptr) delete w;
  }
}

void PreviewViewController::observeLifetimeNotifications() {
  // Posted work may run after the page is gone, so each posted call checks this guarded pointer
  // before using the page.
  QPointer<PreviewViewController> self(this);
  auto handler = [self](const Notification& n) {
    if (MainQueue::isMainThread()) {
      if (self) self->previewControlerHandleNotification(n);
      return;
    }
    // The status is read where the notification is posted; the rest runs on the GUI thread.
    if (n.name == QLatin1String(QXNotification::DeviceStatusDidChannged)) {
      const QXDevicePtr device = deviceFromUserInfo(n.userInfo);
      if (!device) return;
      // Taken by value here, so the queued step acts on the status that caused the notification
      // even if the device has moved on by then.
      const int status = device->deviceStatus();
      MainQueue::post([self, device, status] {
        if (!self) return;
        if (status == QXDeviceStatusOpenSuccess) self->startPreviewDevice(device, true);
        if (status == 6 || status == 7) self->stopPreviewDevice(device, true, true);
      });
      return;
    }
    MainQueue::post([self, n] {
      if (self) self->previewControlerHandleNotification(n);
    });
  };
  for (const char* name : {QXNotification::DeviceStatusDidChannged, QXNotification::DeviceWillBeRemoved,
                           QXNotification::DevicesWindowDidAddNewDevice}) {
    lifetimeObservations_.emplace_back(QString::fromLatin1(name), nullptr, handler);
  }
}

void PreviewViewController::resizeEvent(QResizeEvent*) { layoutPage(); }

void PreviewViewController::layoutPage() {
  // Leaves the geometry to the running panel animation, which a layout in the middle would
  // disturb.
  if (panelAnimating_) return;
  const int bw = width(), bh = height();
  const bool hidden = leftContentView_->geometry() == rect() && rightSectionView_->x() >= bw - 1 &&
                      rightSectionView_->isVisible();
  if (hidden) {
    leftContentView_->setGeometry(0, 0, bw, bh);
    rightSectionView_->setGeometry(bw, 0, kRightPanelWidth, bh);
  } else {
    // A page narrower than the panel gives the grid side width 0 instead of a negative one.
    leftContentView_->setGeometry(0, 0, std::max(0, bw - kRightPanelWidth), bh);
    rightSectionView_->setGeometry(bw - kRightPanelWidth, 0, kRightPanelWidth, bh);
  }
  const int lw = leftContentView_->width(), lh = leftContentView_->height();
  // While the grid sits under another parent, its size is not this page's business.
  if (previewPlayer_->parentWidget() == leftContentView_) {
    previewPlayer_->setGeometry(0, 0, lw, std::max(0, lh - kPlayerBarHeight));
  }
  playerBarView_->setGeometry(0, std::max(0, lh - kPlayerBarHeight), lw, kPlayerBarHeight);
}

QXChannelPtr PreviewViewController::selectChannel() const {
  PreviewPlayerCell* cell = previewPlayer_->selectedCell();
  return cell ? cell->channel() : nullptr;
}

QXDevicePtr PreviewViewController::selectDevice() const {
  const QXChannelPtr c = selectChannel();
  return c ? c->device() : nullptr;
}

int64_t PreviewViewController::currentPageIndex() const { return previewPlayer_->currentPageIndex(); }
int64_t PreviewViewController::numberOfPages() const { return previewPlayer_->numberOfPages(); }

PreviewPlayerCell* PreviewViewController::cellShowing(const QXChannelPtr& channel) const {
  // Without this test a null channel would match the first empty cell.
  if (!channel) return nullptr;
  for (PreviewPlayerCell* c : previewPlayer_->allPreviewCells()) {
    if (c->channel() == channel) return c;
  }
  return nullptr;
}

// ---- opening and closing

void PreviewViewController::startChannel(const QXChannelPtr& channel, int streamType) {
  const QXDevicePtr device = channel ? channel->device() : nullptr;
  // Asked for before the camera and stream checks, so even a start that ends as failed below
  // prompts the connection.
  if (device) DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(device);
  // Settled before the comparison below: asking for Balanced on a channel that lacks it and
  // already runs Fluent then counts as the same type and does not restart the stream.
  if (streamType == QXLiveStreamTypeBalanced && channel && !channel->isSupportExternStream()) {
    streamType = QXLiveStreamTypeFluent;
  }
  if (!channel || !channel->hasCamera()) {
    if (channel) channel->setPreviewStatus(QXChannelStreamStatusOpenFailed);
    return;
  }
  if (channel->previewIsRunning()) {
    if (channel->streamType() == streamType) {
      qInfo().noquote() << QString::asprintf(" ************************** channel %d is opened or opening",
                                             channel->index());
      return;
    }
    // A change of type is a close followed by a new open. The close also erases the liveChannels_
    // entry, which is why the entry is written only afterwards.
    closeChannel(channel);
  }
  // Set before the open is queued, so cells show the opening state at once and a second start with
  // the same type can see that one is under way.
  channel->setPreviewStatus(QXChannelStreamStatusOpening);
  channel->setStreamType(streamType);
  if (device) liveChannels_[{device->identify(), channel->index()}] = streamType;
  if (!device) {
    channel->setPreviewStatus(QXChannelStreamStatusOpenFailed);
    return;
  }
  // Only the channel still selected when the open returns is heard.
  channel->openAsync(streamType, this, [this, channel] {
    if (selectChannel() == channel) setLiveMute(channel, false);
  });
}

void PreviewViewController::closeChannel(const QXChannelPtr& channel) {
  // Erased before the early return, so a channel that is already closed is also no longer wanted
  // and will not come back on reconnection.
  if (channel) liveChannels_.erase({channel->deviceId(), channel->index()});
  if (!channel || !channel->hasCamera() || channel->previewStatus() == QXChannelStreamStatusClosed) return;
  channel->setPreviewStatus(QXChannelStreamStatusClosed);
  channel->closeAsync();
  // Only the selected channel is meant to be heard, so closing another one must not cut the sound.
  if (selectChannel() == channel) CocoaPCMPlayer::clear();
}

void PreviewViewController::closeAllChannels() {
  // Walks the devices rather than the cells, so channels that are not bound to any cell are closed
  // as well.
  for (const QXDevicePtr& d : QXDeviceManager::sharedDeviceManager().allDevices()) {
    for (const QXChannelPtr& c : d->channels()) closeChannel(c);
  }
  CocoaPCMPlayer::clear();
}

void PreviewViewController::startAllChannels() {
  // Works in two passes: the first gives every bound cell its opening or failed status, and the
  // second queues the opens.
  std::vector<QXChannelPtr> bound;
  for (const QXDevicePtr& d : QXDeviceManager::sharedDeviceManager().allDevices()) {
    DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(d);
  }
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c) continue;
    if (!c->hasCamera()) {
      c->setPreviewStatus(QXChannelStreamStatusOpenFailed);
      continue;
    }
    if (!c->previewIsRunning()) c->setPreviewStatus(QXChannelStreamStatusOpening);
    // Remembered before the open is tried, so if it fails because the device is away,
    // startPreviewDevice can start the channel once the device connects.
    liveChannels_[{c->deviceId(), c->index()}] = c->streamType();
    bound.push_back(c);
  }
  for (const QXChannelPtr& c : bound) {
    const QXDevicePtr device = c->device();
    if (!device) {
      c->setPreviewStatus(QXChannelStreamStatusOpenFailed);
      continue;
    }
    c->openAsync(c->streamType());
  }
}

// ---- binding

void PreviewViewController::startPreviewDevice(const QXDevicePtr& device, bool relayout) {
  if (!device || device->channelCount() == 0) return;
  std::vector<QXChannelPtr> toBind = device->channels();
  // Reserves room for all of this device's channels plus each cell held by another device. With 4
  // channels and 2 foreign cells the index goes from 3 to 5, which picks the 9-cell page below.
  maxNeedBindingCellIndex_ = int64_t(toBind.size()) - 1;
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c) continue;
    if (c->deviceId() == device->identify()) {
      // Channels that already have a cell keep it and are not bound twice. They were counted in
      // the starting value, so the index is not raised for them.
      toBind.erase(std::remove(toBind.begin(), toBind.end(), c), toBind.end());
    } else {
      ++maxNeedBindingCellIndex_;
    }
  }
  if (relayout) {
    const int64_t m = maxNeedBindingCellIndex_;
    numberOfCellsPerPage_ = m <= 0 ? 1 : m <= 3 ? 4 : m <= 8 ? 9 : 16;
  }
  // The reservation must be in place during the reload, when the grid asks for its number of
  // cells, and is withdrawn right after so that later reloads count only cells in use.
  previewPlayer_->reloadData();
  maxNeedBindingCellIndex_ = -1;
  size_t next = 0;
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    if (next >= toBind.size()) break;
    // Occupied cells are skipped, so new channels fill the gaps from the front and nothing already
    // on screen moves.
    if (cell->channel()) continue;
    cell->setChannel(toBind[next++]);
    // The selection did not change but its channel did, so no selection callback will update the
    // panels.
    if (cell == previewPlayer_->selectedCell()) handleSelectedChannelDidChange();
  }
  // What was live when the device dropped comes back without a click.
  if (device->deviceStatus() != QXDeviceStatusOpenSuccess) return;
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    // The preview may already be running, for example after a repeated success notification; only
    // idle channels are started.
    if (!c || c->deviceId() != device->identify() || c->previewIsRunning()) continue;
    const auto wanted = liveChannels_.find({c->deviceId(), c->index()});
    if (wanted != liveChannels_.end()) startChannel(c, wanted->second);
  }
}

void PreviewViewController::stopPreviewDevice(const QXDevicePtr& device, bool resign, bool lost) {
  if (!device) return;
  // closeChannel erases the entries of every channel it closes. For a lost device they are saved
  // here and put back after the loop, so startPreviewDevice can reopen the same channels with the
  // same types.
  std::map<std::pair<QString, int>, int> keep;
  if (lost) {
    for (const auto& [key, type] : liveChannels_)
      if (key.first == device->identify()) keep.emplace(key, type);
  }
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c || c->deviceId() != device->identify()) continue;
    // Closed while still bound, because closeChannel compares with the selected cell's channel to
    // decide whether to clear the sound.
    closeChannel(c);
    if (resign) cell->setChannel(nullptr);
  }
  liveChannels_.insert(keep.begin(), keep.end());
  previewPlayer_->reloadData();
}

int64_t PreviewViewController::numberOfCellsInPreviewPlayer(PreviewPlayer*) {
  int64_t used = 0;
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    // Counts up to the highest occupied cell, not the number of occupied ones, so a channel behind
    // a gap keeps its cell.
    if (cell->channel()) used = std::max<int64_t>(used, cell->index() + 1);
  }
  // With nothing reserved the index is -1 and adds 0. The result is rounded up to full pages, at
  // least one: 5 needed cells at 4 per page give 2 pages, so 8 cells.
  const int64_t needed = std::max(used, maxNeedBindingCellIndex_ + 1);
  const int64_t per = std::max<int64_t>(1, numberOfCellsPerPage_);
  const int64_t pages = std::max<int64_t>(1, (needed + per - 1) / per);
  return pages * per;
}

int64_t PreviewViewController::numberOfCellsPerPageInPreviewPlayer(PreviewPlayer*) { return numberOfCellsPerPage_; }

std::unique_ptr<QMenu> PreviewViewController::previewPlayerMenuForCellAtIndex(PreviewPlayer*, int64_t index) {
  PreviewPlayerCell* cell = previewPlayer_->cellAtIndex(index);
  // An empty cell has no menu.
  if (!cell || !cell->channel()) return nullptr;
  return menuForChannel(cell->channel());
}

// ---- stream type and layout

void PreviewViewController::previewPlayerDisplayCellsChanged(PreviewPlayer*) {
  // Collected first, because startChannel changes the very statuses this loop tests; a channel
  // shown in two cells is listed once.
  std::vector<QXChannelPtr> running;
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (c && c->previewIsRunning() && std::find(running.begin(), running.end(), c) == running.end()) running.push_back(c);
  }
  if (numberOfCellsPerPage_ != 1) {
    // With several cells on a page, Clear streams go back to the type saved when they were
    // enlarged.
    for (const QXChannelPtr& c : running) {
      if (c->streamType() == QXLiveStreamTypeClear) startChannel(c, c->fullScreenStreamType());
    }
    return;
  }
  const QXChannelPtr shown = selectChannel();
  for (const QXChannelPtr& c : running) {
    if (c == shown) {
      if (c->isAutoStreamType() && c->streamType() != QXLiveStreamTypeClear) {
        // Saved before startChannel overwrites the type. A Fluent channel shown alone is saved as
        // Fluent and reopened as Clear; back in the 4-cell layout it is restarted as Fluent.
        c->setFullScreenStreamType(c->streamType());
        startChannel(c, QXLiveStreamTypeClear);
      }
    } else if (c->streamType() == QXLiveStreamTypeClear) {
      // In the one-cell layout only the selected channel may stay Clear, so one that was enlarged
      // earlier drops back when another is shown.
      startChannel(c, c->fullScreenStreamType());
    }
  }
}

void PreviewViewController::changeLayout(int64_t cellsPerPage) {
  if (numberOfCellsPerPage_ == cellsPerPage) return;
  numberOfCellsPerPage_ = cellsPerPage;
  previewPlayer_->reloadData();
  applyAutoRule();
}

// Toggles between one cell and the layout before it: from 9, the first double click stores 9 and
// shows 1, and the second brings 9 back.
void PreviewViewController::previewPlayerCellDoubleClicked(PreviewPlayer*, PreviewPlayerCell*) {
  if (numberOfCellsPerPage_ != 1) {
    oldNumberOfCellsPerPage_ = numberOfCellsPerPage_;
    numberOfCellsPerPage_ = 1;
  } else {
    numberOfCellsPerPage_ = oldNumberOfCellsPerPage_;
  }
  previewPlayer_->reloadData();
  applyAutoRule();
}

// ---- selection and sound

void PreviewViewController::previewPlayerWillSelectCell(PreviewPlayer*, PreviewPlayerCell*) {
  // Relies on the outgoing cell still being selected when this runs: its channel is muted and the
  // sound already buffered is dropped. previewPlayerDidSelectCell then unmutes the new one.
  if (const QXChannelPtr c = selectChannel()) {
    setLiveMute(c, true);
    CocoaPCMPlayer::clear();
  }
}

void PreviewViewController::previewPlayerDidSelectCell(PreviewPlayer*, PreviewPlayerCell* cell) {
  handleSelectedChannelDidChange();
  if (cell && cell->channel()) setLiveMute(cell->channel(), false);
}

void PreviewViewController::handleSelectedChannelDidChange() {
  const QXChannelPtr c = selectChannel();
  if (!c) {
    // An empty item clears the highlight in the device list.
    deviceListController_->selectCellWithItem(DeviceListItem{});
    reloadRightPanel();
    return;
  }
  showSelectedChannelInPanels();
  reloadRightPanel();
  const QXDevicePtr d = c->device();
  // An IPC is highlighted as the device itself, other channels by their own entry.
  if (d && d->isIPC()) {
    deviceListController_->selectCellWithItem(DeviceListItem::forDevice(d));
  } else {
    deviceListController_->selectCellWithItem(DeviceListItem::forChannel(c));
  }
}

// ---- drops and the stop button

void PreviewViewController::previewPlayerDidDropChannels(PreviewPlayer*,
                                                         const std::vector<ChannelDropPayload::Reference>& refs,
                                                         PreviewPlayerCell* cell) {
  if (!cell || refs.empty()) return;
  // The index is read before the reload, and afterwards cells are looked up by index, so the
  // pointer passed in is not used once the grid may have changed.
  const int64_t t = cell->index();
  const int64_t n = int64_t(refs.size());
  // Makes the grid long enough for the whole drop: 3 channels on cell 6 reserve index 8, so 9
  // cells, which at 4 per page becomes 12.
  maxNeedBindingCellIndex_ = t + n - 1;
  previewPlayer_->reloadData();
  maxNeedBindingCellIndex_ = -1;
  std::vector<QXChannelPtr> displaced, placed;
  const int64_t count = previewPlayer_->cellsCount();
  for (int64_t k = 0; t + k < count && k < n; ++k) {
    const ChannelDropPayload::Reference& r = refs[size_t(k)];
    // The first reference that cannot be resolved ends the drop; channels placed before it stay.
    if (!r.valid) break;
    const QXDevicePtr d = QXDeviceManager::sharedDeviceManager().deviceWithIdentify(r.deviceId);
    if (!d || r.index < 0 || r.index >= d->channelCount()) break;
    const QXChannelPtr c = d->channelAt(r.index);
    if (!c) break;
    PreviewPlayerCell* target = previewPlayer_->cellAtIndex(t + k);
    if (target->channel()) displaced.push_back(target->channel());
    target->setChannel(c);
    placed.push_back(c);
  }
  // A channel dragged from one cell to another must not show twice, so its old cell outside the
  // drop range is emptied without closing the stream.
  for (PreviewPlayerCell* other : previewPlayer_->allPreviewCells()) {
    if (other->index() >= t && other->index() < t + n) continue;
    const QXChannelPtr c = other->channel();
    if (c && std::find(placed.begin(), placed.end(), c) != placed.end()) other->setChannel(nullptr);
  }
  // Decided only after all cells are filled, because a channel pushed out of one cell may have
  // been placed in the next and must then keep running.
  for (const QXChannelPtr& c : displaced) {
    if (std::find(placed.begin(), placed.end(), c) == placed.end()) closeChannel(c);
  }
  handleSelectedChannelDidChange();
}

void PreviewViewController::previewPlayerStopButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell* cell) {
  if (!cell) return;
  // Held in a local because the cell lets go of it on the next line; for an empty cell it is null,
  // which closeChannel accepts.
  const QXChannelPtr c = cell->channel();
  cell->setChannel(nullptr);
  closeChannel(c);
  if (cell == previewPlayer_->selectedCell()) handleSelectedChannelDidChange();
}

// ---- notifications

void PreviewViewController::previewControlerHandleNotification(const Notification& n) {
  using namespace QXNotification;
  if (n.name == QLatin1String(DeviceStatusDidChannged)) {
    const QXDevicePtr device = deviceFromUserInfo(n.userInfo);
    if (!device) return;
    const int status = device->deviceStatus();
    QPointer<PreviewViewController> self(this);
    if (status == QXDeviceStatusOpenSuccess) {
      // Posted even on the GUI thread, so the cells are rebuilt after the current notification has
      // been delivered, not in the middle of it.
      MainQueue::post([self, device] {
        if (self) self->startPreviewDevice(device, true);
      });
    } else if (status == 6 || status == 7) {
      MainQueue::post([self, device] {
        if (self) self->stopPreviewDevice(device, true, true);
      });
    }
  } else if (n.name == QLatin1String(DeviceWillBeRemoved)) {
    // Runs at once rather than through another post, so a removal announced on the GUI thread has
    // emptied the device's cells before the handler returns.
    stopPreviewDevice(deviceFromUserInfo(n.userInfo), true);
  } else if (n.name == QLatin1String(DevicesWindowDidAddNewDevice)) {
    const QVariantMap& u = n.userInfo;
    if (!u.contains(KeyDeviceModify) || !u.contains(KeyDeviceHostChanged) || !u.contains(KeyDeviceUserChanged)) return;
    // Reloads only for an edit that left both host and user unchanged; a missing key makes the
    // whole notification count for nothing.
    if (u.value(KeyDeviceModify).toBool() && !u.value(KeyDeviceHostChanged).toBool() &&
        !u.value(KeyDeviceUserChanged).toBool()) {
      previewPlayer_->reloadData();
    }
  } else if (n.name == QLatin1String(DeviceChannelContentsDidChannged)) {
    onPreviewStatusOfCameraChanged(deviceFromUserInfo(n.userInfo));
  } else if (n.name == QLatin1String(RemoteConfigResponse)) {
    routeRemoteConfigResponse(n);
  }
}

void PreviewViewController::routeRemoteConfigResponse(const Notification& n) {
  using namespace QXNotification;
  const QVariantMap& u = n.userInfo;
  // A response lacking any of the three keys is ignored, and so is a name that matches none of the
  // branches below.
  if (!u.contains(KeyRemoteConfigName) || !u.contains(KeyRemoteConfigChannel) || !u.contains(KeyRemoteConfigResponse))
    return;
  const QString name = u.value(KeyRemoteConfigName).toString();
  const QXChannelPtr channel = u.value(KeyRemoteConfigChannel).value<QXChannelPtr>();
  const bool success = u.value(KeyRemoteConfigResponse).toString() == QLatin1String(RemoteConfigSuccess);
  if (name == QLatin1String("Preset") || name == QLatin1String("Cruise")) {
    ptzViewController_->doSomethingAfterNotificationByGet(channel, success, name);
  } else if (name == QLatin1String("setPreset")) {
    // The PTZ panel gets the plain name without "set", while the image panel below gets "setIsp"
    // unchanged.
    ptzViewController_->doSomethingAfterNotificationBySet(channel, success, QStringLiteral("Preset"));
  } else if (name == QLatin1String("setCruise")) {
    ptzViewController_->doSomethingAfterNotificationBySet(channel, success, QStringLiteral("Cruise"));
  } else if (name == QLatin1String("Isp") || name == QLatin1String("DefaultIsp")) {
    ispViewController_->doSomethingAfterNotificationByGet(channel, success, name);
  } else if (name == QLatin1String("setIsp")) {
    ispViewController_->doSomethingAfterNotificationBySet(channel, success, name);
  }
}

void PreviewViewController::showSelectedChannelInPanels() {
  const QXChannelPtr c = selectChannel();
  if (!c) return;
  ptzViewController_->setChannel(c);
  ptzViewController_->viewDidAppear_10_9();
  ispViewController_->setChannel(c);
  ispViewController_->viewDidAppear_10_9();
}

void PreviewViewController::onPreviewStatusOfCameraChanged(const QXDevicePtr& device) {
  if (!device) return;
  const QXChannelTable table = device->channelInfoTable();
  // The table and the channel list may differ in length; the shorter one bounds the loop so that
  // neither is read past its end.
  const int count = std::min<int>(int(table.size()), device->channelCount());
  for (int i = 0; i < count; ++i) {
    if (table[size_t(i)].eTrend != 1) continue;
    const QXChannelPtr c = device->channelAt(i);
    if (!c) continue;
    if (table[size_t(i)].eState == 0) {
      if (c->previewIsRunning()) {
        // The status is set now and the close queued behind what the
        // device's queue holds: the GUI never waits for a slow login.
        c->setPreviewStatus(QXChannelStreamStatusOpenFailed);
        c->closeAsync();
        if (selectChannel() == c) CocoaPCMPlayer::clear();
      } else {
        c->setPreviewStatus(QXChannelStreamStatusNone);
      }
    } else if (table[size_t(i)].eState == 1) {
      // The status left by the branch above decides: a channel that was running was marked failed
      // and is restarted with its own type, while an idle one was set to None and only becomes
      // closed again.
      if (c->previewStatus() != QXChannelStreamStatusNone) {
        startChannel(c, c->streamType());
      } else {
        c->setPreviewStatus(QXChannelStreamStatusClosed);
      }
    }
  }
}

void PreviewViewController::windowWillClose() {
  // Streams are closed while the cells still hold their channels; after that the cells are emptied
  // and the selection returns to the first one.
  closeAllChannels();
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) cell->setChannel(nullptr);
  previewPlayer_->setSelectedCell(previewPlayer_->cellAtIndex(0));
}

// ---- page messages

void PreviewViewController::viewWillAppear_10_9() {
  // The player's volume is the true value; the slider is only brought into line with it.
  sliderSound_->setValue(float(CocoaPCMPlayer::getVolume()));
  previewPlayer_->reloadData();
  reloadRightPanel();
}

void PreviewViewController::viewDidAppear_10_9() {
  // Cleared first, so a second appearance without a disappearance between does not handle each
  // notification twice.
  shownObservations_.clear();
  QPointer<PreviewViewController> self(this);
  auto handler = [self](const Notification& n) {
    // Always posted, so these handlers run on the GUI thread whatever thread the notification came
    // from.
    MainQueue::post([self, n] {
      if (self) self->previewControlerHandleNotification(n);
    });
  };
  shownObservations_.emplace_back(QString::fromLatin1(QXNotification::DeviceChannelContentsDidChannged), nullptr,
                                  handler);
  shownObservations_.emplace_back(QString::fromLatin1(QXNotification::RemoteConfigResponse), nullptr, handler);
  showSelectedChannelInPanels();
  // Lets the selected channel be heard again without a new selection.
  if (const QXChannelPtr c = selectChannel()) setLiveMute(c, false);
}

void PreviewViewController::viewWillDisappear_10_9() {}

void PreviewViewController::viewDidDisappear_10_9() {
  // Only the observations made on appearing end here. Those made in the constructor stay, so
  // devices that connect while the page is hidden still get their cells.
  shownObservations_.clear();
  // This also empties liveChannels_ of the closed channels, so a device reconnecting behind a
  // hidden page is bound but not opened.
  closeAllChannels();
}
