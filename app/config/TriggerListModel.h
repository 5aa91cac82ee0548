// The rows of a trigger table ("Channel%02ld" or "Output%ld", each with its
// check box) as a view of the flag bytes of the page's working record. The
// flags live in the record, never in the rows: rows not yet shown, and rows
// set by an "all" box, keep their flags, and a click changes only its row.
//
// Thread use: GUI thread.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>

class TriggerListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using Label = std::function<QString(int row)>;
  TriggerListModel(Label label, QObject* parent = nullptr);

  // The flags (not owned; they outlive the model or are unbound first) and
  // the number of rows, already capped at the array's size.
  void bind(uint8_t* flags, int rows);
  int rows() const { return rows_; }
  // Check boxes editable (the page's controls on and its switch on).
  void setCheckable(bool checkable);
  bool checkable() const { return checkable_; }
  // Rows read the flags again (after the record changed under them).
  void reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The user changed one row's flag.
  void flagToggled(int row, bool on);

 private:
  Label label_;
  uint8_t* flags_ = nullptr;
  int rows_ = 0;
  bool checkable_ = false;
};
