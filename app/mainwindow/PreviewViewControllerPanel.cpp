// The live view's right panel (sections) and its answers to the device list:
// the tree, titles, status texts, icons, drag contents, menus, row buttons,
// double clicks and selection.
#include "ChannelDropPayload.h"
#include "DeviceConnectionHelper.h"
#include "DeviceListOutline.h"
#include "LiveRecordControl.h"
#include "PreviewImages.h"
#include "PreviewViewController.h"
#include "QXDeviceManager.h"

// ---- sections

void PreviewViewController::reloadRightPanel() { rightSectionView_->reloadData(); }

// Rebuilds arrayViews_, which the other section answers index into, so it has to run before them
// whenever the set of views may have changed. The device list is first, then at most one lens
// view, then the image views. With ptzMode 2 and a basic image view, the PTZ view is section 1 and
// the image section 2.
int PreviewViewController::numberOfSectionsInSectionView(SectionView*) {
  arrayViews_.clear();
  arrayViews_.emplace_back(deviceListController_);
  if (const QXDevicePtr d = selectDevice()) {
    // Any mode other than 1 or 2 adds no section, and the image sections then move up by one.
    const int mode = d->ptzMode();
    if (mode == 2) arrayViews_.emplace_back(ptzView_);
    if (mode == 1) arrayViews_.emplace_back(opticalZoomView_);
  }
  if (ispViewController_) {
    if (QWidget* basic = ispViewController_->basicIspView()) arrayViews_.emplace_back(basic);
    if (ispViewController_->isSupportAdvance()) {
      if (QWidget* advanced = ispViewController_->advancedIspView()) arrayViews_.emplace_back(advanced);
    }
  }
  return int(arrayViews_.size());
}

// An index outside the last rebuilt list gives null, which the hide and title answers below rely
// on instead of checking the range themselves.
QWidget* PreviewViewController::sectionViewViewAtSection(SectionView*, int index) {
  if (index < 0 || index >= int(arrayViews_.size())) return nullptr;
  return arrayViews_[size_t(index)];
}

bool PreviewViewController::sectionViewCanFoldSection(SectionView*, int) { return true; }

bool PreviewViewController::sectionViewHideAtAnimation(SectionView*, int index) {
  QWidget* v = sectionViewViewAtSection(nullptr, index);
  // The view is compared rather than the index, because section 1 may be the PTZ view, the optical
  // zoom or an image view depending on the device.
  return v && (v == deviceListController_ || v == ptzView_);
}

QString PreviewViewController::sectionViewTitleAtSection(SectionView*, int index) {
  QWidget* v = sectionViewViewAtSection(nullptr, index);
  if (!v) return QString();
  if (v == opticalZoomView_) return QStringLiteral("Optical Zoom");
  if (v == ptzView_) return QStringLiteral("PTZ");
  if (v == deviceListController_) return QStringLiteral("Devices");
  if (ispViewController_ && v == ispViewController_->basicIspView()) return QStringLiteral("Image");
  if (ispViewController_ && v == ispViewController_->advancedView()) return QStringLiteral("Advanced Settings");
  return QString();
}

// The image views are collected only while sections are counted, so a change in them needs a
// reload of the whole panel.
void PreviewViewController::ispViewControllerNeedRefresh(IspViewController*) { reloadRightPanel(); }

// ---- the device list's data

bool PreviewViewController::deviceListControllerCanReloadData(DeviceListController*) { return !isPopoverShown(); }

int PreviewViewController::numberOfChildrenOfItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::numberOfChildrenOfItem(item);
}

DeviceListItem PreviewViewController::childOfItem(DeviceListController*, int index, const DeviceListItem& item) {
  return DeviceListOutline::childOfItem(index, item);
}

QString PreviewViewController::titleForItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::titleForItem(item);
}

QString PreviewViewController::subTitleForItem(DeviceListController*, const DeviceListItem& item) {
  return DeviceListOutline::subTitleForItem(item);
}

