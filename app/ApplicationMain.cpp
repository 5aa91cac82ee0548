#include "ApplicationMain.h"

#include <QApplication>
#include <QIcon>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "AppDelegate_Mac.h"
#include "ConfigureWindowController.h"
#include "MainWindowLog.h"
#include "OpenDisplay.h"
#include "QXModelStartup.h"
#include "SingleInstance.h"

#ifndef TESSARIN_VERSION
#define TESSARIN_VERSION "0.1.0"
#endif

int applicationMain(int& argc, char** argv, const std::function<void(AppDelegate_Mac&)>& launched,
                    const QStringList* oneInstance) {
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
  std::unique_ptr<SingleInstance> instance;
  if (oneInstance) {
    instance = std::make_unique<SingleInstance>();
    if (instance->handOverToRunningInstance(*oneInstance)) {
      std::fputs("tessarin: already running; its window was brought to the front\n", stdout);
      return 0;
    }
    QString listenError;
    if (!instance->listen(&listenError)) qCWarning(lcMainWindow) << "cannot listen for later starts:" << listenError;
  }

  ConfigureWindowHost::installFactory([] { return std::make_unique<ConfigureWindowController>(); });
  int result = 0;
  {
    AppDelegate_Mac delegate;
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    if (instance) {
      QObject::connect(instance.get(), &SingleInstance::activated, &delegate,
                       [&delegate] { delegate.bringMainWindowToFront(); });
    }
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, [&delegate, &launched] {
      delegate.applicationDidFinishLaunching();
      if (launched) QTimer::singleShot(0, &delegate, [&delegate, &launched] { launched(delegate); });
    });
    result = app.exec();
    // The exit, in this order: (1) at aboutToQuit the delegate stopped the
    // record schedule, which filed every recording, waited out the storage
    // monitor's last check and closed the devices
    // (qxModelCloseDevices); (2) here the delegate goes,
    // and with it every window, its timers and its observers; (3) the
    // model's process-wide threads are joined (qxModelStop: connection
    // timer, shared pool, transfer watch, device closes, orphaned queue
    // threads); (4) the application object goes last, when this function
    // returns.
  }
  qxModelStop();
  ConfigureWindowHost::installFactory({});
  instance.reset();
  OpenDisplay::keepDriverLoaded();
  return result;
}
