// The program: the command line, the one-instance check, the application
// object, its delegate, and the event loop until the last window closes.
#include <QApplication>
#include <QIcon>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>

#include "AppCommandLine.h"
#include "AppDelegate_Mac.h"
#include "ConfigureWindowController.h"
#include "MainWindowLog.h"
#include "OpenDisplay.h"
#include "SingleInstance.h"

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

  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  // The display name is the application name; set on its own, Qt would add
  // it to every window title.
  QApplication::setApplicationName("Tessarin");
  QApplication::setApplicationVersion(TESSARIN_VERSION);
  QApplication::setDesktopFileName("org.tessarin.Tessarin");
  QApplication::setWindowIcon(QIcon::fromTheme("org.tessarin.Tessarin", QIcon(":/desktop/icon.png")));

  // A second start would log in to every device and write the device list
  // beside the first: it hands over to the running one instead.
  SingleInstance instance;
  if (instance.handOverToRunningInstance(commandLine.forwarded)) {
    std::fputs("tessarin: already running; its window was brought to the front\n", stdout);
    return 0;
  }
  QString listenError;
  if (!instance.listen(&listenError)) {
    qCWarning(lcMainWindow) << "cannot listen for later starts:" << listenError;
  }

  ConfigureWindowHost::installFactory([] { return std::make_unique<ConfigureWindowController>(); });
  AppDelegate_Mac delegate;
  QObject::connect(&instance, &SingleInstance::activated, &delegate, [&delegate] { delegate.bringMainWindowToFront(); });
  QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  delegate.applicationWillFinishLaunching();
  QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
  const int result = app.exec();
  OpenDisplay::keepDriverLoaded();
  return result;
}
