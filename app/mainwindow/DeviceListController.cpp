/*
 * Keeps a tree of devices and channels in step with a data source. A timer tick asks the data
 * source for leave and posts a reload, which builds a fresh set of rows and hands it to the model;
 * then either the expansion is restored or just the changed cells are refilled. Cell widgets are
 * made as rows come into view. Selection, double clicks and cell buttons go to the delegate, with
 * rows named by id and index. Two members guard the reload: reloading_ mutes passing selection
 * changes, and clickDepth_ holds reloads off during a button action.
 */
#include "DeviceListController.h"

#include <QEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "DeviceListImages.h"
#include "DeviceListModel.h"
#include "MainQueue.h"
#include "QXChannel.h"
#include "QXDeviceManager.h"
#include "TimerSource.h"

DeviceListItem DeviceListItem::forDevice(const QXDevicePtr& device) {
  return device ? DeviceListItem{device->identify(), -1} : DeviceListItem{};
}

DeviceListItem DeviceListItem::forChannel(const QXChannelPtr& channel) {
  return channel ? DeviceListItem{channel->deviceId(), channel->index()} : DeviceListItem{};
}

QXDevicePtr DeviceListItem::device() const {
  // The lookup runs anew at each call, so the result can turn null between two calls once the
  // device is gone; callers check it each time.
  return deviceId.isEmpty() ? nullptr : QXDeviceManager::sharedDeviceManager().deviceWithIdentify(deviceId);
}

QXChannelPtr DeviceListItem::channel() const {
  // A negative index marks a device row or a null item, neither of which has a channel.
  if (channelIndex < 0) return nullptr;
  const QXDevicePtr d = device();
  if (!d) return nullptr;
  return d->channelAt(channelIndex);
}

namespace {
constexpr int kDeviceRowHeight = 85;
constexpr int kChannelRowHeight = 40;

// Rows are as high as their kind wants; the cells are widgets, so the
// delegate draws nothing itself.
class RowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const DeviceListItem item = index.data(DeviceListModel::ItemRole).value<DeviceListItem>();
    // A null item is not a device and gets the channel height.
    return QSize(option.rect.width(), item.isDevice() ? kDeviceRowHeight : kChannelRowHeight);
  }
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};
}  // namespace

DeviceListController::DeviceListController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DeviceListController"));
  view_ = new DeviceListView(this);
  model_ = new DeviceListModel(this);
  // The lambda reads dataSource_ when it is called, so it follows a later setDataSource(). Without
  // a data source it gives an empty list, which means nothing to drag.
  model_->entityForItem = [this](const DeviceListItem& item) {
    return dataSource_ ? dataSource_->entityForItem(this, item) : QVariantList{};
  };
  view_->setModel(model_);
  view_->setItemDelegate(new RowHeightDelegate(view_));
  view_->setMenuDataSource(this);
  addButton_ = new QToolButton(this);
  addButton_->setObjectName(QStringLiteral("btnAddDevice"));
  addButton_->setAutoRaise(true);
  addButton_->setText(QStringLiteral("+"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(addButton_, 0, Qt::AlignLeft);

  // This has to come after setModel(), which gives the view a new selection model; a connection
  // made earlier would listen to the old one.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DeviceListController::selectionDidChange);
  connect(view_, &DeviceListView::doubleClickedAt, this, &DeviceListController::deviceListViewDoubleAction);
  auto syncDisclosure = [this](const QModelIndex& index) {
    // Expansion can also change without the cell's arrow, as when a reload restores it, so the
    // arrow follows the view's signals. A row without a cell is skipped, and fillCellView sets its
    // arrow later.
    if (auto* cell = qobject_cast<DeviceListDeviceCellView*>(view_->indexWidget(index)))
      cell->setExpanded(view_->isExpanded(index));
  };
  connect(view_, &QTreeView::expanded, this, syncDisclosure);
  connect(view_, &QTreeView::collapsed, this, syncDisclosure);
  // Rows that come into view get their cells.
  connect(view_, &QTreeView::expanded, this, &DeviceListController::makeVisibleCellViews);
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &DeviceListController::makeVisibleCellViews);
  view_->viewport()->installEventFilter(this);
  connect(addButton_, &QToolButton::clicked, this, &DeviceListController::btnAddDeviceClick);

  updateTimer_ = TimerSource::current().start(1.0, true, [this] { updateTimerAction(); });
  updateTimerAction();
}

