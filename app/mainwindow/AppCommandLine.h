// The program's command line, read before any window or display exists, so
// that --help and --version work without a desktop session.
//
// Thread use: the main thread, before the application object is made.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace AppCommandLine {

struct Outcome {
  // Set when the program ends here: 0 after --help or --version, 2 after an
  // option it does not know.
  std::optional<int> exitCode;
  QString standardOutput;
  QString standardError;
  // What a running instance is handed when this one starts second.
  QStringList forwarded;
};

// arguments with the program's name first, as argv gives them. Qt's own
// display options (-platform, -display, ...) pass through to the
// application object.
Outcome parse(const QStringList& arguments, const QString& version);

}  // namespace AppCommandLine
