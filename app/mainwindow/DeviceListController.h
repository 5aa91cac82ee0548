#pragma once
// The outline of devices and their channels at the side of the live view and
// the playback view. It owns no data: a data source (the page) says what to
// show, a delegate (the same page) hears about selection, double clicks and
// cell buttons. Rows hold a device's identify and a channel index, never a
// pointer to a model object, so a device that goes away leaves no dangling row.
//
// Thread use: GUI thread only.
#include <QIcon>
#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <memory>

#include "DeviceListCellView.h"
#include "DeviceListView.h"
#include "QXDevice.h"

class DeviceListModel;
struct DeviceListRow;
class QToolButton;
class TimerHandle;

// One row of the outline: a device (channelIndex -1) or one of its channels.
struct DeviceListItem {
  QString deviceId;
  int channelIndex = -1;

  bool isNull() const { return deviceId.isEmpty(); }
  bool isDevice() const { return !deviceId.isEmpty() && channelIndex < 0; }
  bool isChannel() const { return !deviceId.isEmpty() && channelIndex >= 0; }
  bool operator==(const DeviceListItem& o) const { return deviceId == o.deviceId && channelIndex == o.channelIndex; }

  static DeviceListItem forDevice(const QXDevicePtr& device);
  static DeviceListItem forChannel(const QXChannelPtr& channel);
  // The model objects, looked up through the device manager; null when gone.
  QXDevicePtr device() const;
  QXChannelPtr channel() const;
};

class DeviceListController;

// Implemented by the live view and the playback view.
class DeviceListDatasource {
 public:
  virtual ~DeviceListDatasource() = default;
  virtual bool deviceListControllerCanReloadData(DeviceListController* controller) = 0;
  // item null: the root (devices); a device: its channels.
  virtual int numberOfChildrenOfItem(DeviceListController* controller, const DeviceListItem& item) = 0;
  virtual DeviceListItem childOfItem(DeviceListController* controller, int index, const DeviceListItem& item) = 0;
  virtual QString titleForItem(DeviceListController* controller, const DeviceListItem& item) = 0;
  virtual QString subTitleForItem(DeviceListController* controller, const DeviceListItem& item) = 0;
  virtual QIcon imageForItem(DeviceListController* controller, const DeviceListItem& item) = 0;
  // What a drag of the item carries: the "channels" list of dictionaries
  // {"key.device.id", "key.channel.index"}; empty = cannot be dragged.
  virtual QVariantList entityForItem(DeviceListController*, const DeviceListItem&) { return {}; }
  // The context menu of the item, owned by the caller; null for none.
  virtual std::unique_ptr<QMenu> menuForItem(DeviceListController*, const DeviceListItem&) { return nullptr; }
};

// Implemented by the live view and the playback view; every message optional.
class DeviceListDelegate {
 public:
  virtual ~DeviceListDelegate() = default;
  // A cell button with a tag from 1001 to 1006 was clicked: a device row
  // has 1001 to 1005, a channel row's start button is 1006.
  virtual void buttonClickAtItem(DeviceListController*, int /*tag*/, const DeviceListItem&) {}
  // A double click in the outline; a null item when below the last row.
  virtual void doubleClickAtItem(DeviceListController*, const DeviceListItem&) {}
  virtual void didSelectItem(DeviceListController*, const DeviceListItem&) {}
};

// Reloads the outline from its data source once a second (when the data
// source allows it), keeping the selection and the expanded devices. Only an
// open recorder expands. The timer comes from TimerSource, so tests drive it.
// Cell views are made for the rows that come into view (and for any row
// asked for by cellViewForItem) and kept until the outline changes shape,
// so a list of thousands of devices makes a screenful of widgets; a reload
// touches only the cells whose row changed.
class DeviceListController : public QWidget, public DeviceListCellViewDelegate, public DeviceListMenuDataSource {
  Q_OBJECT
 public:
  explicit DeviceListController(QWidget* parent = nullptr);
  ~DeviceListController() override;

  void setDataSource(DeviceListDatasource* dataSource);
  DeviceListDatasource* dataSource() const { return dataSource_; }
  void setDelegate(DeviceListDelegate* delegate);
  DeviceListDelegate* delegate() const { return delegate_; }

  // A null item deselects all; a channel of a collapsed device expands it.
  void selectCellWithItem(const DeviceListItem& item);
  DeviceListItem selectedItem() const;
  // Reloads the whole outline now, keeping the selection.
  void reloadData();

  // Only an open device that is not a single camera shows its channels.
  static bool isItemExpandable(const DeviceListItem& item);
  DeviceListView* deviceListView() const { return view_; }
  // The button whose click is being handed to the delegate (for placing a
  // popover by it); null outside buttonClickAtItem.
  QAbstractButton* clickedButton() const { return clickedButton_.data(); }
  // The cell view of an item (made now if its row had none yet), null when
  // the outline has no such row.
  DeviceListCellView* cellViewForItem(const DeviceListItem& item);

  void deviceListCellViewBtnClicked(DeviceListCellView* cell, DeviceListCellButton* button) override;
  std::unique_ptr<QMenu> deviceListViewMenuForIndex(DeviceListView* view, const QModelIndex& index) override;

 public slots:
  // The list's add button: whoever holds the list (the page or the main
  // window) connects addDeviceRequested() and opens "Add Device".
  void btnAddDeviceClick();

 signals:
  void addDeviceRequested();

 private:
  void updateTimerAction();
  std::vector<DeviceListRow> rowsFromDataSource();
  DeviceListRow rowForItem(const DeviceListItem& item);
  void makeVisibleCellViews();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void fillCellView(const QModelIndex& index);
  void setExpandedFromCell(const QModelIndex& index, bool expand);
  void selectionDidChange();
  void deviceListViewDoubleAction(const QModelIndex& index);

  DeviceListDatasource* dataSource_ = nullptr;
  DeviceListDelegate* delegate_ = nullptr;
  DeviceListView* view_ = nullptr;
  DeviceListModel* model_ = nullptr;
  QToolButton* addButton_ = nullptr;
  std::unique_ptr<TimerHandle> updateTimer_;
  QPointer<QAbstractButton> clickedButton_;
  int clickDepth_ = 0;
  bool reloading_ = false;  // selection changes of a reload are reported once, after it
};
