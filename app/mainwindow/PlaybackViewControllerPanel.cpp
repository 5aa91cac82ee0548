// The playback page's side panel and its answers to the device list, the
// stream popover and menus, the record-type filter, sound, snapshot and
// download.
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "ChannelDropPayload.h"
#include "CocoaPCMPlayer.h"
#include "CommonSlider.h"
#include "DeviceConnectionHelper.h"
#include "DeviceListOutline.h"
#include "DownloadWindowController.h"
#include "MainQueue.h"
#include "PlaybackViewController.h"
#include "PreviewImages.h"
#include "PreviewSnapshot.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"
#include "QXModelServices.h"
#include "RecordTypeButton.h"

// ---- sections

QWidget* PlaybackViewController::sectionViewViewAtSection(SectionView*, int index) {
  switch (index) {
    case 0:
      return deviceListController_;
    case 1:
      return datePicker_;
    case 2:
      return searchView_;
    default:
      return nullptr;
  }
}

// The index must follow the same order as sectionViewViewAtSection. Section 2, the search
// controls, falls through to the empty title.
QString PlaybackViewController::sectionViewTitleAtSection(SectionView*, int index) {
  if (index == 0) return QStringLiteral("Devices");
  if (index == 1) return QStringLiteral("Date");
  return QString();
}

// ---- the device list's data

bool PlaybackViewController::canPlayback(const QXDevicePtr& device) {
  // A null device counts as not playable, and menuForChannel relies on this: it passes null for a
  // missing channel and returns before using the channel.
  if (!device) return false;
  const tagQX_DEVICE_INFO info = device->deviceInfo();
  // Either kind of storage is enough: an SD card with iDiskNum 0 passes, and so does one disk
  // without a card.
  return info.bSDCard || info.iDiskNum >= 1;
}

int PlaybackViewController::numberOfChildrenOfItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::numberOfChildrenOfItem(item);
}

DeviceListItem PlaybackViewController::childOfItem(DeviceListController*, int index, const DeviceListItem& item) {
  return DeviceListOutline::childOfItem(index, item);
}

QString PlaybackViewController::titleForItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::titleForItem(item);
}

QString PlaybackViewController::subTitleForItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::subTitleForItem(item);
}

// Gives the name of the picture, not the picture itself; imageForItem turns it into an icon. An
// open device that is no IPC has one fixed picture, while an IPC is drawn by the state of its
// channel 0.
QString PlaybackViewController::deviceListImageForDevice(const QXDevicePtr& device) {
  if (!device) return QString();
  const int s = device->deviceStatus();
  if (s == QXDeviceStatusOpenSuccess) {
    if (!device->isIPC()) return QStringLiteral("device_list_nvr");
    const QXChannelPtr first = device->channelAt(0);
    if (!first) return QStringLiteral("device_list_ipc");
    // Only the Opened status counts as live here, whereas deviceListImageForChannel draws both
    // status 1 and status 2 as live.
    const bool open = first->playbackStatus() == QXChannelStreamStatusOpened;
    const bool recording = first->isRecording();
    if (open && recording) return QStringLiteral("device_list_ipc_live_record");
    if (recording) return QStringLiteral("device_list_ipc_record");
    if (open) return QStringLiteral("device_list_ipc_live");
    return QStringLiteral("device_list_ipc");
  }
  // An open device has already returned above, so this only chooses between the two "_dis"
  // pictures. An IPC with status 3 or 9 gets the IPC one; a device that is no IPC gets the NVR one
  // whatever its status.
  const bool known = (s >= 0 && s <= 7) || s == 9;
  if (known && device->isIPC()) return QStringLiteral("device_list_ipc_dis");
  return QStringLiteral("device_list_nvr_dis");
}

QString PlaybackViewController::deviceListImageForChannel(const QXChannelPtr& channel) {
  if (!channel) return QString();
  const bool recording = channel->isRecording();
  // Two things decide the picture: the playback status gives live or not, and the recording flag
  // adds the record mark. A status not listed, such as 5, gets the plain picture and the recording
  // flag is not used.
  switch (channel->playbackStatus()) {
    case 1:
    case 2:
      return recording ? QStringLiteral("device_list_channel_live_record") : QStringLiteral("device_list_channel_live");
    case 0:
    case 3:
    case 4:
    case 6:
      return recording ? QStringLiteral("device_list_channel_record") : QStringLiteral("device_list_channel");
    default:
      return QStringLiteral("device_list_channel");
  }
}

