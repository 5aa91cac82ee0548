/*
 * Lets recorded channels be dropped on playback cells, searches their recordings for the picked
 * day and plays the files that cover the timeline's current time. The table of opened files is the
 * central state: no table means stopped, while a table, even an empty one, means playing or
 * paused. Start, restart, a stream change, a seek and advancing render times all lead to
 * startPlaybackAtCurrentTime, which compares the current time with each channel's files and opens
 * or closes as needed. Opens, closes, seeks and searches are asynchronous requests, and their
 * notifications are posted to the main queue before they touch the page. Channels must be stopped
 * before the table is dropped or their cells are emptied.
 */
#include "PlaybackViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "DeviceConnectionHelper.h"
#include "MainQueue.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"
#include "RecordTypeButton.h"

namespace {

constexpr const char* kRecordDaysResponse = "PlaybackRecordDaysResponseNotification";

QToolButton* textButton(QWidget* parent, const QString& title, const QString& identifier) {
  auto* b = new QToolButton(parent);
  b->setObjectName(identifier);
  b->setText(title);
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumWidth(56);
  return b;
}

// The interval is fixed here, so a plain start() on a running timer begins the full wait again.
// The seek and redraw timers rely on this to merge a burst of calls into one.
QTimer* singleShot(QObject* owner, int ms) {
  auto* t = new QTimer(owner);
  t->setSingleShot(true);
  t->setInterval(ms);
  return t;
}

// A file's start and end as dates of the client's calendar.
QDateTime startOf(const QXRecordFilePtr& f) { return f->startDate().date(); }
QDateTime endOf(const QXRecordFilePtr& f) { return f->endDate().date(); }

}  // namespace

PlaybackViewController::PlaybackViewController(QWidget* parent) : PageViewController(parent) {
  setObjectName("PlaybackView");
  // The device model's requests; tests put their own in with setDeviceSeams.
  seams_.playbackSeekTo = [](const QXDevicePtr& d, const QXDateComponents& at) { return int(d->playbackSeekTo(&at)); };
  // The request arrives by reference and is passed on by address, so it has to live only for the
  // length of this call; playbackGetRecordDays keeps its own copy inside the queued block.
  seams_.remoteGetRecFileDaysByChannel = [](const QXDevicePtr& d, const tagQX_RECORD_DAYS& r) {
    d->remoteGetRecFileDaysByChannel(&r);
  };
  seams_.recordFileDays = [](const QXDevicePtr& d) { return d->recordFileDays(); };
  leftView_ = new QWidget(this);
  leftView_->setObjectName(QStringLiteral("leftBackgroundView"));
  leftView_->setAutoFillBackground(true);
  QPalette black = leftView_->palette();
  black.setColor(QPalette::Window, Qt::black);
  leftView_->setPalette(black);
  player_ = new PlaybackPlayer(leftView_);
  timeline_ = new PlaybackTimeline(leftView_);
  bottomView_ = new QWidget(leftView_);
  bottomView_->setObjectName(QStringLiteral("bottomBackgroundView"));
  bottomView_->setAutoFillBackground(true);
  QPalette greyPal = bottomView_->palette();
  greyPal.setColor(QPalette::Window, QColor::fromRgbF(0.33f, 0.33f, 0.33f));
  bottomView_->setPalette(greyPal);

  datePicker_ = new QXDatePicker;
  datePicker_->resize(kRightPanelWidth, 196);
  deviceListController_ = new DeviceListController;
  deviceListController_->setObjectName(QStringLiteral("deviceListView"));
  deviceListController_->resize(kRightPanelWidth, 300);
  searchView_ = new QWidget;
  searchView_->setObjectName(QStringLiteral("searchView"));
  searchView_->resize(kRightPanelWidth, 40);
  btnSearch_ = textButton(searchView_, QStringLiteral("Search"), QStringLiteral("Search"));
  btnSearch_->setGeometry(kRightPanelWidth / 2 - 50, 6, 100, 28);
  connect(btnSearch_, &QToolButton::clicked, this, [this] { btnSearchClick(); });
  buildControls();

  rightSectionView_ = new SectionView(this);
  rightSectionView_->setObjectName(QStringLiteral("rightSectionView"));

  player_->setDelegate(this);
  timeline_->setDataSource(this);
  timeline_->setDelegate(this);
  datePicker_->setDelegate(this);
  deviceListController_->setDataSource(this);
  deviceListController_->setDelegate(this);
  rightSectionView_->setDatasource(this);

  // A seek waits 500 ms for further clicks, the seeking state ends after 2 s, a search is given up
  // after 10 s, and redraws are gathered for 500 ms.
  seekTimer_ = singleShot(this, 500);
  recoverSeekTimer_ = singleShot(this, 2000);
  recoverSearchTimer_ = singleShot(this, 10000);
  redrawTimer_ = singleShot(this, 500);
  connect(seekTimer_, &QTimer::timeout, this, &PlaybackViewController::seekAtCurrentTime);
  connect(recoverSeekTimer_, &QTimer::timeout, this, &PlaybackViewController::recoverSeekState);
  connect(recoverSearchTimer_, &QTimer::timeout, this, &PlaybackViewController::recoverSearchState);
  connect(redrawTimer_, &QTimer::timeout, this, &PlaybackViewController::redrawTimeline);

  // The posted block may run after the page is gone, so it holds a guarded pointer and tests it
  // when it runs, not when it is posted.
  QPointer<PlaybackViewController> self(this);
  auto handler = [self](const Notification& n) {
    MainQueue::post([self, n] {
      if (self) self->playbackControllerHandleNotification(n);
    });
  };
  // These are observed from construction to destruction, so a device that is removed while the
  // page is hidden still leaves its cells. The record days are observed only while the page is
  // shown.
  for (const char* name : {QXNotification::DeviceWillBeRemoved, QXNotification::DeviceStatusDidChannged,
                           QXNotification::ChannelPlaybackFileSearchDidEnd}) {
    lifetimeObservations_.emplace_back(QString::fromLatin1(name), nullptr, handler);
  }
  resize(1024, 640);
  rightSectionView_->reloadData();
  // A hidden widget gets its resize event only before it is shown, so the first layout is made by
  // hand.
  layoutPage();
}

