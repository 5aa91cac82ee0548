// A new user starts the program itself in a fresh home folder: the main
// window comes up and, with no device and auto-add off, "Add Device" opens.
// A user with sixteen live channels quits, and the program ends cleanly.
// The windows are found on the test display by their titles and the
// program's window class, and the screen is saved for a look.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "PreviewTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceFile.h"

namespace {

QString runTool(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Titles of the program's windows ("tessarin" is its window class), each
// with its window id.
QStringList programWindowTitles(const QString& xwininfo, QMap<QString, QString>* ids = nullptr) {
  QStringList titles;
  for (const QString& line : runTool(xwininfo, {"-root", "-tree"}).split('\n')) {
    if (!line.contains("(\"tessarin\" ")) continue;
    const qsizetype open = line.indexOf('"');
    const qsizetype close = line.indexOf("\":", open + 1);
    if (open < 0 || close <= open) continue;
    const QString title = line.mid(open + 1, close - open - 1);
    titles << title;
    if (ids) ids->insert(title, line.trimmed().section(' ', 0, 0));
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

// The program's environment in a fresh home: its own folders, its LAN
// search probing probe on loopback.
QProcessEnvironment programEnvironment(const QString& home, const QString& probe) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  env.insert("TESSARIN_LAN_SEARCH_PROBE", probe);
  env.insert("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0");
#if defined(__SANITIZE_THREAD__)
  env.insert("TSAN_OPTIONS", threadSanitizerOptions(home));
#endif
  return env;
}

}  // namespace

TEST(StartupTest, NewUserSeesTheMainWindowAndAddDevice) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no display";
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xwininfo.isEmpty()) GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
  const QString program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tessarin");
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
  app.setProcessEnvironment(
      programEnvironment(home.path(), QString("127.0.0.1:%1").arg(ntohs(address.sin_port))));
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(program, {});
  ASSERT_TRUE(app.waitForStarted(10000));

  QStringList titles;
  QDeadlineTimer deadline(60000);
  auto bothShown = [&] {
    return titles.filter(QRegularExpression("^Tessarin - ")).size() == 1 && titles.contains("Add Device");
  };
  while (!deadline.hasExpired() && app.state() == QProcess::Running) {
    titles = programWindowTitles(xwininfo);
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
  programWindowTitles(xwininfo, &ids);
  if (ids.contains("Add Device")) {
    runTool("import", {"-window", ids.value("Add Device"), QDir::tempPath() + "/tessarin-startup-add-device.png"});
  }

  // What a first launch leaves in the fresh home.
  EXPECT_TRUE(QFileInfo(home.path() + "/.local/share/Tessarin/TEMPFILES").isDir());
  EXPECT_TRUE(QFileInfo(home.path() + "/Downloads/Tessarin/Record").isDir());
  EXPECT_TRUE(QFileInfo(home.path() + "/.local/share/Tessarin/tessarin.lock").exists());

  // Still running: it did not stop on an error of its own.
  EXPECT_EQ(app.state(), QProcess::Running);
  app.terminate();
  if (!app.waitForFinished(15000)) {
    app.kill();
    app.waitForFinished(5000);
  }
  const QString output = QString::fromLocal8Bit(app.readAll());
  EXPECT_FALSE(output.contains("AddressSanitizer")) << qPrintable(output);
  EXPECT_FALSE(output.contains("runtime error")) << qPrintable(output);
  ::close(probe);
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
  const QString program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tessarin");
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);

