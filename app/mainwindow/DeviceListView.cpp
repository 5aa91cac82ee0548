/*
 * Sets up a single-selection, drag-only tree whose rows paint just a background and separators.
 * Right clicks select the row and then run the menu that the data source supplies; double clicks
 * are passed on as a signal. interacting_ is raised around the menu and the drag, which both block
 * in an event loop of their own.
 */
#include "DeviceListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPainter>

#include "DeviceListAccessible.h"

DeviceListView::DeviceListView(QWidget* parent) : QTreeView(parent) {
  DeviceListAccessible::installFactory();
  setObjectName(QStringLiteral("deviceListView"));
  setAccessibleName(QStringLiteral("Devices"));
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(2);
  setAlternatingRowColors(false);
  setUniformRowHeights(false);
  // Double clicks are left to whoever listens to doubleClickedAt(), so the tree must not also
  // expand the row.
  setExpandsOnDoubleClick(false);
  setItemsExpandable(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void DeviceListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cells are widgets of their own; the row only gets its background.
  const QRect r(0, option.rect.y(), viewport()->width(), option.rect.height());
  painter->save();
  if (selectionModel() && selectionModel()->isSelected(index)) painter->fillRect(r, selectionColour());
  QColor white(255, 255, 255, 128), gray(128, 128, 128, 128);
  // The lines go on after the selection colour, or it would cover them. A row with y 0 and height
  // 40 has gray at 38 and white at 39.
  painter->fillRect(QRect(r.x(), r.bottom(), r.width(), 1), white);
  painter->fillRect(QRect(r.x(), r.bottom() - 1, r.width(), 1), gray);
  painter->restore();
}

void DeviceListView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  event->accept();
  if (!index.isValid()) return;
  // The row is selected before the menu is asked for, so a data source that reads the selection
  // finds the clicked row.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (menuDataSource_ == nullptr) return;
  std::unique_ptr<QMenu> menu = menuDataSource_->deviceListViewMenuForIndex(this, index);
  if (!menu) return;
  // A counter rather than a flag, so that nested interactions keep isInteracting() true until the
  // last one ends.
  ++interacting_;
  menu->exec(event->globalPos());
  --interacting_;
}

void DeviceListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit doubleClickedAt(indexAt(event->position().toPoint()));
}

void DeviceListView::startDrag(Qt::DropActions supportedActions) {
  ++interacting_;
  QTreeView::startDrag(supportedActions);
  --interacting_;
}