PlaybackViewController::~PlaybackViewController() {
  // Observations go first, so no further notification is taken while the page is being torn down.
  // The channels are still reachable through the player's cells at this point.
  lifetimeObservations_.clear();
  shownObservations_.clear();
  closePopover();
  for (const QXChannelPtr& c : bindingChannels()) unobserve(c);
  rightSectionView_->setDatasource(nullptr);
  // The child widgets are deleted by QWidget's destructor, after the members of this class are
  // gone. Without these resets a late callback would reach a partly destroyed object.
  player_->setDelegate(nullptr);
  timeline_->setDataSource(nullptr);
  timeline_->setDelegate(nullptr);
  datePicker_->setDelegate(nullptr);
  deviceListController_->setDataSource(nullptr);
  deviceListController_->setDelegate(nullptr);
  delete rightSectionView_;
  rightSectionView_ = nullptr;
  for (QWidget* w : {static_cast<QWidget*>(deviceListController_), static_cast<QWidget*>(datePicker_), searchView_}) {
    if (w && w->parentWidget() == nullptr) delete w;
  }
}

void PlaybackViewController::buildControls() {
  btnStart_ = textButton(bottomView_, QStringLiteral("Start"), QStringLiteral("Start"));
  btnPause_ = textButton(bottomView_, QStringLiteral("Pause"), QStringLiteral("Pause"));
  btnStop_ = textButton(bottomView_, QStringLiteral("Stop"), QStringLiteral("Stop"));
  // Start and Pause share btnStartClick and are told apart by the identifier; any other identifier
  // makes it begin playback with a stream type.
  connect(btnStart_, &QToolButton::clicked, this, [this] { btnStartClick(QStringLiteral("Start")); });
  connect(btnPause_, &QToolButton::clicked, this, [this] { btnStartClick(QStringLiteral("Pause")); });
  connect(btnStop_, &QToolButton::clicked, this, [this] { btnStopClick(); });
  btnSound_ = textButton(bottomView_, QStringLiteral("Sound"), QStringLiteral("btnSound"));
  btnSound_->setCheckable(true);
  connect(btnSound_, &QToolButton::toggled, this, [this](bool on) { btnSoundClick(on ? 1 : 0); });
  sliderSound_ = new CommonSlider(bottomView_);
  sliderSound_->setObjectName(QStringLiteral("sliderSound"));
  sliderSound_->setMinValue(0);
  sliderSound_->setMaxValue(100);
  connect(sliderSound_, &CommonSlider::valueChanged, this, [this](CommonSlider* s) { sliderSoundClick(s); });
  btnAlarmType_ = new RecordTypeButton(bottomView_);
  btnTimingType_ = new RecordTypeButton(bottomView_);
  btnManualType_ = new RecordTypeButton(bottomView_);
  const std::pair<RecordTypeButton*, int> types[] = {
      {btnAlarmType_, RecordTypeButton::Alarm}, {btnTimingType_, RecordTypeButton::Timing},
      {btnManualType_, RecordTypeButton::Manual}};
  const char* names[] = {"btnAlarmType", "btnTimingType", "btnManualType"};
  const char* tips[] = {"Alarm", "Timing", "Manual"};
  int i = 0;
  for (const auto& entry : types) {
    RecordTypeButton* b = entry.first;
    b->setType(entry.second);
    // The switch is set before clicked is connected, and clicked does not report changes made by
    // code, so building the buttons does not run btnRecordTypeClick.
    b->setSwitchState(true);
    b->setObjectName(QString::fromLatin1(names[i]));
    b->setToolTip(QString::fromLatin1(tips[i]));
    b->setAccessibleName(QString::fromLatin1(tips[i]));
    ++i;
    connect(b, &QAbstractButton::clicked, this, [this, b] { btnRecordTypeClick(b); });
  }
}

void PlaybackViewController::resizeEvent(QResizeEvent*) { layoutPage(); }

