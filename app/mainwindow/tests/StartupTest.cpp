// A new user starts the program itself in a fresh home folder: the main
// window comes up and, with no device and auto-add off, "Add Device" opens.
// The windows are found on the test display by their titles and the
// program's window class, and the screen is saved for a look.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString runTool(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Titles of the windows of one running program ("tessarin" is its window
// class; other tests' programs may share the display), each with its window
// id, from the top of the stack down.
QStringList programWindowTitles(const QString& xwininfo, qint64 pid, QMap<QString, QString>* ids = nullptr) {
  QSet<QString> own;
  for (const QString& id : runTool(QStandardPaths::findExecutable("xdotool"), {"search", "--pid", QString::number(pid)})
                               .split('\n', Qt::SkipEmptyParts)) {
    own.insert(QStringLiteral("0x%1").arg(id.trimmed().toULongLong(), 0, 16));
  }
  QStringList titles;
  for (const QString& line : runTool(xwininfo, {"-root", "-tree"}).split('\n')) {
    if (!line.contains("(\"tessarin\" ")) continue;
    const QString id = line.trimmed().section(' ', 0, 0);
    if (!own.contains(id)) continue;
    const qsizetype open = line.indexOf('"');
    const qsizetype close = line.indexOf("\":", open + 1);
    if (open < 0 || close <= open) continue;
    const QString title = line.mid(open + 1, close - open - 1);
    titles << title;
    if (ids) ids->insert(title, id);
  }
  return titles;
}

#if defined(__SANITIZE_THREAD__)
// The program is built like the tests: under ThreadSanitizer it needs the
// tests' suppressions for the uninstrumented libraries (Qt, X, D-Bus, GL).
extern "C" const char* __tsan_default_suppressions();

QString threadSanitizerOptions(const QString& folder) {
  QByteArray list = __tsan_default_suppressions();
  QString options = qEnvironmentVariable("TSAN_OPTIONS");
  static const QRegularExpression given("suppressions=([^:]*)");
  const QRegularExpressionMatch m = given.match(options);
  if (m.hasMatch()) {
    QFile file(m.captured(1));
    if (file.open(QIODevice::ReadOnly)) list += "\n" + file.readAll();
    options.remove(m.capturedStart(0), m.capturedLength(0));
  }
  QFile all(folder + "/tsan.supp");
  if (all.open(QIODevice::WriteOnly)) all.write(list);
  return options + ":suppressions=" + all.fileName();
}
#endif


// The program's environment in a fresh home, with a runtime folder of its
// own so that the one-instance check sees no other test's program.
QProcessEnvironment freshHomeEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  QDir(home).mkpath("run");
  QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  // No LAN search leaves loopback.
  env.insert("TESSARIN_LAN_SEARCH_PROBE", "127.0.0.1:9");
  env.insert("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0");
#if defined(__SANITIZE_THREAD__)
  env.insert("TSAN_OPTIONS", threadSanitizerOptions(home));
#endif
  return env;
}

// Ends the program and returns what it printed.
QString stopProgram(QProcess& app) {
  if (app.state() == QProcess::Running) {
    app.terminate();
    if (!app.waitForFinished(15000)) {
      app.kill();
      app.waitForFinished(5000);
    }
  }
  return QString::fromLocal8Bit(app.readAll());
}

// What a sanitizer prints when it reports.
const QRegularExpression& sanitizerReport() {
  static const QRegularExpression report("ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:");
  return report;
}

QString programPath() { return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tessarin"); }

// Starts the program with its output gathered; false when it did not start.
bool startProgram(QProcess& app, const QProcessEnvironment& env) {
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(programPath(), {});
  return app.waitForStarted(10000);
}

}  // namespace