// An item that is neither device nor channel leaves the name empty, as does a null device or
// channel, and the row then gets an empty icon.
QIcon PlaybackViewController::imageForItem(DeviceListController*, const DeviceListItem& item) {
  QString name;
  if (item.isDevice()) name = deviceListImageForDevice(item.device());
  if (item.isChannel()) name = deviceListImageForChannel(item.channel());
  return name.isEmpty() ? QIcon() : PreviewImages::icon(name);
}

// Builds what a drag from the list carries: references made of device identity and channel index,
// not channel pointers. An empty result means there is nothing to drop.
QVariantList PlaybackViewController::entityForItem(DeviceListController*, const DeviceListItem& item) {
  QVariantList refs;
  QXDevicePtr d;
  if (item.isDevice()) {
    d = item.device();
    if (!d || d->deviceStatus() != QXDeviceStatusOpenSuccess) return refs;
  } else if (item.isChannel()) {
    const QXChannelPtr c = item.channel();
    d = c ? c->device() : nullptr;
    if (!d) return refs;
  } else {
    return refs;
  }
  if (!canPlayback(d)) {
    // Not inside the drag's start: the alert comes once the list is back in its loop.
    QPointer<PlaybackViewController> self(this);
    // The task runs later, when the page may already be gone, so it holds only a guarded pointer
    // and tests it first.
    MainQueue::post([self] {
      if (self) {
        self->showAlert({QStringLiteral("Tip"), QStringLiteral("This device is not support remote playback."),
                         {QStringLiteral("OK")}},
                        nullptr);
      }
    });
    return refs;
  }
  if (item.isChannel()) {
    refs << ChannelDropPayload::reference(d->identify(), item.channelIndex);
  } else {
    // Dragging a device stands for dragging all its channels: an open device with four channels
    // gives four references. Each uses the channel's own index, not its position in this loop.
    for (const QXChannelPtr& c : d->channels()) refs << ChannelDropPayload::reference(d->identify(), c->index());
  }
  return refs;
}

std::unique_ptr<QMenu> PlaybackViewController::menuForItem(DeviceListController*, const DeviceListItem& item) {
  if (item.isDevice()) return menuForDevice(item.device());
  if (item.isChannel()) return menuForChannel(item.channel());
  return nullptr;
}

// Only device rows have working buttons; for a channel row d stays null and the click is dropped.
// The tag picks the command.
void PlaybackViewController::buttonClickAtItem(DeviceListController*, int tag, const DeviceListItem& item) {
  const QXDevicePtr d = item.isDevice() ? item.device() : nullptr;
  if (!d) return;
  switch (tag) {
    case 1001: {
      // Reuses the menu's Delete command, confirmation included, by handing it an action with the
      // same text and data a menu item would have. The action dies at the end of this block, so
      // deviceMenuItemClick must not keep the pointer; its alert callback captures the identity
      // instead.
      QAction a(QStringLiteral("Delete"));
      a.setData(d->identify());
      deviceMenuItemClick(&a);
      break;
    }
    case 1002:
      emit modifyRequested(d->identify());
      break;
    case 1003:
      // Same condition as in menuForDevice, which offers Remote Config only for an open device.
      if (d->deviceStatus() == QXDeviceStatusOpenSuccess) emit remoteConfigRequested(d->identify());
      break;
    case 1005:
      DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(d);
      break;
    default:
      break;
  }
}

// A double click acts only on a device that refused the password, and leads to the place where its
// settings can be modified.
void PlaybackViewController::doubleClickAtItem(DeviceListController*, const DeviceListItem& item) {
  const QXDevicePtr d = item.isDevice() ? item.device() : nullptr;
  if (d && d->deviceStatus() == QXDeviceStatusPasswordError) emit modifyRequested(d->identify());
}

// ---- menus

namespace {

// The menu owns the action. The handlers work from two things alone: the title tells them the
// command and the data tells them the target, so changing a title here means changing the
// comparison in the handler too.
QAction* addItem(QMenu* menu, const QString& title, const QVariant& data, bool checkable = false, bool on = false) {
  QAction* a = menu->addAction(title);
  a->setData(data);
  if (checkable) {
    a->setCheckable(true);
    a->setChecked(on);
  }
  return a;
}

// Must match channelFromData: two entries, device identity first, channel index second. The
// channel is dereferenced, so callers check it beforehand.
QVariant channelData(const QXChannelPtr& c) { return QVariantList{c->deviceId(), c->index()}; }

// Looks the channel up afresh at click time, so a menu left open while its device is deleted gives
// null here, not a stale channel.
QXChannelPtr channelFromData(const QVariant& v) {
  const QVariantList l = v.toList();
  if (l.size() != 2) return nullptr;
  const QXDevicePtr d = QXDeviceManager::shared().deviceWithIdentify(l[0].toString());
  return d ? d->channelAt(l[1].toInt()) : nullptr;
}

}  // namespace

