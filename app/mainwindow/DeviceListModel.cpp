/*
 * Serves a two-level tree to the view from a vector of rows that setRows() replaces as a whole. An
 * index holds a row number and, in its internal id, the parent's row plus one; rowAt() turns that
 * back into a row with every bound checked, and data(), flags() and itemAt() rely on it. setRows()
 * compares old and new rows to choose between a full reset and single change signals. A drag goes
 * through mimeData(), which asks the entityForItem callback what to carry.
 */
#include "DeviceListModel.h"

#include "DeviceListEntity.h"

// internalId 0 marks a top-level row; n > 0 a child of top-level row n - 1.

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractItemModel(parent) {}

// Two outlines have the same shape when they hold the same items in the same order, with equal
// expandable flags, at both levels. Then every old index still names the same item, which is what
// lets setRows() skip the reset.
bool DeviceListModel::sameShape(const std::vector<DeviceListRow>& a, const std::vector<DeviceListRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].item == b[i].item) || a[i].expandable != b[i].expandable || !sameShape(a[i].children, b[i].children))
      return false;
  }
  return true;
}

// The icons are compared by imageKey because QIcon has no equality operator; a new image under an
// unchanged key would not be repainted.
bool DeviceListModel::sameLook(const DeviceListRow& a, const DeviceListRow& b) {
  return a.title == b.title && a.subTitle == b.subTitle && a.imageKey == b.imageKey && a.hasCamera == b.hasCamera &&
         a.draggable == b.draggable;
}

bool DeviceListModel::setRows(std::vector<DeviceListRow> rows, std::vector<QModelIndex>* changed) {
  if (!sameShape(rows_, rows)) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return true;
  }
  // The reload comes every second: a row that looks as it did is left alone,
  // so an idle list neither repaints nor touches its cells.
  std::vector<QModelIndex> touched;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The child loop below indexes the old children by the new count, which is in range only
    // because sameShape() has already matched the sizes.
    if (!sameLook(rows_[i], rows[i])) touched.push_back(index(int(i), 0));
    auto& c = rows[i].children;
    for (size_t k = 0; k < c.size(); ++k)
      if (!sameLook(rows_[i].children[k], c[k])) touched.push_back(createIndex(int(k), 0, quintptr(i + 1)));
  }
  // The new rows go in before the signals, since views call data() from within dataChanged and
  // must read the new values. The indexes gathered above stay good, as they hold only row numbers.
  rows_ = std::move(rows);
  for (const QModelIndex& at : touched) emit dataChanged(at, at);
  if (changed) *changed = std::move(touched);
  return false;
}

const DeviceListRow* DeviceListModel::rowAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() < 0) return nullptr;
  const size_t row = size_t(index.row());
  const quintptr id = index.internalId();
  // For example, id 3 with row 1 is rows_[2].children[1], while id 0 with row 1 is rows_[1].
  if (id == 0) return row < rows_.size() ? &rows_[row] : nullptr;
  const size_t parent = size_t(id - 1);
  if (parent >= rows_.size() || row >= rows_[parent].children.size()) return nullptr;
  return &rows_[parent].children[row];
}

DeviceListItem DeviceListModel::itemAt(const QModelIndex& index) const {
  const DeviceListRow* r = rowAt(index);
  return r ? r->item : DeviceListItem{};
}

// A null item is answered with an invalid index at once, which in this tree stands for the root.
QModelIndex DeviceListModel::indexOf(const DeviceListItem& item) const {
  if (item.isNull()) return {};
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].item == item) return index(int(i), 0);
    const auto& c = rows_[i].children;
    for (size_t k = 0; k < c.size(); ++k)
      if (c[k].item == item) return createIndex(int(k), 0, quintptr(i + 1));
  }
  return {};
}

QModelIndex DeviceListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  if (!parent.isValid()) return size_t(row) < rows_.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
  // Only top-level rows have children.
  if (parent.internalId() != 0) return {};
  const DeviceListRow* p = rowAt(parent);
  if (p == nullptr || size_t(row) >= p->children.size()) return {};
  // The parent's row is stored plus one to keep 0 free for top-level rows; parent() subtracts it
  // again.
  return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex DeviceListModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  const size_t parent = size_t(child.internalId() - 1);
  return parent < rows_.size() ? createIndex(int(parent), 0, quintptr(0)) : QModelIndex();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(rows_.size());
  if (parent.internalId() != 0) return 0;
  const DeviceListRow* p = rowAt(parent);
  return p ? int(p->children.size()) : 0;
}

int DeviceListModel::columnCount(const QModelIndex&) const { return 1; }

bool DeviceListModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
  const DeviceListRow* r = rowAt(index);
  if (r == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return r->title;
    case Qt::DecorationRole:
      return r->image;
    case ItemRole:
      return QVariant::fromValue(r->item);
    case SubTitleRole:
      return r->subTitle;
    case ExpandableRole:
      return r->expandable;
    case HasCameraRole:
      return r->hasCamera;
    default:
      return {};
  }
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex& index) const {
  const DeviceListRow* r = rowAt(index);
  if (r == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (r->draggable) f |= Qt::ItemIsDragEnabled;
  // This flag is worked out on each call, so a device that gains channels loses it at the reset
  // that the changed shape brings.
  if (r->children.empty()) f |= Qt::ItemNeverHasChildren;
  return f;
}

QStringList DeviceListModel::mimeTypes() const { return {DeviceListEntity::pasteboardType()}; }

// Only the first index counts. A null return means that Qt starts no drag; otherwise the caller
// owns the new entity.
QMimeData* DeviceListModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty() || !entityForItem) return nullptr;
  const DeviceListItem item = itemAt(indexes.first());
  if (item.isNull()) return nullptr;
  const QVariantList channels = entityForItem(item);
  if (channels.isEmpty()) return nullptr;
  return DeviceListEntity::entityForChannels(channels);
}

Qt::DropActions DeviceListModel::supportedDragActions() const { return Qt::CopyAction; }