// The timer's callback holds a bare this, so its handle is released before the other members and
// the child widgets go.
DeviceListController::~DeviceListController() { updateTimer_.reset(); }

void DeviceListController::setDataSource(DeviceListDatasource* dataSource) {
  dataSource_ = dataSource;
  updateTimerAction();
}

void DeviceListController::setDelegate(DeviceListDelegate* delegate) { delegate_ = delegate; }

void DeviceListController::btnAddDeviceClick() { emit addDeviceRequested(); }

bool DeviceListController::isItemExpandable(const DeviceListItem& item) {
  if (!item.isDevice()) return false;
  const QXDevicePtr d = item.device();
  // A device that closes loses its channel rows at the next reload, since rowsFromDataSource asks
  // here before it fetches children.
  return d && d->deviceStatus() == QXDeviceStatusOpenSuccess && !d->isIPC();
}

void DeviceListController::updateTimerAction() {
  // The data source is asked at the tick, while the check for a running drag, menu or click waits
  // until reloadData runs. A direct call of reloadData does not ask for leave.
  if (dataSource_ == nullptr || !dataSource_->deviceListControllerCanReloadData(this)) return;
  // After the event being handled, and only while the list still exists.
  MainQueue::post([self = QPointer<DeviceListController>(this)] {
    if (self) self->reloadData();
  });
}

// Gathers all a cell shows into one value, so that the model can compare rows without asking the
// data source again. Without a data source the row carries just its item.
DeviceListRow DeviceListController::rowForItem(const DeviceListItem& item) {
  DeviceListRow row;
  row.item = item;
  if (item.isNull() || dataSource_ == nullptr) return row;
  row.title = dataSource_->titleForItem(this, item);
  if (item.isDevice()) row.subTitle = dataSource_->subTitleForItem(this, item);
  row.image = dataSource_->imageForItem(this, item);
  row.imageKey = DeviceListCellView::imageKey(row.image);
  if (item.isChannel()) {
    const QXChannelPtr c = item.channel();
    // A channel that can no longer be found counts as having no camera, which disables its start
    // button.
    row.hasCamera = c && c->hasCamera();
  }
  // Whether a drag carries anything is asked when it starts.
  row.draggable = true;
  return row;
}