  previewtest::SimRecorder recorder(16, clip->live);
  QTemporaryDir home;
  const QString data = home.path() + "/.local/share/Tessarin";
  ASSERT_TRUE(QDir().mkpath(data));
  {
    auto d = QXDevice::create();
    d->setName("Warehouse");
    d->setConnectType(0);
    d->setHost("127.0.0.1");
    d->setPort(QString::fromStdString(recorder.sim.portText()));
    d->setUser("admin");
    d->resetChannelsNumber(16);
    for (const auto& c : d->channels()) c->setUsedInLive(true);
    QFile file(data + "/devicesMessage");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QXDeviceFile::write({d}, {}, {d->identify()}));
  }
  {
    QSettings settings(home.path() + "/.config/Tessarin/Tessarin.ini", QSettings::IniFormat);
    QVariantList always;
    for (int i = 0; i < 168; ++i) always << 0;
    settings.setValue("LocalRecordSettingsDictionaryKey",
                      QVariantMap{{"enableLocalRecord", true}, {"timeTable", always}, {"fileDuration", 10}});
    settings.sync();
  }

  QProcessEnvironment env = programEnvironment(home.path(), "127.0.0.1:9");
  // What Qt's GL plugins and Mesa's driver keep to the end cannot be told
  // from a leak once they are unloaded at exit (LeakSanitizer sees only an
  // unknown module); heap errors, the faults of a quit, are still reported.
  env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");
#if defined(__SANITIZE_THREAD__)
  // The GL driver, whose calls the suppressions ignore, must stay loaded to
  // the end: ThreadSanitizer stops a program that unloads an ignored library.
  env.insert("LD_PRELOAD", "libtsan.so.2:/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
#endif
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(program, {});
  ASSERT_TRUE(app.waitForStarted(10000));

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
  QMap<QString, QString> ids;
  const QStringList titles = programWindowTitles(xwininfo, &ids);
  const QStringList main = titles.filter(QRegularExpression("^Tessarin - "));
  ASSERT_EQ(main.size(), 1) << qPrintable(titles.join(" | "));
  static const QRegularExpression heightLine("Height: (\\d+)");
  const int height = heightLine.match(runTool(xwininfo, {"-id", ids.value(main[0])})).captured(1).toInt();
  ASSERT_GT(height, 100);
  // Other tests' windows may share the display: the main window goes on top first.
  runTool(xdotool, {"windowraise", ids.value(main[0])});
  runTool(xdotool, {"mousemove", "--window", ids.value(main[0]), "35", QString::number(height - 19), "click", "1"});
  // Each cell shows the clip's picture: a spot of its grey bar is light, the
  // closed cell's black is not. The local recordings share the streams.
  const QString shot = QDir::tempPath() + "/tessarin-quit-live.png";
  auto cellsLive = [&] {
    QFile::remove(shot);
    runTool(xdotool, {"windowraise", ids.value(main[0])});
    runTool("import", {"-window", ids.value(main[0]), shot});
    const QImage screen(shot);
    if (screen.isNull()) return false;
    const int cellWidth = 255, cellHeight = 170, top = 108;  // a 4 x 4 grid below the head bar
    for (int i = 0; i < 16; ++i) {
      const QPoint at(5 + (i % 4) * cellWidth + 12, top + (i / 4) * cellHeight + 40);
      if (qGray(screen.pixel(at)) < 100) return false;
    }
    return true;
  };
  QDeadlineTimer live(60000);
  bool shown = false;
  while (!live.hasExpired() && app.state() == QProcess::Running && !(shown = cellsLive())) QTest::qWait(500);
  ASSERT_TRUE(shown) << "the sixteen cells did not go live";
  QElapsedTimer quitting;
  quitting.start();
  runTool(xdotool, {"windowraise", ids.value(main[0])});
  runTool(xdotool, {"windowfocus", "--sync", ids.value(main[0]), "key", "--clearmodifiers", "ctrl+q"});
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
  for (const char* report : {"AddressSanitizer", "runtime error", "ThreadSanitizer", "LeakSanitizer"})
    EXPECT_FALSE(output.contains(report)) << qPrintable(output.right(8000));
  // The devices logged out: no stream is left running on the recorder.
  EXPECT_TRUE(previewtest::waitUntil([&] { return recorder.live->runningStreams() == 0; }, std::chrono::seconds(5)));
  // The recordings of the quit are in the record folder, none left behind.
  EXPECT_TRUE(QDir(temp).entryList({"*.mp4"}, QDir::Files).isEmpty());
  QStringList filed;
  for (const QString& day : QDir(home.path() + "/Downloads/Tessarin/Record").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    filed << QDir(home.path() + "/Downloads/Tessarin/Record/" + day).entryList({"*.mp4"}, QDir::Files);
  EXPECT_GE(filed.size(), 16) << qPrintable(filed.join(", "));
}
