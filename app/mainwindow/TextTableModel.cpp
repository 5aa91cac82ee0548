/*
 * Serves a flat table to Qt views by calling the owner's functions on request; only the column
 * titles are stored. After its data changes, the owner calls reload so that attached views ask
 * again.
 */
#include "TextTableModel.h"

TextTableModel::TextTableModel(QStringList columns, std::function<int()> rows,
                               std::function<QString(int, int)> cell, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), rows_(std::move(rows)), cell_(std::move(cell)) {}

void TextTableModel::reload() {
  beginResetModel();
  endResetModel();
}

// Cells have no children, hence 0 under a valid parent.
int TextTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : std::max(0, rows_()); }

int TextTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant TextTableModel::data(const QModelIndex& index, int role) const {
  // The row count is asked afresh, so an index left from a longer table yields an empty value
  // without reaching cell_.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return cell_(index.row(), index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
  return columns_.at(section);
}