void PlaybackViewController::layoutPage() {
  const int W = width(), H = height();
  const int leftW = std::max(0, W - kRightPanelWidth);
  leftView_->setGeometry(0, 0, leftW, H);
  rightSectionView_->setGeometry(leftW, 0, kRightPanelWidth, H);
  constexpr int kBar = 36;
  // The timeline and the button bar keep their fixed heights and the grid takes the rest. In a
  // very low window the grid shrinks to 0 rather than getting a negative height.
  const int gridH = std::max(0, H - kTimelineHeight - kBar);
  player_->setGeometry(0, 0, leftW, gridH);
  timeline_->scrollView()->setGeometry(0, gridH, leftW, kTimelineHeight);
  timeline_->updateDocumentSize();
  bottomView_->setGeometry(0, gridH + kTimelineHeight, leftW, kBar);
  // The three buttons land at x 8, 70 and 132, and the type buttons at 204, 252 and 300, which
  // leaves x at 348.
  int x = 8;
  for (QToolButton* b : {btnStart_, btnPause_, btnStop_}) {
    b->setGeometry(x, 5, 56, 26);
    x += 62;
  }
  x += 10;
  for (RecordTypeButton* b : {btnAlarmType_, btnTimingType_, btnManualType_}) {
    b->setGeometry(x, 8, 40, 20);
    x += 48;
  }
  // Sound and slider hang on the right edge, the slider ending 8 points before it. The maximum
  // keeps them clear of the type buttons: with leftW 500 the button stays at 348 instead of 320,
  // and the slider at 408 instead of 382.
  btnSound_->setGeometry(std::max(x, leftW - 180), 5, 56, 26);
  sliderSound_->setGeometry(std::max(x + 60, leftW - 118), 8, 110, 20);
}

// ---- life cycle

void PlaybackViewController::viewWillAppear_10_9() {
  // The volume is shared by the whole program, so the slider takes it afresh at each appearance.
  sliderSound_->setValue(float(CocoaPCMPlayer::getVolume()));
  player_->updateCellsLayout();
  rightSectionView_->reloadData();
}

void PlaybackViewController::viewDidAppear_10_9() {
  QPointer<PlaybackViewController> self(this);
  // Each call adds an observation and only viewDidDisappear_10_9 removes it, so the two must
  // alternate or a response is handled twice.
  shownObservations_.emplace_back(QString::fromLatin1(kRecordDaysResponse), nullptr, [self](const Notification& n) {
    MainQueue::post([self, n] {
      if (self) self->playbackControllerHandleNotification(n);
    });
  });
}

void PlaybackViewController::viewDidDisappear_10_9() {
  shownObservations_.clear();
  btnStopClick();
}

void PlaybackViewController::windowWillClose() {
  // Stopping comes before the cells are emptied, because btnStopClick finds the channels to close
  // through the cells.
  btnStopClick();
  for (PlaybackPlayerCell* cell : player_->allCells()) {
    if (cell->channel()) unobserve(cell->channel());
    cell->setChannel(nullptr);
  }
}

// ---- bound channels

std::vector<QXChannelPtr> PlaybackViewController::bindingChannels() const {
  // The order is that of the cells, and empty cells leave no gap, so a position in this list is
  // not a cell index.
  std::vector<QXChannelPtr> out;
  for (PlaybackPlayerCell* cell : player_->allCells())
    if (cell->channel()) out.push_back(cell->channel());
  return out;
}

