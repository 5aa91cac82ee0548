#pragma once
// The tree view of the device list: draws its own row selection and
// separators, asks its menu data source for a row's context menu (after
// selecting that row) and reports double clicks, also below the last row.
//
// Thread use: GUI thread only.
#include <QMenu>
#include <QTreeView>
#include <memory>

class DeviceListView;

class DeviceListMenuDataSource {
 public:
  virtual ~DeviceListMenuDataSource() = default;
  virtual std::unique_ptr<QMenu> deviceListViewMenuForIndex(DeviceListView* view, const QModelIndex& index) = 0;
};

class DeviceListView : public QTreeView {
  Q_OBJECT
 public:
  explicit DeviceListView(QWidget* parent = nullptr);

  void setMenuDataSource(DeviceListMenuDataSource* source) { menuDataSource_ = source; }
  // While a drag or a context menu of the list runs: a reload then waits.
  bool isInteracting() const { return interacting_ > 0; }

  static QColor selectionColour() { return QColor(135, 206, 255); }

 signals:
  // index invalid when the double click was below the last row.
  void doubleClickedAt(const QModelIndex& index);

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  DeviceListMenuDataSource* menuDataSource_ = nullptr;
  int interacting_ = 0;
};
