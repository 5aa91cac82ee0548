// The program: its command line, then the application (ApplicationMain),
// one instance per user.
#include <cstdio>

#include "AppCommandLine.h"
#include "ApplicationMain.h"

#ifndef TESSARIN_VERSION
#define TESSARIN_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
  // --help and --version need no display: read before the application object.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const AppCommandLine::Outcome commandLine = AppCommandLine::parse(arguments, QStringLiteral(TESSARIN_VERSION));
  if (commandLine.exitCode) {
    std::fputs(commandLine.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(commandLine.standardError.toLocal8Bit().constData(), stderr);
    return *commandLine.exitCode;
  }
  return applicationMain(argc, argv, {}, &commandLine.forwarded);
}