std::vector<QXDevicePtr> PlaybackViewController::bindingDevices() const {
  std::vector<QXDevicePtr> out;
  for (const QXChannelPtr& c : bindingChannels()) {
    const QXDevicePtr d = c->device();
    // Several channels of one recorder yield the device once, so it gets one seek or one
    // record-days request instead of one per channel.
    if (d && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

bool PlaybackViewController::isInPlaybackOpenStatus() const {
  std::lock_guard<std::recursive_mutex> l(lock_);
  // An existing but empty table counts as open. That is the state between closing the files for a
  // seek and opening the next ones.
  return dicOpenedFile_.has_value();
}

bool PlaybackViewController::isSeeking() const {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return isSeeking_;
}

QString PlaybackViewController::openControlKeyForChannel(const QXChannelPtr& channel) {
  if (!channel) {
    qWarning(" ~ ~ Error use openControlKeyForChannel ... ...");
    return QString();
  }
  // Device 7 with channel index 0 gives "Device:7 Channel:0". Start, stop and lookup must all
  // build the key here, or an opened file would not be found again.
  return QStringLiteral("Device:%1 Channel:%2").arg(channel->deviceId()).arg(channel->index());
}

std::optional<PlaybackViewController::OpenedFile> PlaybackViewController::openedFileOf(
    const QXChannelPtr& channel) const {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (!dicOpenedFile_) return std::nullopt;
  const auto it = dicOpenedFile_->find(openControlKeyForChannel(channel));
  if (it == dicOpenedFile_->end()) return std::nullopt;
  // The entry is returned as a copy, so the caller can go on using it after the lock is released
  // and even after stopPlaybackChannel has erased the original.
  return it->second;
}

QXChannelPtr PlaybackViewController::selectedChannel() const {
  PlaybackPlayerCell* cell = player_->selectedCell();
  return cell ? cell->channel() : nullptr;
}

void PlaybackViewController::observe(const QXChannelPtr& channel) {
  // The list is keyed by the channel's address, and a filled list means the channel is already
  // connected, so a second call adds no duplicate handlers.
  auto& list = observations_[channel.get()];
  if (!list.empty()) return;
  // The handler holds the channel weakly; a strong reference stored in the channel's own
  // connection could keep it alive for good.
  std::weak_ptr<QXChannel> weak = channel;
  // Both arrive on device threads; the work runs here, in order.
  list.push_back(MainQueue::relay(channel.get(), &QXChannel::renderTimeChanged, this, [this, weak](float) {
    if (const QXChannelPtr c = weak.lock()) renderTimeOf(c);
  }));
  list.push_back(
      MainQueue::relay(channel.get(), &QXChannel::recordFilesChanged, this, [this] { scheduleTimelineRedraw(); }));
}

void PlaybackViewController::unobserve(const QXChannelPtr& channel) {
  // The failed mark goes with the binding. A channel that was never observed passes through here
  // without effect.
  searchFailedChannels_.erase(channel);
  const auto it = observations_.find(channel.get());
  if (it == observations_.end()) return;
  for (const auto& c : it->second) QObject::disconnect(c);
  observations_.erase(it);
}

// ---- binding by drop

void PlaybackViewController::playbackPlayerDidDropChannels(PlaybackPlayer*,
                                                           const std::vector<ChannelDropPayload::Reference>& refs,
                                                           PlaybackPlayerCell* target) {
  // Reference i goes to the cell i places after the target: three channels dropped on cell 2 fill
  // cells 2, 3 and 4. References beyond the last cell are ignored.
  if (!target) return;
  for (const QXDevicePtr& d : bindingDevices()) DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(d);
  const auto& cells = player_->allCells();
  const int first = target->index();
  std::vector<QXChannelPtr> replaced, added;
  for (size_t i = 0; i < refs.size() && first + int(i) < int(cells.size()); ++i) {
    const ChannelDropPayload::Reference& r = refs[i];
    // The first unusable reference ends the binding; the channels placed before it stay where they
    // are.
    if (!r.valid || r.index < 0) break;
    const QXDevicePtr d = QXDeviceManager::shared().deviceWithIdentify(r.deviceId);
    if (!d || r.index >= d->channelCount()) break;
    const QXChannelPtr c = d->channelAt(r.index);
    if (!c) break;
    PlaybackPlayerCell* cell = cells[size_t(first) + i];
    if (cell->channel()) replaced.push_back(cell->channel());
    cell->setChannel(c);
    added.push_back(c);
  }
  // The last cell of the drop range: with 9 cells, a drop of 4 channels on cell 7 gives min(9, 11)
  // - 1 = 8.
  const int last = std::min<int>(int(cells.size()), first + int(refs.size())) - 1;
  for (PlaybackPlayerCell* cell : cells) {
    if (cell->index() >= first && cell->index() <= last) continue;
    // A dropped channel that was already shown outside the range leaves its former cell, so it
    // moves instead of playing in two places.
    if (std::find(added.begin(), added.end(), cell->channel()) != added.end()) cell->setChannel(nullptr);
  }
  // A channel found in both lists only changed places within the range. Dropping A, B onto cells
  // holding B, A therefore leaves both connected, with their search results and open files
  // untouched.
  for (const QXChannelPtr& c : added) {
    if (std::find(replaced.begin(), replaced.end(), c) != replaced.end()) continue;
    observe(c);
    searchChannel(c);
  }
  // Channels that were pushed out and not placed again are disconnected and closed. Their cell
  // already holds another channel, which does not matter because the open file is found by channel
  // key.
  for (const QXChannelPtr& c : replaced) {
    if (std::find(added.begin(), added.end(), c) != added.end()) continue;
    unobserve(c);
    stopPlaybackChannel(c);
  }
  playbackGetRecordDays();
  redrawTimeline();
}

void PlaybackViewController::searchChannel(const QXChannelPtr& c) {
  const QXDevicePtr d = c->device();
  if (!d || d->deviceStatus() != QXDeviceStatusOpenSuccess) return;
  // The channel is entered before the request is sent, since searchDidEnd ignores results of
  // channels it is not waiting for.
  searchingChannels_.insert(c);
  // If the answer never comes, this timer empties the waiting set; otherwise btnSearchClick would
  // refuse every later search.
  recoverSearchTimer_->start();
  const int mask = recordTypes_;
  const QDateTime start = timeline_->startDate(), end = timeline_->endDate();
  markSearchFailed(c, false);
  c->searchRecordFilesAsync(mask, start, end);
}

void PlaybackViewController::playbackPlayerCloseButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) {
  if (!cell) return;
  // The channel is fetched before the cell is cleared, as the cell is the only place it is read
  // from here.
  const QXChannelPtr c = cell->channel();
  cell->setChannel(nullptr);
  if (c) {
    unobserve(c);
    stopPlaybackChannel(c);
  }
  redrawTimeline();
  // The marked days are taken from the bound devices, so the calendar has to be painted again when
  // a binding goes.
  datePicker_->update();
}

void PlaybackViewController::stopPlaybackDevice(const QXDevicePtr& device) {
  if (!device) return;
  for (PlaybackPlayerCell* cell : player_->allCells()) {
    const QXChannelPtr c = cell->channel();
    // Cells are matched by device id, so all channels of a recorder are closed and unbound in one
    // pass.
    if (!c || c->deviceId() != device->identify()) continue;
    stopPlaybackChannel(c);
    unobserve(c);
    cell->setChannel(nullptr);
  }
  redrawTimeline();
  datePicker_->update();
}

// ---- start, pause, stop

void PlaybackViewController::btnStartClick(const QString& identifier) {
  // Start does not play at once when stopped: it opens the popover. It resumes only when a
  // playback is open and paused, and does nothing while one is running.
  if (identifier == QLatin1String("Start")) {
    if (!isInPlaybackOpenStatus()) {
      showPopover();
    } else if (isPause_) {
      restartPlayback();
    }
    return;
  }
  if (identifier == QLatin1String("Pause")) {
    if (isInPlaybackOpenStatus() && !isPause_) pausePlayback();
    return;
  }
  closePopover();
  const std::vector<QXChannelPtr> bound = bindingChannels();
  if (bound.empty()) return;
  // Stream type 3 stands for "Clear" and 0 for "Fluent"; any other identifier gives -1.
  const int type = identifier == QLatin1String("Clear") ? 3 : identifier == QLatin1String("Fluent") ? 0 : -1;
  // While stopped this only stores the type, because the table does not exist yet. With a playback
  // open it also closes and reopens a channel whose type changes.
  for (const QXChannelPtr& c : bound) changePlaybackChannel(c, type);
  setFilterButtonsEnabled(false);
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // The empty table marks playback as open; without it startPlaybackAtCurrentTime would return
    // at once.
    if (!dicOpenedFile_) dicOpenedFile_.emplace();
  }
  startPlaybackAtCurrentTime();
  if (const QXChannelPtr s = selectedChannel()) {
    s->playbackMuteAsync(false);
  }
  isPause_ = false;
}

void PlaybackViewController::btnStopClick() {
  // The record-type buttons are released even when nothing is open, so the filter can be changed
  // after any stop.
  setFilterButtonsEnabled(true);
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (!dicOpenedFile_) return;
  // The table is reset last, because stopPlaybackChannel needs the entries to know what to close.
  // It takes the same lock again, which works only because the mutex is recursive.
  for (const QXChannelPtr& c : bindingChannels()) stopPlaybackChannel(c);
  dicOpenedFile_.reset();
}

void PlaybackViewController::setFilterButtonsEnabled(bool enabled) {
  for (RecordTypeButton* b : {btnAlarmType_, btnTimingType_, btnManualType_}) b->setEnabled(enabled);
}

// Pause and restart go to the device's queue behind any queued open, so a
// pause right after a start holds.
void PlaybackViewController::pausePlayback() {
  if (!isInPlaybackOpenStatus()) return;
  for (const QXChannelPtr& c : bindingChannels()) {
    c->playbackPauseAsync();
  }
  // The entries stay in the table during a pause; the flag alone keeps startPlaybackAtCurrentTime
  // from opening files.
  isPause_ = true;
}

void PlaybackViewController::restartPlayback() {
  if (!isInPlaybackOpenStatus()) return;
  for (const QXChannelPtr& c : bindingChannels()) {
    c->playbackStartAsync();
  }
  // The flag must be cleared before the next call, which returns at once while it is set.
  isPause_ = false;
  startPlaybackAtCurrentTime();
}

void PlaybackViewController::changePlaybackChannel(const QXChannelPtr& channel, int streamType) {
  if (!channel) return;
  if (!isInPlaybackOpenStatus()) {
    channel->setPlaybackStreamType(streamType);
    return;
  }
  const std::vector<QXChannelPtr> bound = bindingChannels();
  if (std::find(bound.begin(), bound.end(), channel) == bound.end()) {
    channel->setPlaybackStreamType(streamType);
    return;
  }
  // Closing erases the entry, so the start below finds none and opens the file again, by then with
  // the new type stored. With an unchanged type the entry stays and the file plays on.
  if (openedFileOf(channel) && channel->playbackStreamType() != streamType) stopPlaybackChannel(channel);
  channel->setPlaybackStreamType(streamType);
  startPlaybackAtCurrentTime();
}

// ---- the engine

void PlaybackViewController::startPlaybackAtCurrentTime() {
  // With files 08:00 to 09:00 and 10:00 to 11:00, a current time of 08:30 opens the first. At
  // 09:30 the first is passed over and the second becomes a candidate; if no other channel has a
  // recording there, the timeline jumps to 10:00 and opens it.
  if (!isInPlaybackOpenStatus() || isPause_) return;
  std::lock_guard<std::recursive_mutex> l(lock_);
  const QDateTime cur = timeline_->currentDate();
  bool covered = false;
  std::vector<QXRecordFilePtr> later;
  for (const QXChannelPtr& c : bindingChannels()) {
    const std::optional<OpenedFile> entry = openedFileOf(c);
    for (const QXRecordFilePtr& f : c->recordFilesNeed()) {
      const QDateTime s = startOf(f), e = endOf(f);
      if (!s.isValid() || !e.isValid()) continue;
      // The first file that starts later ends the scan of this channel, which relies on the files
      // being listed in order of their start. The channel is in a gap, so whatever it has open is
      // closed.
      if (cur < s) {
        stopPlaybackChannel(c);
        later.push_back(f);
        break;
      }
      // A file with less than kHandoverSeconds left counts as finished, so the scan goes on to the
      // next one instead of reopening a file at its very end.
      if (cur < e && double(cur.msecsTo(e)) / 1000.0 >= kHandoverSeconds) {
        // This runs on every accepted render time, so a file that is already open must be left
        // alone; otherwise it would restart continually.
        if (!entry || entry->file != f) {
          if (entry) stopPlaybackChannel(c);
          startPlaybackChannel(c, f);
        }
        covered = true;
        break;
      }
    }
  }
  // The gap is skipped only if no channel has a recording at the current time. One covered channel
  // is enough to keep the timeline running normally.
  if (covered || later.empty()) return;
  std::stable_sort(later.begin(), later.end(),
                   [](const QXRecordFilePtr& a, const QXRecordFilePtr& b) { return startOf(a) < startOf(b); });
  // Only the earliest file is opened here. Channels whose files start at the same time follow on
  // the next call, which the render time of this one brings about.
  const QXRecordFilePtr next = later.front();
  // The date is moved before the file is opened, because startPlaybackChannel takes its seek
  // position and its time base from it.
  timeline_->setCurrentDate(startOf(next));
  redrawTimeline();
  if (const QXChannelPtr c = next->channel()) startPlaybackChannel(c, next);
}

void PlaybackViewController::startPlaybackChannel(const QXChannelPtr& channel, const QXRecordFilePtr& file) {
  if (!channel || !file) return;
  std::lock_guard<std::recursive_mutex> l(lock_);
  // One reading of the current time serves both as the seek position and as the entry's start,
  // from which renderTimeOf counts. Two readings could differ and shift the timeline.
  const QDateTime cur = timeline_->currentDate();
  const QXDateComponents at = QXDateComponents::fromDate(cur);
  qInfo("%s playback open file: %s", __func__, qPrintable(file->name()));
  channel->setPlaybackStatus(QXChannelStreamStatusOpening);
  const QXDevicePtr device = channel->device();
  if (device) {
    auto seek = seams_.playbackSeekTo;
    std::function<void()> before;
    // Weak: a held open must not keep its device alive.
    if (seek) before = [seek, weak = std::weak_ptr<QXDevice>(device), at] {
      if (const QXDevicePtr d = weak.lock()) seek(d, at);
    };
    channel->playbackOpenAsync(file->rawName(), std::move(before), this,
                               [this, weak = std::weak_ptr<QXChannel>(channel)] {
                                 // The selection may have changed while the open was queued, so
                                 // sound is turned on only if this channel is the selected one at
                                 // completion.
                                 const QXChannelPtr c = weak.lock();
                                 if (c && selectedChannel() == c) c->playbackMuteAsync(false);
                               });
  } else {
    channel->setPlaybackStatus(QXChannelStreamStatusOpenFailed);
  }
  // The entry is written without waiting for the open to succeed, so the next engine call sees the
  // file as taken and does not request it again.
  if (!dicOpenedFile_) dicOpenedFile_.emplace();
  (*dicOpenedFile_)[openControlKeyForChannel(channel)] = OpenedFile{channel, file, cur};
}

void PlaybackViewController::stopPlaybackChannel(const QXChannelPtr& channel) {
  // A channel without an entry is left untouched, so callers need not check first. The table
  // itself remains, even when its last entry goes.
  if (!channel || !isInPlaybackOpenStatus()) return;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    const auto it = dicOpenedFile_->find(openControlKeyForChannel(channel));
    if (it == dicOpenedFile_->end()) return;
    // Only a running stream gets a close request. The status is set to closed right away, without
    // waiting for the device's answer.
    if (qxChannelStreamIsRunning(channel->playbackStatus())) {
      qInfo("%s playback close file: %s", __func__, qPrintable(it->second.file ? it->second.file->name() : QString()));
      // The next playback request of this channel waits for the device's
      // answer to the close; the device's other work does not.
      channel->playbackCloseAsync();
    }
    channel->setPlaybackStatus(QXChannelStreamStatusClosed);
    dicOpenedFile_->erase(it);
  }
  if (channel == selectedChannel()) CocoaPCMPlayer::clear();
  // The pause flag covers the whole page, so closing any opened channel ends the pause. That is
  // why a seek made with files open and paused continues playing at the new time.
  isPause_ = false;
}

