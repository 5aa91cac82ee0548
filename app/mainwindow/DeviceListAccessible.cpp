/*
 * Offers the row widgets that sit directly in the list's viewport as its accessible children. The
 * count, the child lookup and the index lookup each collect and sort the rows afresh, so their
 * answers agree only as long as the rows stay put between calls. A factory registered with Qt
 * makes this interface for each list view.
 */
#include "DeviceListAccessible.h"

#include <algorithm>

#include "DeviceListView.h"

DeviceListAccessible::DeviceListAccessible(DeviceListView* view) : QAccessibleWidget(view, QAccessible::List) {}

QList<QWidget*> DeviceListAccessible::rows() const {
  auto* view = static_cast<DeviceListView*>(widget());
  QList<QWidget*> out;
  for (QObject* o : view->viewport()->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // isHidden() looks at the widget's own flag, so rows count even while their window is not
    // shown.
    if (w && !w->isHidden()) out << w;
  }
  // In the order a user sees them.
  std::stable_sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  return out;
}

int DeviceListAccessible::childCount() const { return int(rows().size()); }

QAccessibleInterface* DeviceListAccessible::child(int index) const {
  const QList<QWidget*> r = rows();
  if (index < 0 || index >= r.size()) return nullptr;
  return QAccessible::queryAccessibleInterface(r.at(index));
}

int DeviceListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  // An object that is no widget casts to null, which is not among the rows, so the result is -1.
  return int(rows().indexOf(qobject_cast<QWidget*>(child->object())));
}

QString DeviceListAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Devices");
  return QAccessibleWidget::text(t);
}

void DeviceListAccessible::installFactory() {
  // The static initialiser runs once, so repeated calls do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (auto* view = qobject_cast<DeviceListView*>(object)) return new DeviceListAccessible(view);
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}
