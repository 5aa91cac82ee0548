// A new user starts the program itself in a fresh home folder: the main
// window comes up and, with no device and auto-add off, "Add Device" opens.
// A user with sixteen live channels quits, and the program ends cleanly.
// Each program runs on an X display of the test's own, where no other
// test's windows cover it; its windows are found by their titles and the
// program's window class, and the screen is saved for a look.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "PreviewTestSupport.h"
#include "ProgramTestSupport.h"

namespace {

using namespace programtest;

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
  QProcess app;
  ASSERT_TRUE(startProgram(app, freshHomeEnvironment(home.path(), QString("127.0.0.1:%1").arg(ntohs(address.sin_port)))));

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
  QMap<QString, QString> ids;
  programWindowTitles(xwininfo, app.processId(), &ids);
  // Both windows have painted once each shows more than one colour and a
  // grab of it equals the one before.
  const QString mainId = ids.value(titles.filter(QRegularExpression("^Tessarin - ")).value(0));
  const QString part = home.path() + "/grab.png";
  auto grabOf = [&](const QString& id) {
    QFile::remove(part);
    runTool("import", {"-window", id, part});
    return QImage(part);
  };
  auto painted = [](const QImage& image) {
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != image.pixel(0, 0)) return true;
    return false;
  };
  // The focused field's caret blinks and the CPU meter's text changes: a
  // grab may differ from the one before in such a small part, never in more
  // than a hundredth of the window (an unpainted part would be far larger).
  auto steady = [](const QImage& now, const QImage& before) {
    if (now.size() != before.size()) return false;
    qsizetype differing = 0;
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x) differing += now.pixel(x, y) != before.pixel(x, y);
    return differing * 100 <= qsizetype(now.width()) * now.height();
  };
  QImage lastMain, lastDialog;
  bool settled = false;
  QDeadlineTimer paintDeadline(60000);
  while (!settled && !paintDeadline.hasExpired() && app.state() == QProcess::Running) {
    QCoreApplication::processEvents();  // the program's output keeps flowing
    const QImage main = grabOf(mainId), dialog = grabOf(ids.value("Add Device"));
    settled = painted(main) && painted(dialog) && steady(main, lastMain) && steady(dialog, lastDialog);
    lastMain = main;
    lastDialog = dialog;
  }
  EXPECT_TRUE(settled) << "the windows did not finish painting";
  QFile::remove(part);
  const QString shot = QDir::tempPath() + "/tessarin-startup.png";
  QFile::remove(shot);
  runTool("import", {"-window", "root", shot});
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