void PlaybackViewController::renderTimeOf(const QXChannelPtr& channel) {
  if (isSeeking()) return;
  const std::optional<OpenedFile> entry = openedFileOf(channel);
  if (!entry) return;
  // The render time counts in seconds from where the file was opened: opened at 10:00:00 with a
  // render time of 12.5, this adds 12,500 ms and gives 10:00:12.5.
  const QDateTime t = entry->startDate.addMSecs(qint64(double(channel->renderTime()) * 1000.0));
  const QDateTime cur = timeline_->currentDate();
  if (t > timeline_->endDate() || t < timeline_->startDate()) return;
  const double ahead = double(cur.msecsTo(t)) / 1000.0;
  // Further ahead is taken too while it stays inside the open file, so a
  // jump in the recording does not stop the timeline for good.
  const bool inFile = entry->file && t < endOf(entry->file);
  // Times behind the current one are dropped, so with several channels the one furthest on leads
  // and a slower one cannot pull the timeline back.
  if (ahead < 0 || (ahead > kFollowSeconds && !inFile)) return;
  timeline_->setCurrentDate(t);
  timeline_->update();
  // Moving the time may have reached the end of one file or the start of another, on this or
  // another channel, so the engine looks again.
  startPlaybackAtCurrentTime();
}

// ---- seeking