std::unique_ptr<QMenu> PlaybackViewController::menuForChannel(const QXChannelPtr& channel) {
  const QXDevicePtr d = channel ? channel->device() : nullptr;
  if (!canPlayback(d)) return nullptr;
  auto menu = std::make_unique<QMenu>(QStringLiteral("Stream"));
  // Stream type 0 is Fluent and anything else is Clear, so exactly one of the two is checked when
  // both are offered. Without sub-stream replay only Clear is listed, and it is unchecked if the
  // type is still 0.
  const bool fluent = channel->playbackStreamType() == 0;
  if (d->canReplaySubStream()) addItem(menu.get(), QStringLiteral("Fluent"), channelData(channel), true, fluent);
  addItem(menu.get(), QStringLiteral("Clear"), channelData(channel), true, !fluent);
  connect(menu.get(), &QMenu::triggered, this, &PlaybackViewController::channelMenuItemClick);
  return menu;
}

// The entries grow with the state of the device. One that is not open gets just Modify and Delete;
// an open one adds Remote Config; an open one with storage also adds Stop Playback, and the stream
// choice if it is an IPC.
std::unique_ptr<QMenu> PlaybackViewController::menuForDevice(const QXDevicePtr& device) {
  if (!device) return nullptr;
  auto menu = std::make_unique<QMenu>(QStringLiteral("DeviceMenu"));
  const QVariant id = device->identify();
  if (device->deviceStatus() == QXDeviceStatusOpenSuccess) {
    if (canPlayback(device)) {
      // An IPC is treated as its channel 0, so the stream can be chosen on the device row. For
      // other devices the choice is made per channel, through menuForChannel.
      if (device->isIPC()) {
        const QXChannelPtr first = device->channelAt(0);
        if (!first) return nullptr;
        const bool fluent = first->playbackStreamType() == 0;
        if (device->canReplaySubStream()) addItem(menu.get(), QStringLiteral("Fluent"), id, true, fluent);
        addItem(menu.get(), QStringLiteral("Clear"), id, true, !fluent);
      }
      menu->addSeparator();
      addItem(menu.get(), QStringLiteral("Stop Playback"), id);
      menu->addSeparator();
    }
    addItem(menu.get(), QStringLiteral("Remote Config"), id);
    menu->addSeparator();
  }
  addItem(menu.get(), QStringLiteral("Modify"), id);
  addItem(menu.get(), QStringLiteral("Delete"), id);
  connect(menu.get(), &QMenu::triggered, this, &PlaybackViewController::deviceMenuItemClick);
  return menu;
}

// Stream changes are ignored while playback is paused. Clear asks for stream type 3 and Fluent for
// 0; the type read back later may be another non-zero number, which is why the menus compare with
// 0 and not with 3.
void PlaybackViewController::channelMenuItemClick(QAction* item) {
  if (!item || isPause_) return;
  const QXChannelPtr c = channelFromData(item->data());
  if (c) changePlaybackChannel(c, item->text() == QLatin1String("Clear") ? 3 : 0);
}

// Serves both the device menu and the Delete button of the list. The device is found by identity
// at click time, and nothing happens if it has been removed since.
void PlaybackViewController::deviceMenuItemClick(QAction* item) {
  if (!item) return;
  const QXDevicePtr d = QXDeviceManager::shared().deviceWithIdentify(item->data().toString());
  if (!d) return;
  const QString title = item->text();
  if (title == QLatin1String("Delete")) {
    // The answer may come after this method has returned, when an alert handler is set, so the
    // callback keeps a guarded pointer and the identity and not the page or the device.
    QPointer<PlaybackViewController> self(this);
    const QString id = d->identify();
    showAlert({QStringLiteral("Delete"), QStringLiteral("Sure to delete it ? [%1]").arg(d->name()),
               {QStringLiteral("OK"), QStringLiteral("Cancel")}},
              [self, id](int button) {
                // The device is looked up again because it may have gone while the question was
                // open. Only button 0, OK, goes on; Cancel gives 1 and no choice gives -1.
                const QXDevicePtr dev = QXDeviceManager::shared().deviceWithIdentify(id);
                if (!self || button != 0 || !dev) return;
                // Playback is stopped first, while the manager still lists the device; the removal
                // follows.
                self->stopPlaybackDevice(dev);
                QXDeviceManager::shared().deleteDevice(dev);
              });
  } else if (title == QLatin1String("Modify")) {
    emit modifyRequested(d->identify());
  } else if (title == QLatin1String("Remote Config")) {
    emit remoteConfigRequested(d->identify());
  } else if (title == QLatin1String("Fluent") || title == QLatin1String("Clear")) {
    // Channel 0 is used below, so a device without channels has to stop here. The pause test
    // matches channelMenuItemClick; Stop Playback is not held back by a pause.
    if (isPause_ || d->channelCount() == 0) return;
    changePlaybackChannel(d->channelAt(0), title == QLatin1String("Clear") ? 3 : 0);
  } else if (title == QLatin1String("Stop Playback")) {
    stopPlaybackDevice(d);
  }
}

