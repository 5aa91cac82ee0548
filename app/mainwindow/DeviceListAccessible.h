// The device list as assistive technology reads it. Its rows are widgets of
// their own (a name, a state and buttons) set into the outline, and the
// outline's own accessible tree knows only its items: this one offers the
// row widgets as the list's children, so that their buttons are reached.
//
// Thread use: GUI thread.
#pragma once

#include <QAccessibleWidget>

class DeviceListView;

class DeviceListAccessible : public QAccessibleWidget {
 public:
  explicit DeviceListAccessible(DeviceListView* view);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override;

  // Installed once, before the first list is shown.
  static void installFactory();

 private:
  QList<QWidget*> rows() const;
};