void PlaybackViewController::playbackTimelineWillSeekedToDate(PlaybackTimeline*, const QDateTime&) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  // A recovery still pending from an earlier click would clear the flag in the middle of this
  // seek.
  recoverSeekTimer_->stop();
  // While the flag is set, renderTimeOf ignores the old position's render times, which would
  // otherwise move the timeline off the clicked time.
  isSeeking_ = true;
}

void PlaybackViewController::playbackTimelineDidSeekedToDate(PlaybackTimeline*, const QDateTime&) {
  // Each click restarts both waits: clicks at 0 and 300 ms cause a single seek at 800 ms, and
  // render times are followed again from 2,300 ms.
  seekTimer_->start();
  recoverSeekTimer_->start();
}

// The closes, seeks and opens are queued in this order on each device's
// queue; the GUI thread does not wait for any of them.
void PlaybackViewController::seekAtCurrentTime() {
  // All entries are erased first, because a seek within the same file would otherwise find it
  // already open and leave it where it was.
  for (const QXChannelPtr& c : bindingChannels()) stopPlaybackChannel(c);
  const QXDateComponents at = QXDateComponents::fromDate(timeline_->currentDate());
  for (const QXDevicePtr& d : bindingDevices()) {
    auto seek = seams_.playbackSeekTo;
    d->requestAsync(nullptr, [d, at, seek] {
      qInfo("... ... ... seek ... ... ... to: %02d:%02d:%02d", at.hour, at.minute, at.second);
      if (seek) seek(d, at);
      return true;
    }, {});
  }
  startPlaybackAtCurrentTime();
}

