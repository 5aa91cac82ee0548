// The program's whole run, twice in one process: the application object and
// its delegate come up (main window, "Add Device"), quit as the user does,
// and the exit joins the threads it owns. The leak check at the end of this
// process and the sanitizers judge what is left.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

namespace {

size_t threadsOfThisProcess() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Runs the program until its main window and "Add Device" are up, then
// closes the dialog and the main window. False when they did not come up.
bool runOnce(int* exitCode) {
  bool shown = false;
  int argc = 1;
  char name[] = "tessarin";
  char* argv[] = {name, nullptr};
  *exitCode = applicationMain(argc, argv, [&shown](AppDelegate_Mac& delegate) {
    // Keep the GL driver and the platform plugin mapped after the
    // application object goes: the leak check then sees what they still
    // point at, and names what they leak.
    for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "libqxcb.so", "libqxcb-glx-integration.so",
                            "libLLVM-15.so.1", "libgallium_dri.so"}) {
      dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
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
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  setenv("TESSARIN_LAN_SEARCH_PROBE", ("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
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
  // process-wide ones start once and stay to the end).
  EXPECT_EQ(threadsAfter[1], threadsAfter[0]);
  ::close(probe);
}

}  // namespace