std::unique_ptr<QMenu> PlaybackViewController::playbackPlayerMenuForCell(PlaybackPlayer*, PlaybackPlayerCell* cell) {
  return cell && cell->channel() ? menuForChannel(cell->channel()) : nullptr;
}

// ---- the stream popover

void PlaybackViewController::showPopover() {
  // Closing the old popover first keeps it to one at a time.
  closePopover();
  auto* pop = new QWidget(this, Qt::Popup);
  pop->setObjectName(QStringLiteral("streamPopover"));
  // The widget deletes itself on closing, also when a click outside closes it as a popup. popover_
  // is a QPointer and so turns null by itself instead of dangling.
  pop->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(pop);
  layout->setContentsMargins(6, 6, 6, 6);
  const QString checked = popoverCheckedStream();
  for (const QString& id : {QStringLiteral("Fluent"), QStringLiteral("Clear")}) {
    auto* b = new QToolButton(pop);
    b->setObjectName(id);
    b->setText(id);
    b->setCheckable(true);
    b->setChecked(id == checked);
    b->setMinimumWidth(90);
    // The identifier is captured by value because the loop variable is gone by the time of the
    // click. It goes to btnStartClick, which takes the same two names.
    connect(b, &QToolButton::clicked, this, [this, id] { btnStartClick(id); });
    layout->addWidget(b);
  }
  // The size must be settled before the move, since the position is worked out from the popover's
  // height.
  pop->adjustSize();
  // Below the Start button, as its lower edge points.
  pop->move(btnStart_->mapToGlobal(QPoint(0, -pop->height())));
  popover_ = pop;
  pop->show();
}

// Deletion on close is deferred to the event loop, so the pointer is cleared at once and
// isPopoverShown and showPopover no longer see the old widget.
void PlaybackViewController::closePopover() {
  if (popover_) popover_->close();
  popover_.clear();
}

// Compares each bound channel with the first. Types 0 and 0 give Fluent, 2 and 2 give Clear, while
// 0 and 2 give an empty name, so neither button is checked; the same goes for an empty grid.
QString PlaybackViewController::popoverCheckedStream() const {
  const std::vector<QXChannelPtr> bound = bindingChannels();
  if (bound.empty()) return QString();
  const int type = bound.front()->playbackStreamType();
  for (const QXChannelPtr& c : bound)
    if (c->playbackStreamType() != type) return QString();
  // The model records 2 for a main-stream open: any non-zero type is Clear.
  return type == 0 ? QStringLiteral("Fluent") : QStringLiteral("Clear");
}

// ---- filter and sound

void PlaybackViewController::btnRecordTypeClick(RecordTypeButton* sender) {
  if (sender != btnAlarmType_ && sender != btnTimingType_ && sender != btnManualType_) return;
  // The handler flips the switch itself, so one call is one toggle.
  sender->setSwitchState(!sender->switchState());
  // The mask is built anew from all three buttons, so it cannot drift from what they show. With
  // all three off it is 0.
  int mask = 0;
  for (RecordTypeButton* b : {btnAlarmType_, btnTimingType_, btnManualType_})
    if (b->switchState()) mask |= b->maskBit();
  recordTypes_ = mask;
  // The channels get the new mask before the timeline is asked to redraw.
  for (const QXChannelPtr& c : bindingChannels()) c->setRecordTypes(mask);
  redrawTimeline();
}

// Works as a mute switch: tag 0 sets the lowest volume, any other tag the highest.
void PlaybackViewController::btnSoundClick(int tag) {
  sliderSound_->setValue(tag != 0 ? sliderSound_->maxValue() : sliderSound_->minValue());
  // The slider reports only the user's own moves: the button applies its value.
  sliderSoundClick(sliderSound_);
}

void PlaybackViewController::sliderSoundClick(QObject* sender) {
  // The cast needs a slider range that does not go below 0, as a negative value would wrap to a
  // huge volume.
  if (sender == sliderSound_) CocoaPCMPlayer::setVolume(unsigned(sliderSound_->value()));
}