void PlaybackViewController::recoverSeekState() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  isSeeking_ = false;
}

void PlaybackViewController::redrawTimeline() {
  // A redraw that is still waiting is covered by this one.
  redrawTimer_->stop();
  std::lock_guard<std::recursive_mutex> l(lock_);
  // During a seek the request is dropped, not put off.
  if (!isSeeking_) timeline_->update();
}

// Every call restarts the wait, so the file changes of many channels end in one repaint 500 ms
// after the last.
void PlaybackViewController::scheduleTimelineRedraw() { redrawTimer_->start(); }

// ---- selection and sound

void PlaybackViewController::playbackPlayerWillSelectCell(PlaybackPlayer*, PlaybackPlayerCell*) {
  // The old cell is still selected here, so this silences the channel being left;
  // playbackPlayerDidSelectCell then turns on the new one.
  if (const QXChannelPtr c = selectedChannel()) {
    c->playbackMuteAsync(true);
    CocoaPCMPlayer::clear();
  }
}

void PlaybackViewController::playbackPlayerDidSelectCell(PlaybackPlayer*, PlaybackPlayerCell*) {
  handleSelectedChannelDidChange();
  if (const QXChannelPtr c = selectedChannel()) {
    c->playbackMuteAsync(false);
  }
}

void PlaybackViewController::handleSelectedChannelDidChange() {
  const QXChannelPtr c = selectedChannel();
  if (!c) {
    deviceListController_->selectCellWithItem({});
    return;
  }
  const QXDevicePtr d = c->device();
  // A camera is selected in the list as a device, a recorder's channel as the channel itself. An
  // empty cell clears the selection.
  deviceListController_->selectCellWithItem(d && d->isIPC() ? DeviceListItem::forDevice(d)
                                                            : DeviceListItem::forChannel(c));
}

// ---- the timeline's data

int PlaybackViewController::numberOfTracksOfPlaybackTimeline(PlaybackTimeline*) {
  // Empty cells count too, so a track number equals a cell index and an empty cell gives a track
  // without a channel.
  return int(player_->allCells().size());
}

QXChannelPtr PlaybackViewController::bindingChannelOfPlaybackTimeline(PlaybackTimeline*, int track) {
  PlaybackPlayerCell* cell = player_->cellAtIndex(track);
  return cell ? cell->channel() : nullptr;
}

// ---- record search

void PlaybackViewController::btnSearchClick() {
  for (const QXDevicePtr& d : bindingDevices()) DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(d);
  // A refused search leaves the user's playback alone.
  if (!searchingChannels_.empty()) {
    qInfo("Last search did not end, cancel current option ...");
    return;
  }
  btnStopClick();
  const QDate day = datePicker_->currentDate();
  // The time of day is kept across the change of day: 14:30 on the 3rd becomes 14:30 on the 5th
  // when the 5th is searched.
  const QTime timeOfDay = timeline_->currentDate().time();
  // The calendar's midnight to the next one, so daylight-saving days keep their length.
  timeline_->setStartDate(day.startOfDay());
  timeline_->setEndDate(day.addDays(1).startOfDay().addSecs(-1));
  timeline_->setCurrentDate(QDateTime(day, timeOfDay));
  redrawTimeline();
  const std::vector<QXChannelPtr> bound = bindingChannels();
  for (const QXChannelPtr& c : bound) searchingChannels_.insert(c);
  if (!bound.empty()) recoverSearchTimer_->start();
  const int mask = recordTypes_;
  const QDateTime start = timeline_->startDate(), end = timeline_->endDate();
  for (const QXChannelPtr& c : bound) {
    const QXDevicePtr d = c->device();
    if (!d || d->deviceStatus() != QXDeviceStatusOpenSuccess) continue;
    markSearchFailed(c, false);
    c->searchRecordFilesAsync(mask, start, end);
  }
}

void PlaybackViewController::searchDidEnd(const QXChannelPtr& channel, int result) {
  // A result is accepted once per channel and search. One that arrives after recoverSearchState
  // has emptied the set is ignored, its failure included.
  if (searchingChannels_.erase(channel) == 0) return;
  // A device that failed the search must not look like a day without recordings.
  if (result != 0) {
    qWarning("Record search of channel %d failed: %d", channel->index(), result);
    markSearchFailed(channel, true);
  }
  if (searchingChannels_.empty()) recoverSearchTimer_->stop();
  scheduleTimelineRedraw();
}

// Channels still waiting are only forgotten, not marked as failed, and the next search is accepted
// again.
void PlaybackViewController::recoverSearchState() { searchingChannels_.clear(); }

