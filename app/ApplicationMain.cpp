#include "ApplicationMain.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#endif

#include "AppDelegate_Mac.h"
#include "ConfigureWindowController.h"
#include "OpenDisplay.h"
#include "QXModelStartup.h"

#ifndef TESSARIN_VERSION
#define TESSARIN_VERSION "0.1.0"
#endif

int applicationMain(int& argc, char** argv, const std::function<void(AppDelegate_Mac&)>& launched) {
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  // The display name is the application name; set on its own, Qt would add
  // it to every window title.
  QApplication::setApplicationName("Tessarin");
  QApplication::setApplicationVersion(TESSARIN_VERSION);

  ConfigureWindowHost::installFactory([] { return std::make_unique<ConfigureWindowController>(); });
  int result = 0;
  {
    AppDelegate_Mac delegate;
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, [&delegate, &launched] {
      delegate.applicationDidFinishLaunching();
      if (launched) QTimer::singleShot(0, &delegate, [&delegate, &launched] { launched(delegate); });
    });
    result = app.exec();
    // The exit, in this order: (1) at aboutToQuit the delegate stopped the
    // record schedule and filed every recording; (2) here the delegate goes,
    // and with it every window, its timers and its observers; (3) the
    // model's process-wide threads are joined (qxModelStop: connection
    // timer, shared pool, transfer watch, device closes, orphaned queue
    // threads); (4) the application object goes last, when this function
    // returns.
  }
  qxModelStop();
  ConfigureWindowHost::installFactory({});
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The application object unloads the platform plugin and the GL driver:
  // what their globals still point at would read as leaked, and
  // ThreadSanitizer stops when a library its suppressions name goes. Kept
  // mapped, the leak check sees those pointers and names what they leak.
  for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "libqxcb.so", "libqxcb-glx-integration.so",
                          "libLLVM-15.so.1", "libgallium_dri.so"}) {
    dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
#endif
  return result;
}