// An IPC is drawn by the state of its channel 0, while any other logged-in device has one fixed
// icon. Without a login the icon depends only on the kind of device.
QString PreviewViewController::deviceListImageForDevice(const QXDevicePtr& device) {
  if (!device) return QString();
  if (device->deviceStatus() == QXDeviceStatusOpenSuccess) {
    if (!device->isIPC()) return QStringLiteral("device_list_nvr");
    const QXChannelPtr first = device->channelAt(0);
    if (!first) return QStringLiteral("device_list_ipc");
    const bool open = first->previewStatus() == QXChannelStreamStatusOpened;
    // Local recording shows through isRecording; manual recording through the seam.
    const bool recording = LiveRecordControl::isLiveRecording(*first) || first->isRecording();
    // The combined case must be tested first; either single test ahead of it would hide the other
    // state.
    if (open && recording) return QStringLiteral("device_list_ipc_live_record");
    if (recording) return QStringLiteral("device_list_ipc_record");
    if (open) return QStringLiteral("device_list_ipc_live");
    return QStringLiteral("device_list_ipc");
  }
  return device->isIPC() ? QStringLiteral("device_list_ipc_dis") : QStringLiteral("device_list_nvr_dis");
}

QString PreviewViewController::deviceListImageForChannel(const QXChannelPtr& channel) {
  if (!channel) return QString();
  if (!channel->hasCamera()) return QStringLiteral("device_list_channel_dis.png");
  const bool recording = channel->isRecording() || LiveRecordControl::isLiveRecording(*channel);
  // Recording changes the icon only within the two listed groups: status 2 while recording gives
  // the live_record icon, and status 6 without recording gives the plain one. In any other status
  // the recording state is not shown.
  switch (channel->previewStatus()) {
    case 1:
    case 2:
      return recording ? QStringLiteral("device_list_channel_live_record") : QStringLiteral("device_list_channel_live");
    case 0:
    case 3:
    case 6:
      return recording ? QStringLiteral("device_list_channel_record") : QStringLiteral("device_list_channel");
    default:
      return QStringLiteral("device_list_channel_dis");
  }
}

QIcon PreviewViewController::imageForItem(DeviceListController*, const DeviceListItem& item) {
  QString name;
  if (item.isDevice()) name = deviceListImageForDevice(item.device());
  if (item.isChannel()) name = deviceListImageForChannel(item.channel());
  // An empty name means the item is neither kind or its device or channel no longer exists; the
  // row then gets a null icon.
  return name.isEmpty() ? QIcon() : PreviewImages::icon(name);
}

// What a drag carries: one reference for a channel, or one per channel for a logged-in device, so
// a device with 8 channels gives 8. An empty list means there is nothing to drop, as for a device
// that is not logged in.
QVariantList PreviewViewController::entityForItem(DeviceListController*, const DeviceListItem& item) {
  QVariantList refs;
  if (item.isChannel()) {
    if (const QXChannelPtr c = item.channel()) refs << ChannelDropPayload::reference(c->deviceId(), c->index());
  } else if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    if (d && d->deviceStatus() == QXDeviceStatusOpenSuccess) {
      for (const QXChannelPtr& c : d->channels()) refs << ChannelDropPayload::reference(d->identify(), c->index());
    }
  }
  return refs;
}

std::unique_ptr<QMenu> PreviewViewController::menuForItem(DeviceListController*, const DeviceListItem& item) {
  if (item.isDevice()) return menuForDevice(item.device());
  if (item.isChannel()) return menuForChannel(item.channel());
  return nullptr;
}

// ---- the device list's messages

void PreviewViewController::buttonClickAtItem(DeviceListController* controller, int tag, const DeviceListItem& item) {
  // Null for a channel row, so the device tags below do nothing there. Tags 1001, 1002 and 1005
  // need just a device, while 1003 and 1004 also need it logged in.
  const QXDevicePtr device = item.isDevice() ? item.device() : nullptr;
  const bool loggedIn = device && device->deviceStatus() == QXDeviceStatusOpenSuccess;
  // Can be null when nothing in the list has focus; showPopover then places itself at this view's
  // own top left corner.
  QWidget* anchor = controller ? controller->focusWidget() : nullptr;
  switch (tag) {
    case 1001:
      if (device) deleteDeviceAfterConfirmation(device);
      break;
    case 1002:
      if (device) emit modifyRequested(device->identify());
      break;
    case 1003:
      if (loggedIn) emit remoteConfigRequested(device->identify());
      break;
    case 1004:
      if (loggedIn) showPopover(item, anchor);
      break;
    case 1005:
      if (device) DeviceConnectionHelper::sharedInstance().makeSureConnectionForDevice(device);
      break;
    case 1006: {
      // The channel row's counterpart of tag 1004: login is tested on the owning device, and the
      // popover gets the channel as its subject.
      const QXChannelPtr c = item.isChannel() ? item.channel() : nullptr;
      const QXDevicePtr d = c ? c->device() : nullptr;
      if (d && d->deviceStatus() == QXDeviceStatusOpenSuccess) showPopover(item, anchor);
      break;
    }
    default:
      break;
  }
}