void PlaybackViewController::markSearchFailed(const QXChannelPtr& channel, bool failed) {
  if (failed)
    searchFailedChannels_.insert(channel);
  else
    searchFailedChannels_.erase(channel);
  // The set remembers the failure by channel, while the cells are what shows it, so both are
  // changed together.
  for (PlaybackPlayerCell* cell : player_->allCells()) {
    if (cell->channel() == channel) cell->setSearchFailed(failed);
  }
}

void PlaybackViewController::datePickerCurrentDateChangedTo(QXDatePicker*, const QDate& date) {
  // The comparison is with the timeline's day, not the picker's previous one. Picking the shown
  // day again leaves playback running, and a day whose search was refused can be picked again to
  // retry.
  if (date != timeline_->currentDate().date()) btnSearchClick();
  playbackGetRecordDays();
}

// ---- record days

tagQX_RECORD_DAYS PlaybackViewController::recordDaysRequestFor(const QXDevicePtr& device) const {
  tagQX_RECORD_DAYS r{};
  const int y = datePicker_->displayYear(), m = datePicker_->displayMonth();
  // The request spans the displayed month: February 2024 has 29 days, so it runs from the 1st at
  // 00:00:00 to the 29th at 23:59:59.
  const int last = QDate(y, m, 1).daysInMonth();
  r.start = {y, m, 1, 0, 0, 0};
  r.end = {y, m, last, 23, 59, 59};
  for (PlaybackPlayerCell* cell : player_->allCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c || !device || c->deviceId() != device->identify()) continue;
    // The table has room for 32 channels; a recorder reporting more asks none beyond.
    if (c->index() >= 0 && c->index() < QX_RECORD_DAYS_CHANNELS) r.channels[c->index()].flag = 1;
  }
  return r;
}

void PlaybackViewController::playbackGetRecordDays() {
  for (const QXDevicePtr& d : bindingDevices()) {
    DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(d);
    const tagQX_RECORD_DAYS request = recordDaysRequestFor(d);
    // A device that is not open yet is skipped; its days are asked for only when this runs again.
    if (d->deviceStatus() != QXDeviceStatusOpenSuccess || !seams_.remoteGetRecFileDaysByChannel) continue;
    auto send = seams_.remoteGetRecFileDaysByChannel;
    // The block runs later on the device's queue, so it holds the device, the request and the
    // function by value.
    d->requestAsync(nullptr, [d, request, send] {
      send(d, request);
      return true;
    }, {});
  }
}

std::optional<QColor> PlaybackViewController::dateFontAttributesForDay(const QDate& day) {
  // The picked day gets no recording colour.
  if (day == datePicker_->currentDate() || !seams_.recordFileDays) return std::nullopt;
  for (const QXDevicePtr& d : bindingDevices()) {
    const std::optional<tagQX_RECORD_DAYS> table = seams_.recordFileDays(d);
    // A device's table covers one month, so a table left from another month must not colour the
    // days now shown.
    if (!table || table->start.year != day.year() || table->start.month != day.month()) continue;
    for (const auto& ch : table->channels) {
      // Days count from 0 in the table, so the 15th is entry 14. One recording on any flagged
      // channel of any bound device is enough.
      if (ch.flag && ch.day[day.day() - 1] > 0) return QColor(163, 201, 74);
    }
  }
  return std::nullopt;
}

// ---- notifications

void PlaybackViewController::playbackControllerHandleNotification(const Notification& n) {
  if (n.name == QLatin1String(QXNotification::ChannelPlaybackFileSearchDidEnd)) {
    // The loop runs over a copy because searchDidEnd erases from the set. A notification without a
    // result value counts as success.
    for (const QXChannelPtr& c : std::vector<QXChannelPtr>(searchingChannels_.begin(), searchingChannels_.end())) {
      if (c.get() == n.object) searchDidEnd(c, n.userInfo.value(QXNotification::KeySearchResult, 0).toInt());
    }
    return;
  }
  if (n.name == QLatin1String(kRecordDaysResponse)) {
    const QXDevicePtr d = n.userInfo.value(QXNotification::KeyRemoteConfigDevice).value<QXDevicePtr>();
    if (!d || !seams_.recordFileDays) return;
    const std::optional<tagQX_RECORD_DAYS> t = seams_.recordFileDays(d);
    // An answer for a month the user has already left does not change what is shown, so it causes
    // no repaint.
    if (t && t->start.year == datePicker_->displayYear() && t->start.month == datePicker_->displayMonth())
      datePicker_->update();
    return;
  }
  // The remaining notifications carry their device in the user info; without one there is nothing
  // to act on.
  const QXDevicePtr d = deviceFromUserInfo(n.userInfo);
  if (!d) return;
  if (n.name == QLatin1String(QXNotification::DeviceWillBeRemoved)) {
    stopPlaybackDevice(d);
    return;
  }
  if (n.name == QLatin1String(QXNotification::DeviceStatusDidChannged)) {
    const int s = d->deviceStatus();
    // Statuses 6, 7 and 9 close and unbind the device's channels. Of the others, 0 to 5 and 10
    // pass silently, while negative ones, 8 and those above 10 are only logged.
    if (s == 6 || s == 7 || s == 9) {
      stopPlaybackDevice(d);
    } else if (s < 0 || (s > 5 && s != 10)) {
      qWarning("~~~~~~~ Error: unknow device status.");
    }
  }
}
