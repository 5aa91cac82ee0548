/*
 * Sorts the program's arguments into an Outcome: text and an exit code when the run ends at once,
 * or the arguments to hand on when it goes ahead. parse describes the program's own options and
 * those Qt takes to one parser, then tests the result in a fixed order: error, help, version,
 * stray argument. It prints nothing and does not exit; the caller acts on the Outcome.
 */
#include "AppCommandLine.h"

#include <QCommandLineParser>

namespace AppCommandLine {

namespace {

// Options the application object takes itself; known here so that they are
// not refused, and hidden from the help, which is about the program.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                       "qwindowicon", "qwindowtitle", "display", "style", "stylesheet",
                                       "session", "qmljsdebugger"};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

Outcome parse(const QStringList& arguments, const QString& version) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Watches and manages the cameras and recorders in your device list: live view, playback, downloads, local "
      "recording, PTZ and device settings.");
  // Reads -platform as one long option; the default mode would take it as the run of short options
  // -p, -l, -a and so on.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  const QCommandLineOption showVersion({"v", "version"}, "Shows the version and exits.");
  parser.addOption(help);
  parser.addOption(showVersion);
  for (const char* name : kQtValueOptions) {
    // The value name makes the option consume the next argument, so in "-platform offscreen" the
    // second word does not count as a stray positional argument.
    QCommandLineOption o(QString::fromLatin1(name), QString(), "value");
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption o(QString::fromLatin1(name));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }

  // Without an application object Qt cannot name the program in the usage.
  const QString usage = parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("tessarin"));
  Outcome out;
  const QString program = arguments.isEmpty() ? QStringLiteral("tessarin") : arguments.first();
  // parse hands errors back where process would end the program. The first entry is taken as the
  // program's name, so an empty list is given one.
  if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
    out.exitCode = 2;
    out.standardError = QStringLiteral("tessarin: %1\n\n%2").arg(parser.errorText(), usage);
    return out;
  }
  if (parser.isSet(help)) {
    out.exitCode = 0;
    out.standardOutput = usage;
    return out;
  }
  if (parser.isSet(showVersion)) {
    out.exitCode = 0;
    out.standardOutput = QStringLiteral("Tessarin %1\n").arg(version);
    return out;
  }
  if (!parser.positionalArguments().isEmpty()) {
    out.exitCode = 2;
    out.standardError = QStringLiteral("tessarin: unexpected argument '%1'\n\n%2")
                            .arg(parser.positionalArguments().first(), usage);
    return out;
  }
  out.forwarded = arguments.mid(1);
  return out;
}

}  // namespace AppCommandLine