std::vector<DeviceListRow> DeviceListController::rowsFromDataSource() {
  std::vector<DeviceListRow> rows;
  if (dataSource_ == nullptr) return rows;
  // An empty item stands for the root, so this counts the devices.
  const int n = dataSource_->numberOfChildrenOfItem(this, {});
  for (int i = 0; i < n; ++i) {
    DeviceListRow row = rowForItem(dataSource_->childOfItem(this, i, {}));
    // Channels are fetched only for devices that can expand. With an open recorder of four
    // channels and an offline device, the result is two rows, the first with four children.
    if (isItemExpandable(row.item)) {
      row.expandable = true;
      const int m = dataSource_->numberOfChildrenOfItem(this, row.item);
      for (int k = 0; k < m; ++k) row.children.push_back(rowForItem(dataSource_->childOfItem(this, k, row.item)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void DeviceListController::reloadData() {
  // A reload under a running drag, menu or button action (which may run an
  // alert) would pull the rows and cells from under it.
  if (view_->isInteracting() || clickDepth_ > 0) return;
  // Selection and expansion are noted as ids, because model indexes may not outlive the change of
  // rows below.
  const DeviceListItem selected = selectedItem();
  QSet<QString> expanded;
  for (int i = 0; i < model_->rowCount(); ++i) {
    const QModelIndex index = model_->index(i, 0);
    if (view_->isExpanded(index)) expanded.insert(model_->itemAt(index).deviceId);
  }

  // Until this is cleared, selectionDidChange returns at once, so the delegate does not hear of
  // selections lost and restored on the way.
  reloading_ = true;
  std::vector<QModelIndex> changed;
  // A true result means the rows were set anew, and the view has to be expanded again. Otherwise
  // the existing cells stay, and changed lists the rows whose content differs.
  if (model_->setRows(rowsFromDataSource(), &changed)) {
    for (int i = 0; i < model_->rowCount(); ++i) {
      const QModelIndex index = model_->index(i, 0);
      const DeviceListItem item = model_->itemAt(index);
      // A device that can no longer expand may still be in the set; with no children, it shows
      // nothing more.
      if (item.isDevice() && expanded.contains(item.deviceId)) view_->expand(index);
    }
  } else {
    // Cells not made yet take the row as it is when they are.
    for (const QModelIndex& index : changed)
      if (view_->indexWidget(index)) fillCellView(index);
  }
  // New or moved rows may now be in view without a cell; rows that have one are left alone.
  makeVisibleCellViews();
  const QModelIndex again = model_->indexOf(selected);
  // A channel is selected again only while its device is expanded, as selecting it would otherwise
  // mark a row nobody sees. If the row is already the only one selected, nothing is set and the
  // current index stays put.
  if (again.isValid() && (!again.parent().isValid() || view_->isExpanded(again.parent())) &&
      !(view_->selectionModel()->selectedRows().size() == 1 && view_->selectionModel()->isSelected(again))) {
    view_->selectionModel()->setCurrentIndex(again, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  reloading_ = false;
  // This comes after the flag is cleared, or selectionDidChange would swallow it. If the selected
  // device has gone, for example, the delegate gets one call with whatever is selected now, or a
  // null item.
  if (!(selectedItem() == selected)) selectionDidChange();
}

void DeviceListController::makeVisibleCellViews() {
  const QRect area = view_->viewport()->rect();
  // Before the first layout the viewport has no area; the resize that gives it one brings the call
  // back through eventFilter.
  if (area.isEmpty()) return;
  // Rows span the viewport's width; children are indented by a few points.
  QModelIndex index = view_->indexAt(QPoint(area.center().x(), 0));
  // With no row found at the top edge the walk starts at the first row. An empty model gives an
  // invalid index, and the loop does not run.
  if (!index.isValid()) index = model_->index(0, 0);
  for (; index.isValid(); index = view_->indexBelow(index)) {
    const QRect r = view_->visualRect(index);
    // Rows come in order from top to bottom, so the first one below the viewport ends the walk. In
    // an unscrolled viewport 300 high, collapsed devices start at 0, 85, 170, 255 and 340: four
    // get cells, and the fifth stops the loop.
    if (r.top() > area.bottom()) break;
    if (r.bottom() >= 0 && view_->indexWidget(index) == nullptr) fillCellView(index);
  }
}

bool DeviceListController::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the event before the viewport does, so the rows are not laid out for the new
  // size yet. The queued call runs after that.
  if (watched == view_->viewport() && event->type() == QEvent::Resize)
    QMetaObject::invokeMethod(this, &DeviceListController::makeVisibleCellViews, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

// Brings the cell of a row up to date and makes it first if needed. Both the first showing and
// later changes come through here, so a new field of a row has to be set in this one place.
void DeviceListController::fillCellView(const QModelIndex& index) {
  const DeviceListRow* row = model_->rowAt(index);
  if (row == nullptr) return;
  auto* cell = qobject_cast<DeviceListCellView*>(view_->indexWidget(index));
  if (row->item.isDevice()) {
    auto* device = qobject_cast<DeviceListDeviceCellView*>(cell);
    // The cast gives null both for a missing cell and for one of the other kind, and in either
    // case a new cell is made.
    if (device == nullptr) {
      device = new DeviceListDeviceCellView;
      device->setDelegate(this);
      // The row is found from the cell's place at the time of the click, not from a captured
      // index, which a reload could have made stale. The cell is a child of the viewport, so its
      // geometry is already in the coordinates indexAt() takes.
      connect(device, &DeviceListDeviceCellView::disclosureClicked, this, [this, device](bool expand) {
        setExpandedFromCell(view_->indexAt(device->geometry().center()), expand);
      });
      // The view takes ownership of the cell and deletes it with the row or when another widget
      // replaces it.
      view_->setIndexWidget(index, device);
    }
    device->setImage(row->image);
    device->setTitle(row->title);
    device->setStateString(row->subTitle);
    device->setExpandable(row->expandable);
    device->setExpanded(view_->isExpanded(index));
  } else if (row->item.isChannel()) {
    auto* channel = qobject_cast<DeviceListChannelCellView*>(cell);
    if (channel == nullptr) {
      channel = new DeviceListChannelCellView;
      channel->setDelegate(this);
      view_->setIndexWidget(index, channel);
    }
    channel->setImage(row->image);
    channel->setTitle(row->title);
    channel->setHasCamera(row->hasCamera);
  }
}

void DeviceListController::setExpandedFromCell(const QModelIndex& index, bool expand) {
  if (!index.isValid()) return;
  if (expand)
    view_->expand(index);
  else
    view_->collapse(index);
}

DeviceListCellView* DeviceListController::cellViewForItem(const DeviceListItem& item) {
  const QModelIndex index = model_->indexOf(item);
  if (!index.isValid()) return nullptr;
  if (view_->indexWidget(index) == nullptr) fillCellView(index);
  return qobject_cast<DeviceListCellView*>(view_->indexWidget(index));
}

void DeviceListController::selectCellWithItem(const DeviceListItem& item) {
  if (item.isNull()) {
    view_->clearSelection();
    return;
  }
  // Counts a channel under a collapsed device as not shown, though the model does have an index
  // for it.
  auto shownIndex = [this](const DeviceListItem& it) {
    const QModelIndex index = model_->indexOf(it);
    if (index.isValid() && index.parent().isValid() && !view_->isExpanded(index.parent())) return QModelIndex();
    return index;
  };
  QModelIndex index = shownIndex(item);
  if (!index.isValid() && item.isChannel()) {
    // For channel 2 of a collapsed device, the first lookup gives nothing, the device is expanded,
    // and the second lookup finds the row. If the device has no such channel row, the selection is
    // cleared below.
    const QModelIndex device = model_->indexOf(DeviceListItem{item.deviceId, -1});
    if (device.isValid()) view_->expand(device);
    index = shownIndex(item);
  }
  if (!index.isValid()) {
    view_->clearSelection();
    return;
  }
  // reloading_ is not set here, so the delegate hears of this selection just as it does of one
  // made by the user.
  view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(index);
}

DeviceListItem DeviceListController::selectedItem() const {
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  return rows.isEmpty() ? DeviceListItem{} : model_->itemAt(rows.first());
}

void DeviceListController::selectionDidChange() {
  if (reloading_ || delegate_ == nullptr) return;
  delegate_->didSelectItem(this, selectedItem());
}

void DeviceListController::deviceListViewDoubleAction(const QModelIndex& index) {
  if (delegate_) delegate_->doubleClickAtItem(this, model_->itemAt(index));
}

void DeviceListController::deviceListCellViewBtnClicked(DeviceListCellView* cell, DeviceListCellButton* button) {
  if (cell == nullptr || button == nullptr || delegate_ == nullptr) return;
  const int tag = button->tag();
  // Tags outside the range the delegate is told to expect are dropped here; a button's tag can be
  // changed after it is made.
  if (tag < 1001 || tag > 1006) return;
  const DeviceListItem item = model_->itemAt(view_->indexAt(cell->geometry().center()));
  clickedButton_ = button;
  // A counter rather than a flag: the delegate may run an alert with its own event loop, in which
  // another button can be clicked. The inner click takes the depth from 2 back to 1, and reloads
  // stay off until the outer one returns.
  ++clickDepth_;
  delegate_->buttonClickAtItem(this, tag, item);
  --clickDepth_;
  clickedButton_ = nullptr;
}

std::unique_ptr<QMenu> DeviceListController::deviceListViewMenuForIndex(DeviceListView*, const QModelIndex& index) {
  if (dataSource_ == nullptr) return nullptr;
  // The caller owns the menu, and a null result means that no menu opens.
  return dataSource_->menuForItem(this, model_->itemAt(index));
}