// ---- snapshot and download

QString PlaybackViewController::snapPath() const {
  // A path given by the application wins. Otherwise the folder lies under the user's pictures
  // location, or under the home folder if the system names none. Only the path is built here; no
  // folder is created.
  if (snapPath_) return snapPath_();
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return QDir(pictures.isEmpty() ? QDir::homePath() : pictures).filePath(QStringLiteral("Tessarin/Snapshot"));
}

// With a handler set, the callback is passed on and may run at any later time. Otherwise a modal
// box is shown and the callback runs before this returns. Callers must cope with both, and may
// pass a null callback if they need no answer.
void PlaybackViewController::showAlert(const PlaybackAlert& alert, std::function<void(int)> done) {
  if (alert_) {
    alert_(alert, std::move(done));
    return;
  }
  QMessageBox box(window());
  box.setText(alert.message);
  box.setInformativeText(alert.informative);
  std::vector<QAbstractButton*> buttons;
  // All buttons share one role, so the role cannot tell them apart; the pointers are kept in the
  // order of alert.buttons to find the index afterwards.
  for (const QString& b : alert.buttons) buttons.push_back(box.addButton(b, QMessageBox::AcceptRole));
  box.exec();
  const auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // For OK and Cancel this gives 0 and 1, and -1 if the clicked button is not in the list.
  if (done) done(it == buttons.end() ? -1 : int(it - buttons.begin()));
}

// Does nothing, without an alert, unless the cell's channel is open and has a picture to give.
void PlaybackViewController::playbackPlayerCaptureButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) {
  const QXChannelPtr c = cell ? cell->channel() : nullptr;
  if (!c || c->playbackStatus() != QXChannelStreamStatusOpened) return;
  // Read once, so the folder shown later is the one the picture was saved to, even if the
  // provider's answer changes meanwhile.
  const QString folder = snapPath();
  const auto picture = c->renderImage();
  if (!picture) return;
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  // The limit passed last is 20971520 bytes, that is 20 x 1024 x 1024 or 20 MiB.
  const PreviewSnapshot::SnapReport snap = PreviewSnapshot::snapAndReport(
      *picture, *c, folder, now, QStringLiteral("Snap file: %1 saved."), freeSize_, kLowStorageBytes);
  // A path is present only if the file was written, so it serves as the success flag for the
  // callback.
  const bool written = snap.path.has_value();
  const PlaybackAlert alert{QStringLiteral("Snap"), snap.informative, snap.buttons};
  const QString file = snap.path.value_or(QString());
  QPointer<PlaybackViewController> self(this);
  showAlert(alert, [self, written, file, folder](int button) {
    // Only the second button reveals the file, and only after a successful save; any other answer
    // just ends the alert.
    if (!self || !written || button != 1) return;
    if (self->reveal_) {
      self->reveal_(file, folder);
    } else {
      PreviewViewController::revealInFileManager(file, folder);
    }
  });
}

// One download window for the page, made on first use and kept; it takes
// the folders and volume sizes the application gives the page.
void PlaybackViewController::playbackPlayerDownloadButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) {
  const QXChannelPtr c = cell ? cell->channel() : nullptr;
  if (!c) return;
  DownloadWindowController* window = downloadWindowController();
  // Null on the first click, and also if the window has been destroyed since, as downloadWC_ is a
  // QPointer; either way a new one is made.
  if (!window) {
    window = new DownloadWindowController(this);
    QPointer<PlaybackViewController> self(this);
    // The page's provider is looked up at each call, so one set after the window was made still
    // takes effect. Without a page or a provider the model services answer.
    window->setFreeSizeProvider([self](const QString& path) {
      return self && self->freeSize_ ? self->freeSize_(path) : QXModelServices::current().getFileSystemFreeSize(path);
    });
    window->setRevealHandler([self](const QString& file, const QString& folder) {
      if (self && self->reveal_)
        self->reveal_(file, folder);
      else
        PreviewViewController::revealInFileManager(file, folder);
    });
    downloadWC_ = window;
  }
  // Done on each click, so the one kept window moves to the channel whose button was pressed
  // before it is shown.
  window->setChannel(c);
  window->showWindow();
  emit downloadRequested(c->deviceId(), c->index());
}

// downloadWC_ is held as a plain QObject because the header only forward-declares the window
// class; the cast needs the full type included here. A null pointer stays null.
DownloadWindowController* PlaybackViewController::downloadWindowController() const {
  return qobject_cast<DownloadWindowController*>(downloadWC_.data());
}
