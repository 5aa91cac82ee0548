// The live view's channel and device menus and the stream popover. An
// entry's action is chosen by its title, so the titles are the literals.
#include <QApplication>
#include <QVBoxLayout>

#include "PreviewViewController.h"
#include "QXDeviceManager.h"

namespace {

// Each title both labels an entry and is compared again when the entry is clicked: in deviceEntry,
// the two menu handlers and choosePopoverRow. Changing one of these strings here changes both
// sides together, while a title written out at a single spot would stop matching its handler.
const QString kAuto = QStringLiteral("Auto"), kFluent = QStringLiteral("Fluent"),
              kBalanced = QStringLiteral("Balanced"), kClear = QStringLiteral("Clear");
const QString kAllAuto = QStringLiteral("All Channels Auto"), kAllFluent = QStringLiteral("All Channels Fluent"),
              kAllBalanced = QStringLiteral("All Channels Balanced");
const QString kStop = QStringLiteral("Stop Live View");

// The action carries the device id and channel index rather than a pointer, so a click looks the
// device or channel up again and can find that it has gone while the menu was open.
void remember(QAction* a, const DeviceListItem& item) {
  a->setProperty("deviceId", item.deviceId);
  a->setProperty("channelIndex", item.channelIndex);
}

// An action that never went through remember has no valid deviceId property, and it yields a
// default item just as a null action does.
DeviceListItem representedItem(const QAction* a) {
  if (!a || !a->property("deviceId").isValid()) return {};
  return DeviceListItem{a->property("deviceId").toString(), a->property("channelIndex").toInt()};
}

// The stream entries of a device and what they choose.
struct DeviceEntry {
  // Auto still needs a concrete type to start with, so this flag is kept beside the type instead
  // of being a type of its own.
  bool autoMode;
  int type;
};
// The single-channel and the all-channels titles share one result, because a device with one
// camera offers the short titles and other devices the long ones. Auto gives {true, Fluent} and
// Fluent gives {false, Fluent}, so only the flag tells them apart. A title that is no stream entry
// gives nullopt.
std::optional<DeviceEntry> deviceEntry(const QString& t) {
  if (t == kAuto || t == kAllAuto) return DeviceEntry{true, QXLiveStreamTypeFluent};
  if (t == kFluent || t == kAllFluent) return DeviceEntry{false, QXLiveStreamTypeFluent};
  if (t == kBalanced || t == kAllBalanced) return DeviceEntry{false, QXLiveStreamTypeBalanced};
  if (t == kClear) return DeviceEntry{false, QXLiveStreamTypeClear};
  return std::nullopt;
}

}  // namespace

// The caller owns the menu, and the menu owns its actions. A null result means there is nothing to
// offer, which menuForDevice also has to handle when it borrows these entries.
std::unique_ptr<QMenu> PreviewViewController::menuForChannel(const QXChannelPtr& channel) {
  if (!channel || !channel->hasCamera()) return nullptr;
  auto menu = std::make_unique<QMenu>(QStringLiteral("ChannelMenu"));
  menu->setObjectName(QStringLiteral("ChannelMenu"));
  const bool running = channel->previewIsRunning();
  const bool autoMode = channel->isAutoStreamType();
  const int type = channel->streamType();
  auto add = [&](const QString& title, bool checked) {
    QAction* a = menu->addAction(title);
    // Only the entry in force is made checkable, so the others show no empty check box. Checkable
    // has to be set first, since Qt ignores setChecked on an action that is not checkable.
    a->setCheckable(checked);
    a->setChecked(checked);
    remember(a, DeviceListItem::forChannel(channel));
    connect(a, &QAction::triggered, this, [this, a] { channelMenuItemClick(a); });
  };
  // At most one entry is ticked. A running channel in auto mode ticks Auto whatever its type is; a
  // running manual channel of type Balanced ticks Balanced alone; a stopped channel ticks nothing.
  add(kAuto, running && autoMode);
  add(kFluent, running && !autoMode && type == QXLiveStreamTypeFluent);
  if (channel->isSupportExternStream()) add(kBalanced, running && !autoMode && type == QXLiveStreamTypeBalanced);
  const QXChannelPtr selected = selectChannel();
  // Clear is offered only in the one-cell layout, and only if no channel is selected or this one
  // is. With 4 cells per page the entry is missing.
  if (numberOfCellsPerPage_ == 1 && (!selected || selected == channel)) {
    add(kClear, running && !autoMode && type == QXLiveStreamTypeClear);
  }
  return menu;
}