void PreviewViewController::doubleClickAtItem(DeviceListController*, const DeviceListItem& item) {
  if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    if (!d) return;
    // A wrong password can only be cured by editing the device, so the double click leads there
    // instead of to the preview.
    if (d->deviceStatus() == QXDeviceStatusPasswordError) {
      emit modifyRequested(d->identify());
      return;
    }
    if (d->deviceStatus() != QXDeviceStatusOpenSuccess) return;
    // The double click works as a toggle for the whole device. One idle channel with a camera is
    // enough to start: with 3 of 4 running it starts, and only with all 4 running does it stop.
    // Channels without a camera do not count, so they cannot block the stop.
    bool anyIdle = false;
    for (const QXChannelPtr& c : d->channels()) {
      c->setIsAutoStreamType(true);
      if (c->hasCamera() && !c->previewIsRunning()) anyIdle = true;
    }
    if (!anyIdle) {
      stopPreviewDevice(d, false);
      return;
    }
    startPreviewDevice(d, false);
    // Same outcome as startDeviceWithEntry with Auto. The mode was set to auto on all channels
    // above, so it needs no test here.
    for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
      const QXChannelPtr c = cell->channel();
      if (!c || c->deviceId() != d->identify()) continue;
      if (!c->hasCamera()) {
        c->setStreamType(QXLiveStreamTypeFluent);
      } else if (numberOfCellsPerPage_ == 1 && cell == previewPlayer_->selectedCell()) {
        // On a one-cell page the selected cell runs Clear, with Fluent recorded as its full-screen
        // setting; cells on other pages start in Fluent.
        c->setFullScreenStreamType(QXLiveStreamTypeFluent);
        startChannel(c, QXLiveStreamTypeClear);
      } else {
        startChannel(c, QXLiveStreamTypeFluent);
      }
    }
    return;
  }
  if (item.isChannel()) {
    const QXChannelPtr c = item.channel();
    if (!c || !c->hasCamera()) return;
    bool proceed = false;
    // A channel without a cell goes into the selected empty one; if that is not possible, the
    // double click has no effect and the stream mode stays as it was.
    bindToSelectedCellIfUnshown(c, &proceed);
    if (!proceed) return;
    c->setIsAutoStreamType(true);
    if (!c->previewIsRunning()) {
      // Clear is used when one cell fills the page, Fluent when several share it.
      startChannel(c, numberOfCellsPerPage_ == 1 ? QXLiveStreamTypeClear : QXLiveStreamTypeFluent);
    } else {
      closeChannel(c);
    }
  }
}

void PreviewViewController::didSelectItem(DeviceListController*, const DeviceListItem& item) {
  QXChannelPtr c;
  if (item.isChannel()) {
    c = item.channel();
  } else if (item.isDevice()) {
    const QXDevicePtr d = item.device();
    // An IPC row stands for its single picture, so selecting it acts like selecting channel 0.
    // Other device rows name no particular channel.
    if (d && d->isIPC() && d->channelCount() > 0) c = d->channelAt(0);
  }
  PreviewPlayerCell* cell = cellShowing(c);
  if (!cell) return;
  const auto shown = previewPlayer_->displayingPreviewCells();
  if (std::find(shown.begin(), shown.end(), cell) == shown.end()) {
    // Scrolling is needed only if the cell is not on the visible page. Cell 5 at 4 per page is on
    // page 5 / 4 = 1, counted from 0. The max keeps a page size of 0 from dividing by zero.
    previewPlayer_->scrollToPage(cell->index() / std::max<int64_t>(1, numberOfCellsPerPage_));
  }
  previewPlayer_->selectCell(cell);
}
