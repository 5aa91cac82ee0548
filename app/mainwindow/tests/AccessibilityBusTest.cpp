// The program as a screen reader reaches it: started with Qt's AT-SPI bridge
// on, its tree read over D-Bus from the accessibility bus of the test's
// session (scripts/tests/atspi.py). The device row's buttons are there and
// named; the row's Stream button, pressed through the bus, opens the stream
// popover, which is reached and named too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "PreviewTestSupport.h"
#include "ProgramTestSupport.h"

namespace {

using namespace programtest;

QString atspiTool() { return QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR)).absoluteFilePath("../../scripts/tests/atspi.py"); }

struct ToolRun {
  int status = -1;
  QByteArray out, err;
};

ToolRun atspi(qint64 pid, const QStringList& args, int timeoutSeconds = 60) {
  QProcess p;
  p.start(atspiTool(), QStringList{"--pid", QString::number(pid), "--timeout", QString::number(timeoutSeconds)} + args);
  ToolRun r;
  if (!p.waitForFinished((timeoutSeconds + 30) * 1000)) {
    p.kill();
    p.waitForFinished(5000);
    r.err = "atspi.py did not end";
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// Roles a user acts on: each must say what it is.
bool isControl(const QString& role) {
  static const QStringList roles{"push button", "toggle button", "check box", "radio button", "combo box",
                                 "text", "password text", "slider", "spin button", "page tab", "list",
                                 "table", "tree", "tree table", "scroll bar", "dial", "menu item"};
  return roles.contains(role);
}

// Every node of a tree; each learns where it stands ("where": the roles and
// names above it), for the messages.
void collect(const QJsonObject& node, QList<QJsonObject>* all, const QString& where = {}) {
  QJsonObject n = node;
  const QString here = where + "/" + node.value("role").toString() + ":" + node.value("name").toString();
  n.insert("where", here);
  all->append(n);
  for (const QJsonValue& c : node.value("children").toArray()) collect(c.toObject(), all, here);
}

bool showing(const QJsonObject& n) { return n.value("states").toArray().contains(QJsonValue("showing")); }

// The showing controls of a tree without a name, or whose name starts or
// ends with spaces.
QStringList unnamedControls(const QList<QJsonObject>& nodes) {
  QStringList out;
  for (const QJsonObject& n : nodes) {
    if (!showing(n) || !isControl(n.value("role").toString())) continue;
    const QString name = n.value("name").toString();
    if (name.trimmed().isEmpty() || name != name.trimmed())
      out << n.value("role").toString() + " '" + name + "' (" + n.value("description").toString() + ") at " +
                 n.value("where").toString();
  }
  return out;
}

}  // namespace

TEST(AccessibilityBus, TheDeviceRowsButtonsAndTheStreamPopoverAreReachedAndNamed) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "no display or no session bus";
  ASSERT_TRUE(QFileInfo(atspiTool()).isExecutable()) << qPrintable(atspiTool());
  ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << qPrintable(programPath());

  previewtest::SimRecorder recorder(4);
  QTemporaryDir home;
  ASSERT_TRUE(writeDeviceList(home.path(), "Hall", QString::fromStdString(recorder.sim.portText()), 4, false));
  QProcessEnvironment env = freshHomeEnvironment(home.path());
  // The bridge serves the bus whether or not a screen reader asked for it.
  env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  QProcess app;
  ASSERT_TRUE(startProgram(app, env));

  // The device logged in: its row says so on the bus.
  ToolRun r = atspi(app.processId(), {"find", "label", "Login successed"}, 90);
  ASSERT_EQ(r.status, 0) << r.err.constData() << qPrintable(stopProgram(app));

  r = atspi(app.processId(), {"tree"});
  ASSERT_EQ(r.status, 0) << r.err.constData();
  QList<QJsonObject> nodes;
  collect(QJsonDocument::fromJson(r.out).object(), &nodes);
  ASSERT_GT(nodes.size(), 30);
  QStringList buttons;
  for (const QJsonObject& n : nodes)
    if (showing(n) && n.value("role").toString() == "push button") buttons << n.value("name").toString();
  for (const char* name : {"Delete", "Modify", "Remote configuration", "Stream", "Connect"}) {
    EXPECT_TRUE(buttons.contains(QString::fromLatin1(name))) << name << " in " << qPrintable(buttons.join(", "));
  }
  const QStringList unnamedMain = unnamedControls(nodes);
  EXPECT_TRUE(unnamedMain.isEmpty()) << "main window:\n" << qPrintable(unnamedMain.join("\n"));

  // The row's Stream button, pressed as assistive technology presses it,
  // shows the popover: a window of its own, which a screen reader learns
  // of by its "showing" event.
  r = atspi(app.processId(), {"press", "push button", "Stream", "--follow"});
  ASSERT_EQ(r.status, 0) << r.err.constData();
  nodes.clear();
  collect(QJsonDocument::fromJson(r.out).object(), &nodes);
  QStringList items;
  bool list = false;
  for (const QJsonObject& n : nodes) {
    if (n.value("role").toString() == "list item") items << n.value("name").toString();
    if (n.value("role").toString() == "list" && n.value("name").toString() == "Stream") list = true;
  }
  EXPECT_TRUE(list) << "the popover's list is not named Stream";
  for (const char* item : {"All Channels Fluent", "All Channels Balanced"})
    EXPECT_TRUE(items.contains(QString::fromLatin1(item))) << item << " in " << qPrintable(items.join(", "));
  const QStringList unnamedPopover = unnamedControls(nodes);
  EXPECT_TRUE(unnamedPopover.isEmpty()) << "popover:\n" << qPrintable(unnamedPopover.join("\n"));

  EXPECT_EQ(app.state(), QProcess::Running) << "ended with exit code " << app.exitCode();
  const QString output = stopProgram(app);
  EXPECT_FALSE(output.contains(sanitizerReport())) << qPrintable(output.right(8000));
}