std::unique_ptr<QMenu> PreviewViewController::menuForDevice(const QXDevicePtr& device) {
  if (!device) return nullptr;
  auto menu = std::make_unique<QMenu>(QStringLiteral("DeviceMenu"));
  menu->setObjectName(QStringLiteral("DeviceMenu"));
  // Every action of this menu refers to the device, including the stream entries copied from a
  // channel menu below, so all clicks arrive in deviceMenuItemClick.
  const DeviceListItem item = DeviceListItem::forDevice(device);
  auto add = [&](const QString& title, bool checked) {
    QAction* a = menu->addAction(title);
    a->setCheckable(checked);
    a->setChecked(checked);
    remember(a, item);
    connect(a, &QAction::triggered, this, [this, a] { deviceMenuItemClick(a); });
  };
  if (device->deviceStatus() == QXDeviceStatusOpenSuccess) {
    if (!device->isIPC()) {
      add(kAllAuto, false);
      add(kAllFluent, false);
      add(kAllBalanced, false);
    } else {
      const QXChannelPtr first = device->channelAt(0);
      if (!first) return nullptr;
      // The first channel's entries, with its check marks.
      if (auto channelMenu = menuForChannel(first)) {
        // Only text and tick are copied; the channel menu and its own actions die at the end of
        // this block. If the first channel has no camera there is no channel menu, and the device
        // menu goes straight on to Stop.
        for (QAction* ca : channelMenu->actions()) add(ca->text(), ca->isChecked());
      }
    }
    menu->addSeparator();
    add(kStop, false);
    menu->addSeparator();
    add(QStringLiteral("Remote Config"), false);
    menu->addSeparator();
  }
  // These two stand outside the login test, so a device that cannot be opened can still be edited
  // or removed.
  add(QStringLiteral("Modify"), false);
  add(QStringLiteral("Delete"), false);
  return menu;
}

// Sets proceed to true if the channel already has a cell or could be put into the selected empty
// one. It turns false when no cell is selected or the selected one is occupied, so a click never
// pushes out another channel. Callers must stop on false.
void PreviewViewController::bindToSelectedCellIfUnshown(const QXChannelPtr& channel, bool* proceed) {
  *proceed = true;
  if (cellShowing(channel)) return;
  PreviewPlayerCell* selected = previewPlayer_->selectedCell();
  if (selected && !selected->channel()) {
    selected->setChannel(channel);
    // The selection itself has not moved, but the channel in the selected cell has, so the change
    // must be announced by hand.
    handleSelectedChannelDidChange();
  } else {
    *proceed = false;
  }
}

void PreviewViewController::channelMenuItemClick(QAction* item) {
  const DeviceListItem ref = representedItem(item);
  if (!ref.isChannel()) return;
  const QXChannelPtr channel = ref.channel();
  if (!channel) return;
  bool proceed = false;
  // Binding comes before the start, so that a channel is not started without a cell to show it.
  bindToSelectedCellIfUnshown(channel, &proceed);
  if (!proceed) return;
  const QString t = item->text();
  int type;
  if (t == kClear) {
    channel->setIsAutoStreamType(false);
    type = QXLiveStreamTypeClear;
  } else if (t == kBalanced) {
    channel->setIsAutoStreamType(false);
    type = QXLiveStreamTypeBalanced;
  } else if (t == kFluent) {
    channel->setIsAutoStreamType(false);
    type = QXLiveStreamTypeFluent;
  } else if (t == kAuto) {
    channel->setIsAutoStreamType(true);
    // Auto picks the type from the layout: Clear if this channel fills a one-cell page as the
    // selected one, otherwise Fluent. With 4 cells per page it is Fluent.
    type = numberOfCellsPerPage_ == 1 && selectChannel() == channel ? QXLiveStreamTypeClear : QXLiveStreamTypeFluent;
  } else {
    return;
  }
  startChannel(channel, type);
  // Auto yields Clear only at one cell per page, so this switch serves the explicit Clear entry,
  // for instance when the layout went to 4 cells while the menu was open.
  if (type == QXLiveStreamTypeClear && numberOfCellsPerPage_ != 1) changeLayout(1);
}

void PreviewViewController::deleteDeviceAfterConfirmation(const QXDevicePtr& device) {
  PreviewAlert alert{QStringLiteral("Delete"), QStringLiteral("Sure to delete it ? [%1]").arg(device->name()),
                     {QStringLiteral("OK"), QStringLiteral("Cancel")}, false};
  // The answer may come much later, so the callback keeps the id and a guarded pointer instead of
  // the device. It then gives up if this controller or the device has gone.
  const QString id = device->identify();
  QPointer<PreviewViewController> self(this);
  showAlert(alert, [self, id](int button) {
    // Buttons are numbered in the order of the list above, so 0 is OK.
    if (!self || button != 0) return;
    const QXDevicePtr d = QXDeviceManager::sharedDeviceManager().deviceWithIdentify(id);
    if (!d) return;
    // The preview is stopped while the manager still knows the device; deletion comes last.
    self->stopPreviewDevice(d, true);
    QXDeviceManager::sharedDeviceManager().deleteDevice(d);
  });
}

