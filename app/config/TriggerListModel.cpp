/*
 * Serves a bound byte array as a list of check boxes, with each row's text from a label function.
 * Reads and edits go straight to the bytes and nothing is cached, so code that changes them from
 * outside calls reload to have the views read them again.
 */
#include "TriggerListModel.h"

TriggerListModel::TriggerListModel(Label label, QObject* parent) : QAbstractListModel(parent), label_(std::move(label)) {}

void TriggerListModel::bind(uint8_t* flags, int rows) {
  beginResetModel();
  flags_ = flags;
  // A null pointer or a negative count gives an empty list, so the row checks keep data and
  // setData from touching null flags.
  rows_ = flags ? std::max(rows, 0) : 0;
  endResetModel();
}

void TriggerListModel::setCheckable(bool checkable) {
  if (checkable_ == checkable) return;
  checkable_ = checkable;
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {Qt::CheckStateRole});
}

void TriggerListModel::reload() {
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {Qt::CheckStateRole});
}

int TriggerListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TriggerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  if (role == Qt::DisplayRole) return label_(index.row());
  // Any non-zero byte shows as checked, though setData itself writes only 1 or 0.
  if (role == Qt::CheckStateRole) return flags_[index.row()] != 0 ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TriggerListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rows_ || role != Qt::CheckStateRole || !checkable_) return false;
  const bool on = value.toInt() == Qt::Checked;
  flags_[index.row()] = on ? 1 : 0;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit flagToggled(index.row(), on);
  return true;
}

Qt::ItemFlags TriggerListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
  // Without this flag the row still shows its box but takes no click.
  if (checkable_) f |= Qt::ItemIsEnabled;
  return f;
}
