#pragma once
// A read-only table of texts whose rows and cells come from functions of
// the view that owns it: the preset and cruise lists of the PTZ panel and
// the key positions of the cruise editor. reload() tells the views that
// everything may have changed.
//
// Thread use: GUI thread only.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class TextTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // columns are the column identifiers, shown as headers.
  TextTableModel(QStringList columns, std::function<int()> rows, std::function<QString(int row, int column)> cell,
                 QObject* parent = nullptr);

  void reload();
  QStringList columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  QStringList columns_;
  std::function<int()> rows_;
  std::function<QString(int, int)> cell_;
};