TEST(StartupTest, NewUserSeesTheMainWindowAndAddDevice) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty()) GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
  const QString program = programPath();
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);

  // The program's LAN search probes a socket of ours on loopback.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int probes = 0;
  auto countProbes = [&] {
    char buffer[2048];
    while (::recv(probe, buffer, sizeof buffer, 0) > 0) ++probes;
  };

  QTemporaryDir home;
  QProcessEnvironment env = freshHomeEnvironment(home.path());
  env.insert("TESSARIN_LAN_SEARCH_PROBE", QString("127.0.0.1:%1").arg(ntohs(address.sin_port)));
  env.insert("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0");
  QProcess app;
  ASSERT_TRUE(startProgram(app, env));

  QStringList titles;
  QDeadlineTimer deadline(60000);
  auto bothShown = [&] {
    return titles.filter(QRegularExpression("^Tessarin - ")).size() == 1 && titles.contains("Add Device");
  };
  while (!deadline.hasExpired() && app.state() == QProcess::Running) {
    titles = programWindowTitles(xwininfo, app.processId());
    countProbes();
    if (bothShown() && probes > 0) break;
    QTest::qWait(200);
  }
  EXPECT_TRUE(bothShown()) << qPrintable(titles.join(" | "));
  // The connection timer fired at launch: its first search went where it was told.
  EXPECT_GT(probes, 0);
  QTest::qWait(500);  // let both finish painting
  const QString shot = QDir::tempPath() + "/tessarin-startup.png";
  QFile::remove(shot);
  runTool("import", {"-window", "root", shot});
  QMap<QString, QString> ids;
  programWindowTitles(xwininfo, app.processId(), &ids);
  if (ids.contains("Add Device")) {
    runTool("import", {"-window", ids.value("Add Device"), QDir::tempPath() + "/tessarin-startup-add-device.png"});
  }

  // What a first launch leaves in the fresh home.
  EXPECT_TRUE(QFileInfo(home.path() + "/.local/share/Tessarin/TEMPFILES").isDir());
  EXPECT_TRUE(QFileInfo(home.path() + "/Downloads/Tessarin/Record").isDir());
  EXPECT_TRUE(QFileInfo(home.path() + "/.local/share/Tessarin/tessarin.lock").exists());

  // Still running: it did not stop on an error of its own (a sanitizer
  // report among them: the suite's sanitizers halt on the first).
  EXPECT_EQ(app.state(), QProcess::Running) << "ended with exit code " << app.exitCode();
  const QString output = stopProgram(app);
  EXPECT_FALSE(output.contains(sanitizerReport())) << qPrintable(output);
  ::close(probe);
}

// A second start, as from the launcher while the program runs: it hands over
// and ends with 0, the first instance's main window comes to the front, and
// there is still one main window.
TEST(StartupTest, SecondStartRaisesTheFirstAndEnds) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty()) GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
  const QString program = programPath();
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
  QTemporaryDir home;
  const QProcessEnvironment env = freshHomeEnvironment(home.path());

  QProcess first;
  ASSERT_TRUE(startProgram(first, env));
  // With no device, "Add Device" opens above the main window.
  QStringList titles;
  QDeadlineTimer deadline(60000);
  auto mainWindows = [&] { return titles.filter(QRegularExpression("^Tessarin - ")); };
  while (!deadline.hasExpired() && first.state() == QProcess::Running) {
    titles = programWindowTitles(xwininfo, first.processId());
    if (mainWindows().size() == 1 && titles.contains("Add Device")) break;
    QTest::qWait(100);
  }
  ASSERT_EQ(mainWindows().size(), 1) << qPrintable(titles.join(" | "));
  ASSERT_TRUE(titles.contains("Add Device")) << qPrintable(titles.join(" | "));
  const QString mainTitle = mainWindows().first();
  // xwininfo lists the children of the root from the top of the stack down.
  auto mainIsAboveDialog = [&] {
    titles = programWindowTitles(xwininfo, first.processId());
    const qsizetype m = titles.indexOf(mainTitle), d = titles.indexOf("Add Device");
    return m >= 0 && d >= 0 && m < d;
  };
  ASSERT_FALSE(mainIsAboveDialog()) << qPrintable(titles.join(" | "));

  QProcess second;
  ASSERT_TRUE(startProgram(second, env));
  ASSERT_TRUE(second.waitForFinished(60000));
  const QString secondOutput = QString::fromLocal8Bit(second.readAll());
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << qPrintable(secondOutput);
  EXPECT_TRUE(secondOutput.contains("already running")) << qPrintable(secondOutput);

  EXPECT_TRUE(QTest::qWaitFor(mainIsAboveDialog, 10000)) << qPrintable(titles.join(" | "));
  EXPECT_EQ(mainWindows().size(), 1) << qPrintable(titles.join(" | "));
  EXPECT_EQ(first.state(), QProcess::Running) << "ended with exit code " << first.exitCode();
  const QString output = stopProgram(first);
  EXPECT_FALSE(output.contains(sanitizerReport())) << qPrintable(output);
  EXPECT_FALSE(secondOutput.contains(sanitizerReport())) << qPrintable(secondOutput);
}