// A user quits with sixteen cells live and local recording on: the
// program closes its devices and ends at once, cleanly (no sanitizer report,
// status 0), and the recordings running at the quit are filed.
TEST(StartupTest, QuitWithSixteenLiveChannelsAndRecordingIsClean) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  const QString xdotool = QStandardPaths::findExecutable("xdotool");
  if (xwininfo.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "xwininfo or xdotool is not installed";
  const previewtest::BarsClip* clip = previewtest::barsClip();
  if (clip == nullptr) GTEST_SKIP() << "ffmpeg not on PATH";
  ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << qPrintable(programPath());

  previewtest::SimRecorder recorder(16, clip->live);
  QTemporaryDir home;
  const QString data = home.path() + "/.local/share/Tessarin";
  ASSERT_TRUE(writeDeviceList(home.path(), "Warehouse", QString::fromStdString(recorder.sim.portText()), 16, true));
  {
    QSettings settings(home.path() + "/.config/Tessarin/Tessarin.ini", QSettings::IniFormat);
    QVariantList always;
    for (int i = 0; i < 168; ++i) always << 0;
    settings.setValue("LocalRecordSettingsDictionaryKey",
                      QVariantMap{{"enableLocalRecord", true}, {"timeTable", always}, {"fileDuration", 10}});
    settings.sync();
  }

  QProcess app;
  ASSERT_TRUE(startProgram(app, freshHomeEnvironment(home.path())));

  const QString temp = data + "/TEMPFILES";
  auto recording = [&] { return !QDir(temp).entryList({"*.mp4"}, QDir::Files).isEmpty(); };
  QDeadlineTimer deadline(90000);
  while (!deadline.hasExpired() && app.state() == QProcess::Running &&
         (recorder.live->runningStreams() < 16 || !recording()))
    QTest::qWait(200);
  // Sixteen local recordings run; the user starts the sixteen cells ("Start",
  // at the left end of the live view's bottom bar).
  ASSERT_GE(recorder.live->runningStreams(), 16u) << qPrintable(QString::fromLocal8Bit(app.readAll()));
  ASSERT_TRUE(recording());
  // The recordings may start before the main window is mapped.
  QMap<QString, QString> ids;
  QStringList titles, main;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        ids.clear();
        titles = programWindowTitles(xwininfo, app.processId(), &ids);
        main = titles.filter(QRegularExpression("^Tessarin - "));
        return main.size() == 1;
      },
      30000));
  ASSERT_EQ(main.size(), 1) << qPrintable(titles.join(" | "));
  static const QRegularExpression heightLine("Height: (\\d+)");
  const int height = heightLine.match(runTool(xwininfo, {"-id", ids.value(main[0])})).captured(1).toInt();
  ASSERT_GT(height, 100);
  // The main window goes on top of the dialogs first.
  runTool(xdotool, {"windowraise", ids.value(main[0])});
  runTool(xdotool, {"mousemove", "--window", ids.value(main[0]), "35", QString::number(height - 19), "click", "1"});
  // The video views are child windows of their own: the main window keeps
  // its raster X window when the first picture comes.
  auto mainId = [&] {
    QMap<QString, QString> now;
    const QStringList t =
        programWindowTitles(xwininfo, app.processId(), &now).filter(QRegularExpression("^Tessarin - "));
    return t.size() == 1 ? now.value(t[0]) : QString();
  };
  // Each cell shows the clip's picture: a spot of its grey bar is light, the
  // closed cell's black is not. The local recordings share the streams. The
  // window is read from the X server by this process, which is on the same
  // display: a grab tool started each turn could wait out its time limit
  // while the server is busy with sixteen cells' pictures.
  QImage screen;
  auto cellsLive = [&] {
    const QString id = ids.value(main[0]);
    runTool(xdotool, {"windowraise", id});
    bool isNumber = false;
    const WId window = WId(id.toULongLong(&isNumber, 0));
    if (!isNumber || QGuiApplication::primaryScreen() == nullptr) return false;
    screen = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    if (screen.isNull()) return false;
    const int cellWidth = 255, cellHeight = 170, top = 108;  // a 4 x 4 grid below the head bar
    for (int i = 0; i < 16; ++i) {
      const QPoint at(5 + (i % 4) * cellWidth + 12, top + (i / 4) * cellHeight + 40);
      if (qGray(screen.pixel(at)) < 100) return false;
    }
    return true;
  };
  QDeadlineTimer live(120000);
  bool shown = false;
  while (!live.hasExpired() && app.state() == QProcess::Running && !(shown = cellsLive())) QTest::qWait(500);
  if (!screen.isNull()) {
    QDir().mkpath(QDir::tempPath() + "/tessarin-look");
    screen.save(QDir::tempPath() + "/tessarin-look/live-16-screen.png");
  }
  ASSERT_TRUE(shown) << "the sixteen cells did not go live";
  EXPECT_EQ(mainId(), ids.value(main[0]));
  QElapsedTimer quitting;
  quitting.start();
  const QString id = ids.value(main[0]);
  runTool(xdotool, {"windowraise", id});
  runTool(xdotool, {"windowfocus", "--sync", id, "key", "--clearmodifiers", "ctrl+q"});
  const bool ended = app.waitForFinished(5000);
  const qint64 took = quitting.elapsed();
  if (!ended) {
    app.kill();
    app.waitForFinished(5000);
  }
  const QString output = QString::fromLocal8Bit(app.readAll());
  EXPECT_TRUE(ended) << "still running 5 s after the quit";
  EXPECT_LT(took, 5000);
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0) << qPrintable(output.right(4000));
  EXPECT_FALSE(output.contains(sanitizerReport())) << qPrintable(output.right(8000));
  // The devices logged out: no stream is left running on the recorder.
  EXPECT_TRUE(previewtest::waitUntil([&] { return recorder.live->runningStreams() == 0; }, std::chrono::seconds(5)));
  // The recordings of the quit are in the record folder, none left behind.
  EXPECT_TRUE(QDir(temp).entryList({"*.mp4"}, QDir::Files).isEmpty());
  QStringList filed;
  for (const QString& day : QDir(home.path() + "/Downloads/Tessarin/Record").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    filed << QDir(home.path() + "/Downloads/Tessarin/Record/" + day).entryList({"*.mp4"}, QDir::Files);
  EXPECT_GE(filed.size(), 16) << qPrintable(filed.join(", "));
}
