// The program: the application object, its delegate, and the event loop
// until the last window closes.
#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>

#include "AppDelegate_Mac.h"
#include "ConfigureWindowController.h"
#include "OpenDisplay.h"

#ifndef TESSARIN_VERSION
#define TESSARIN_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  // The display name is the application name; set on its own, Qt would add
  // it to every window title.
  QApplication::setApplicationName("Tessarin");
  QApplication::setApplicationVersion(TESSARIN_VERSION);

  ConfigureWindowHost::installFactory([] { return std::make_unique<ConfigureWindowController>(); });
  AppDelegate_Mac delegate;
  QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
  delegate.applicationWillFinishLaunching();
  QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
  const int result = app.exec();
  OpenDisplay::keepDriverLoaded();
  return result;
}
