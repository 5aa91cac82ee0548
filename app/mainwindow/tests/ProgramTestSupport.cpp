/*
 * Runs the built program as a child process of a test and reads back what it shows and prints. A
 * test prepares a home folder, optionally with a saved device list, builds the environment from
 * it, starts the program, looks up its windows through command-line tools, and finally stops it
 * and collects its output. Nothing is kept between calls apart from files in the home folder, so
 * the same folder must be passed to each step that takes one.
 */
#include "ProgramTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include "QXChannel.h"
#include "QXDevice.h"
#include "QXDeviceFile.h"

namespace programtest {

namespace {

#if defined(__SANITIZE_THREAD__)
// The program is built like the tests: under ThreadSanitizer it needs the
// tests' suppressions for the uninstrumented libraries (Qt, X, D-Bus, GL).
extern "C" const char* __tsan_default_suppressions();

// Folds a suppression file already named in TSAN_OPTIONS into the built-in list, then replaces
// that entry with one naming the merged file. Other options stay in place.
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

}  // namespace

QString runTool(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  // Also reached when the tool cannot be started, so a missing tool looks like one that printed
  // nothing. The exit code is not checked.
  if (!p.waitForFinished(10000)) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList programWindowTitles(const QString& xwininfo, qint64 pid, QMap<QString, QString>* ids) {
  QSet<QString> own;
  for (const QString& id : runTool(QStandardPaths::findExecutable("xdotool"), {"search", "--pid", QString::number(pid)})
                               .split('\n', Qt::SkipEmptyParts)) {
    // xdotool prints ids in decimal and xwininfo in hex, so 41943047 becomes 0x2800007 to match.
    own.insert(QStringLiteral("0x%1").arg(id.trimmed().toULongLong(), 0, 16));
  }
  QStringList titles;
  for (const QString& line : runTool(xwininfo, {"-root", "-tree"}).split('\n')) {
    if (!line.contains("(\"tessarin\" ")) continue;
    const QString id = line.trimmed().section(' ', 0, 0);
    if (!own.contains(id)) continue;
    const qsizetype open = line.indexOf('"');
    // Searching for the quote with its colon lets a title contain quotes. A window without a title
    // has no such pair and is skipped.
    const qsizetype close = line.indexOf("\":", open + 1);
    if (open < 0 || close <= open) continue;
    const QString title = line.mid(open + 1, close - open - 1);
    titles << title;
    // Windows sharing a title each appear in the list, but the map keeps only the id of the lowest
    // one.
    if (ids) ids->insert(title, id);
  }
  return titles;
}


QProcessEnvironment freshHomeEnvironment(const QString& home, const QString& probe) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_CACHE_HOME", home + "/.cache");
  QDir(home).mkpath("run");
  QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  env.insert("TESSARIN_LAN_SEARCH_PROBE", probe);
  env.insert("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0");
#if defined(__SANITIZE_THREAD__)
  // Comes after mkpath, which also creates home, because the merged list is written there.
  env.insert("TSAN_OPTIONS", threadSanitizerOptions(home));
#endif
  return env;
}

QString stopProgram(QProcess& app) {
  if (app.state() == QProcess::Running) {
    app.terminate();
    if (!app.waitForFinished(15000)) {
      app.kill();
      app.waitForFinished(5000);
    }
  }
  // Includes standard error, where sanitizers report by default, because startProgram merges the
  // channels. A program that ended by itself still yields its output here.
  return QString::fromLocal8Bit(app.readAll());
}

const QRegularExpression& sanitizerReport() {
  static const QRegularExpression report("ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:");
  return report;
}

QString programPath() { return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tessarin"); }

bool startProgram(QProcess& app, const QProcessEnvironment& env) {
  // Environment and channel mode take effect only at the next start, so both are set first.
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(programPath(), {});
  return app.waitForStarted(10000);
}

bool writeDeviceList(const QString& home, const QString& name, const QString& port, int channels, bool live) {
  const QString data = home + "/.local/share/Tessarin";
  if (!QDir().mkpath(data)) return false;
  auto d = QXDevice::create();
  d->setName(name);
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(port);
  d->setUser("admin");
  // Sets the channel count before the loop below walks the channels.
  d->resetChannelsNumber(channels);
  if (live)
    for (const auto& c : d->channels()) c->setUsedInLive(true);
  QFile file(data + "/devicesMessage");
  return file.open(QIODevice::WriteOnly) && file.write(QXDeviceFile::write({d}, {}, {d->identify()})) > 0;
}

}  // namespace programtest
