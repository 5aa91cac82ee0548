#pragma once
// The outline of the device list as the data source answered it at the last
// reload: devices at the top, under a device that can expand its channels.
// Indexes carry row numbers, never pointers, so an index kept across a
// reload can only miss, not dangle.
//
// Thread use: GUI thread only.
#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <vector>

#include "DeviceListController.h"

struct DeviceListRow {
  DeviceListItem item;
  QString title, subTitle;
  QIcon image;
  qint64 imageKey = 0;      // the image as the cell shows it, to tell a new image from the same again
  bool expandable = false;  // a device that shows its channels
  bool hasCamera = false;   // a channel with a camera behind it
  bool draggable = false;
  std::vector<DeviceListRow> children;
};

class DeviceListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { ItemRole = Qt::UserRole + 1, SubTitleRole, ExpandableRole, HasCameraRole };

  explicit DeviceListModel(QObject* parent = nullptr);

  // Takes the new outline. Returns true when its shape changed (a model
  // reset: expansion and selection are gone), false when at most texts and
  // images changed: only the rows that changed are announced as data
  // changes (and put in changed), nothing else moves or repaints.
  bool setRows(std::vector<DeviceListRow> rows, std::vector<QModelIndex>* changed = nullptr);
  const DeviceListRow* rowAt(const QModelIndex& index) const;
  DeviceListItem itemAt(const QModelIndex& index) const;
  // Invalid when the outline does not hold the item.
  QModelIndex indexOf(const DeviceListItem& item) const;
  const std::vector<DeviceListRow>& rows() const { return rows_; }

  // Asked at the start of a drag for what it carries.
  std::function<QVariantList(const DeviceListItem&)> entityForItem;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  static bool sameShape(const std::vector<DeviceListRow>& a, const std::vector<DeviceListRow>& b);
  static bool sameLook(const DeviceListRow& a, const DeviceListRow& b);

  std::vector<DeviceListRow> rows_;
};