// Serves both the device menu and the popover. Clear is applied without a layout change here,
// unlike in channelMenuItemClick.
void PreviewViewController::startDeviceWithEntry(const QXDevicePtr& device, const QString& title) {
  const std::optional<DeviceEntry> entry = deviceEntry(title);
  if (!entry) return;
  startPreviewDevice(device, false);
  // The mode is set on all channels, even those without a cell, and before the loop below, which
  // reads it back to decide on the full-screen case.
  for (const QXChannelPtr& c : device->channels()) c->setIsAutoStreamType(entry->autoMode);
  for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
    const QXChannelPtr c = cell->channel();
    if (!c || c->deviceId() != device->identify()) continue;
    if (!c->hasCamera()) {
      c->setStreamType(entry->type);
    } else if (numberOfCellsPerPage_ == 1 && cell == previewPlayer_->selectedCell() && c->isAutoStreamType()) {
      c->setFullScreenStreamType(entry->type);
      startChannel(c, QXLiveStreamTypeClear);
    } else {
      startChannel(c, entry->type);
    }
  }
}

void PreviewViewController::deviceMenuItemClick(QAction* item) {
  const DeviceListItem ref = representedItem(item);
  if (!ref.isDevice()) return;
  const QXDevicePtr device = ref.device();
  if (!device) return;
  const QString t = item->text();
  // Remote Config, Modify and Delete are plain literals here and in menuForDevice, so both places
  // must change together. A title that matches none of these falls through to
  // startDeviceWithEntry, which ignores what it does not know.
  if (t == QLatin1String("Delete")) {
    deleteDeviceAfterConfirmation(device);
  } else if (t == QLatin1String("Modify")) {
    emit modifyRequested(device->identify());
  } else if (t == QLatin1String("Remote Config")) {
    emit remoteConfigRequested(device->identify());
  } else if (t == kStop) {
    stopPreviewDevice(device, false);
  } else {
    startDeviceWithEntry(device, t);
  }
}

// ---- the popover

void PreviewViewController::showPopover(const DeviceListItem& item, QWidget* anchor) {
  // The old popover goes first, because closing clears the subject fields that are filled next.
  closePopover();
  // At most one of the two subjects is set: a device item leaves the channel empty, and a channel
  // item leaves the device id empty.
  popoverDeviceId_ = item.isDevice() ? item.deviceId : QString();
  popoverChannel_ = item.isChannel() ? item : DeviceListItem{};

  // The entries (popoverWillShow).
  aryPopoverItems_.clear();
  int width = 150;
  const QXChannelPtr selected = selectChannel();
  if (const QXDevicePtr d = QXDeviceManager::sharedDeviceManager().deviceWithIdentify(popoverDeviceId_);
      d && d->channelCount() > 0) {
    if (d->deviceStatus() == QXDeviceStatusOpenSuccess) {
      if (d->isIPC()) {
        aryPopoverItems_ << kAuto << kFluent << kBalanced;
        if (numberOfCellsPerPage_ == 1 && (!selected || selected == d->channelAt(0))) aryPopoverItems_ << kClear;
      } else {
        aryPopoverItems_ << kAllAuto << kAllFluent << kAllBalanced;
      }
    }
    aryPopoverItems_ << kStop;
    width = d->isIPC() ? 150 : 200;
  } else if (const QXChannelPtr c = popoverChannel_.channel();
             c && c->device() && c->device()->deviceStatus() == QXDeviceStatusOpenSuccess) {
    aryPopoverItems_ << kAuto << kFluent << kBalanced;
    if (numberOfCellsPerPage_ == 1 && (!selected || selected == c)) aryPopoverItems_ << kClear;
  }
  const int rows = int(aryPopoverItems_.size());

  auto* pop = new QWidget(this, Qt::Popup);
  pop->setObjectName(QStringLiteral("popoverStartAll"));
  pop->setAttribute(Qt::WA_DeleteOnClose);
  // Each row is 30 high, with a margin of 4 above and below. A logged-in IPC in the one-cell
  // layout can have 5 rows, which makes the popup 158 high and the list 150.
  pop->resize(width, 30 * rows + 8);
  tableViewPopover_ = new QListWidget(pop);
  tableViewPopover_->setObjectName(QStringLiteral("tableViewPopover"));
  tableViewPopover_->setAccessibleName(QStringLiteral("Stream"));
  pop->setAccessibleName(QStringLiteral("Stream"));
  tableViewPopover_->setGeometry(0, 4, width, 30 * rows);
  tableViewPopover_->setFrameShape(QFrame::NoFrame);
  tableViewPopover_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableViewPopover_->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: transparent; }"));
  for (const QString& e : aryPopoverItems_) {
    // Passing the list as parent also appends the row, so row numbers match the indexes of
    // aryPopoverItems_.
    auto* row = new QListWidgetItem(e, tableViewPopover_);
    row->setSizeHint(QSize(width, 30));
  }
  connect(tableViewPopover_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { choosePopoverRow(tableViewPopover_->row(it)); });
  // This also covers a click outside: Qt closes the popup and WA_DeleteOnClose destroys it without
  // closePopover being called.
  connect(pop, &QObject::destroyed, this, [this] {
    // popoverDidClose: the subject goes.
    popoverDeviceId_.clear();
    popoverChannel_ = {};
    tableViewPopover_ = nullptr;
  });
  popover_ = pop;
  QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : mapToGlobal(QPoint(0, 0));
  pop->move(at);
  pop->show();
}

