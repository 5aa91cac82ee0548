// The main window as assistive technology reads it: every control of the
// live view and the playback view, the device row's buttons included, has a
// name, and icon-only buttons have a tooltip.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <set>

#include "MainWindowController.h"
#include "PreviewTestSupport.h"

namespace {

using namespace previewtest;

// Roles a user acts on: each must say what it is.
bool isControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ScrollBar:
    case QAccessible::Dial:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
      return true;
    default:
      return false;
  }
}

QString describe(QAccessibleInterface* a) {
  QObject* o = a->object();
  QString path;
  for (QObject* p = o; p; p = p->parent()) {
    path.prepend("/" + (p->objectName().isEmpty() ? QString(p->metaObject()->className()) : p->objectName()));
  }
  return QString("role %1 at %2").arg(int(a->role())).arg(path);
}

// Walks what is shown; collects each control without a name, or whose name
// starts or ends with spaces.
QStringList g_names;  // every control's name the last walk met

void walk(QAccessibleInterface* a, QStringList* unnamed, int* controls, std::set<QAccessibleInterface*>* seen) {
  if (!a || !seen->insert(a).second) return;
  if (a->state().invisible) return;
  if (isControl(a->role())) {
    ++*controls;
    const QString name = a->text(QAccessible::Name);
    g_names << name;
    if (name.trimmed().isEmpty() || name != name.trimmed()) {
      unnamed->append(describe(a) + " name '" + name + "'");
    }
  }
  for (int i = 0; i < a->childCount(); ++i) walk(a->child(i), unnamed, controls, seen);
}

QStringList unnamedControls(QWidget* root, int* controls) {
  QStringList unnamed;
  std::set<QAccessibleInterface*> seen;
  *controls = 0;
  g_names.clear();
  walk(QAccessible::queryAccessibleInterface(root), &unnamed, controls, &seen);
  return unnamed;
}

TEST_F(PreviewFixture, EveryControlOfTheMainWindowHasANameAndIconButtonsATooltip) {
  SimRecorder sim(4);
  const QXDevicePtr d = sim.addDevice("Hall");
  ASSERT_TRUE(logIn(d));
  MainWindowController window;
  window.resize(1280, 800);
  window.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(0);

  int controls = 0;
  QStringList unnamed = unnamedControls(&window, &controls);
  EXPECT_GT(controls, 30);
  EXPECT_TRUE(unnamed.isEmpty()) << "live view:\n" << qPrintable(unnamed.join("\n"));
  // The device row's buttons are reached through the list, as a screen reader walks it.
  for (const char* name : {"Delete", "Modify", "Remote configuration", "Stream", "Connect", "Live View", "Playback"}) {
    EXPECT_TRUE(g_names.contains(QString::fromLatin1(name))) << name << " in " << qPrintable(g_names.join(", "));
  }

  // The stream popover from the device row, a window of its own.
  QAbstractButton* stream = nullptr;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>("cellButton1004")) {
    if (b->isVisibleTo(&window)) stream = b;
  }
  ASSERT_NE(stream, nullptr);
  stream->click();
  QWidget* popover = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (popover = QApplication::activePopupWidget()) != nullptr; }, 5s));
  unnamed = unnamedControls(popover, &controls);
  EXPECT_TRUE(unnamed.isEmpty()) << "popover:\n" << qPrintable(unnamed.join("\n"));
  EXPECT_TRUE(g_names.contains("Stream")) << qPrintable(g_names.join(", "));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(popover->findChild<QWidget*>("tableViewPopover"));
  ASSERT_NE(list, nullptr);
  QStringList rows;
  for (int i = 0; i < list->childCount(); ++i) rows << list->child(i)->text(QAccessible::Name);
  EXPECT_TRUE(rows.contains("All Channels Fluent")) << qPrintable(rows.join(", "));
  popover->close();

  window.btnPlaybackClick();
  QTest::qWait(0);
  unnamed = unnamedControls(&window, &controls);
  EXPECT_GT(controls, 10);
  EXPECT_TRUE(unnamed.isEmpty()) << "playback:\n" << qPrintable(unnamed.join("\n"));

  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(&window) || !b->text().trimmed().isEmpty()) continue;
    EXPECT_FALSE(b->toolTip().isEmpty()) << qPrintable(describe(QAccessible::queryAccessibleInterface(b)));
  }
  window.close();
  closeDevices({d});
}

}  // namespace
