// Test entry of the window and video-view tests: a QApplication on a display
// of the process's own, made only when tests run (listing them at build time
// needs no display).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "OpenDisplay.h"
#include "PrivateDisplay.h"

// Under ThreadSanitizer: tests start ffmpeg (a fork) while Qt's and the
// driver's threads run.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0:history_size=7"; }

// The uninstrumented libraries of scripts/tsan.supp (which says why of each
// line) that a run of this binary without that file meets; the GL driver's
// own calls are ignored here too, since main keeps the driver loaded at exit.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "called_from_lib:swrast_dri.so\n"
         "race:libLLVM-15.so.1\n"
         "race:libdbus-1.so.3\n"
         "called_from_lib:libdbus-1.so.3\n"
         "called_from_lib:libQt6DBus.so.6\n"
         "race:libglib-2.0.so.0\n"
         "race:libxcb.so.1\n"
         "race:libxcb-sync.so.1\n"
         "race:libqxcb-glx-integration.so\n"
         "race:libGLX_mesa.so.0\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "race:libQt6XcbQpa.so\n";
}

// Test processes run side by side under one HOME: each gets data and cache
// folders of its own, so no two share a device file, a fetched log or a
// recording. The settings folder stays shared, with the sound server's
// cookie in it. Empty when the folders could not be made.
static std::filesystem::path privateFolders() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessarin-test-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path root(pattern);
  for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
    std::error_code ec;
    std::filesystem::create_directory(root / folder, ec);
    if (!ec) setenv(variable, (root / folder).c_str(), 1);
  }
  return root;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  }
  if (listing || ::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const std::filesystem::path folders = privateFolders();
  // TESSARIN_TEST_SHARED_DISPLAY=1 keeps the inherited display, to watch a test.
  std::unique_ptr<PrivateDisplay> display;
  if (qEnvironmentVariableIsEmpty("TESSARIN_TEST_SHARED_DISPLAY")) {
    display = std::make_unique<PrivateDisplay>();
    if (display->name().empty()) std::fprintf(stderr, "no display of our own (%s): using DISPLAY\n", display->error().c_str());
  }
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!folders.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folders, ec);
  }
  OpenDisplay::keepDriverLoaded();
  return result;
}