bool PreviewViewController::isPopoverShown() const { return popover_ && popover_->isVisible(); }

QSize PreviewViewController::popoverContentSize() const { return popover_ ? popover_->size() : QSize(); }

void PreviewViewController::closePopover() {
  if (popover_) {
    QWidget* p = popover_;
    // Cleared before closing, so isPopoverShown already answers false while the widget is being
    // closed.
    popover_ = nullptr;
    p->close();
    // With WA_DeleteOnClose, close() would only schedule the deletion. Deleting now runs the
    // destroyed handler at once, so it cannot fire later and wipe the subject of a popover opened
    // in the meantime.
    delete p;
  }
  popoverDeviceId_.clear();
  popoverChannel_ = {};
  tableViewPopover_ = nullptr;
}

void PreviewViewController::choosePopoverRow(int row) {
  // closePopover clears the subject, so it has to be copied before the call.
  const QString deviceId = popoverDeviceId_;
  const DeviceListItem channelItem = popoverChannel_;
  const QStringList items = aryPopoverItems_;
  closePopover();
  if (row < 0 || row >= items.size()) return;
  const QString entry = items.at(row);
  // Device and login state are looked up afresh, since either may have changed while the popover
  // was open.
  if (const QXDevicePtr d = QXDeviceManager::sharedDeviceManager().deviceWithIdentify(deviceId);
      d && d->deviceStatus() == QXDeviceStatusOpenSuccess) {
    if (entry == kStop) {
      stopPreviewDevice(d, false);
    } else {
      startDeviceWithEntry(d, entry);
    }
    return;
  }
  const QXChannelPtr c = channelItem.channel();
  if (!c || !c->device() || c->device()->deviceStatus() != QXDeviceStatusOpenSuccess) return;
  int type;
  if (entry == kAuto) {
    c->setIsAutoStreamType(true);
    type = numberOfCellsPerPage_ == 1 && selectChannel() == c ? QXLiveStreamTypeClear : QXLiveStreamTypeFluent;
  } else if (entry == kFluent || entry == kBalanced || entry == kClear) {
    c->setIsAutoStreamType(false);
    type = entry == kFluent ? QXLiveStreamTypeFluent : entry == kBalanced ? QXLiveStreamTypeBalanced : QXLiveStreamTypeClear;
  } else {
    return;
  }
  // A channel started here takes an empty cell, so no stream runs unseen.
  if (!cellShowing(c)) {
    // The search prefers the selected cell if empty, then the first empty cell. Unlike
    // bindToSelectedCellIfUnshown, it does not give up when both fail but asks for more cells.
    PreviewPlayerCell* target = nullptr;
    PreviewPlayerCell* selected = previewPlayer_->selectedCell();
    if (selected && !selected->channel()) {
      target = selected;
    } else {
      for (PreviewPlayerCell* cell : previewPlayer_->allPreviewCells()) {
        if (!cell->channel()) {
          target = cell;
          break;
        }
      }
    }
    if (!target) {
      // The raised index applies to this one reload and is then reset to -1. If the reload takes 4
      // cells to 8 at 4 per page, the target is cell 8 - 4 = 4, the first of the new page.
      maxNeedBindingCellIndex_ = previewPlayer_->cellsCount();
      previewPlayer_->reloadData();
      maxNeedBindingCellIndex_ = -1;
      target = previewPlayer_->cellAtIndex(previewPlayer_->cellsCount() - numberOfCellsPerPage_);
    }
    if (!target) return;
    target->setChannel(c);
    if (target == previewPlayer_->selectedCell()) handleSelectedChannelDidChange();
  }
  startChannel(c, type);
  if (type == QXLiveStreamTypeClear && numberOfCellsPerPage_ != 1) changeLayout(1);
}
