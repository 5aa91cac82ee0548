// The program's whole run, twice in one process: the application object and
// its delegate come up (main window, "Add Device"), quit as the user does,
// and the exit joins the threads it owns. The leak check at the end of this
// process and the sanitizers judge what is left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "AppDelegate_Mac.h"
#include "ApplicationMain.h"
#include "DispatchQueue.h"
#include "MainWindowController.h"
#include "SimTestDevice.h"
#include "oscl/ParkedThreads.h"

namespace {

// Threads alive now, leaving out the SDK's parked control threads: the park
// keeps as many as were once stopped together, which a second run may
// raise by one or two without leaking any.
size_t threadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n - oscl::ParkedThreads::shared().threadCount();
}

// Runs the program until its main window and "Add Device" are up, then
// closes the dialog and the main window. False when they did not come up.
bool runOnce(int* exitCode) {
  bool shown = false;
  int argc = 1;
  char name[] = "tessarin";
  char* argv[] = {name, nullptr};
  *exitCode = applicationMain(argc, argv, [&shown](AppDelegate_Mac& delegate) {
    auto* check = new QTimer(&delegate);
    const QDeadlineTimer deadline(60000);
    QObject::connect(check, &QTimer::timeout, &delegate, [&shown, &delegate, check, deadline] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      MainWindowController* main = delegate.mainWindowController();
      if (dialog && dialog->windowTitle() == "Add Device" && main->isVisible()) {
        shown = true;
        check->stop();
        dialog->reject();
        // The last window closing quits, as the menu's quit does.
        QTimer::singleShot(0, main, [main] { main->close(); });
      } else if (deadline.hasExpired()) {
        check->stop();
        QCoreApplication::exit(1);
      }
    });
    check->start(10);
  });
  return shown;
}

TEST(ApplicationMain, StartsAndQuitsTwiceInOneProcessAndJoinsWhatItStarted) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QString path = home.path() + "/" + folder;
    ASSERT_TRUE(QDir().mkpath(path));
    setenv(folder, QFile::encodeName(path).constData(), 1);
  }
  // The connection timer's LAN search probes a socket of this test only.
  uint16_t probePort = 0;
  const int probe = testsupport::loopbackUdpSocket(&probePort);
  ASSERT_GE(probe, 0);
  setenv("TESSARIN_LAN_SEARCH_PROBE", ("127.0.0.1:" + std::to_string(probePort)).c_str(), 1);
  setenv("TESSARIN_LAN_SEARCH_BIND", "127.0.0.1:0", 1);

  std::vector<size_t> threadsAfter;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int exitCode = -1;
    EXPECT_TRUE(runOnce(&exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(DispatchPool::global().threadCount(), 0u);
    threadsAfter.push_back(threadsOfThisProcess());
  }
  // The second run leaves no more threads behind than the first (the SDK's
  // process-wide ones start once and stay to the end). Fewer is no leak: a
  // library's helper thread left over from the first run may end meanwhile.
  EXPECT_LE(threadsAfter[1], threadsAfter[0]);
  ::close(probe);
}

}  // namespace
