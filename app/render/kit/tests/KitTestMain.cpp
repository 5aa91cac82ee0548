// Test entry: a QApplication on the test display (timers and GL contexts
// need one), made only when tests run, not when they are listed at build
// time, where there is no display.
#include <gtest/gtest.h>

#include <QApplication>

#include "OpenDisplay.h"

// Under ThreadSanitizer: QProcess starts the image tools in a way the
// sanitizer takes for a fork of this process, after which the next GL
// context's driver threads would stop the run.
extern "C" const char* __tsan_default_options() { return "history_size=7:die_after_fork=0"; }

// The uninstrumented libraries of scripts/tsan.supp (which says why of each
// line) that a run of this binary without that file meets; the GL driver's
// own calls are ignored here too, since main keeps the driver loaded at exit.
extern "C" const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n"
         "called_from_lib:swrast_dri.so\n"
         "race:libLLVM-15.so.1\n"
         "race:libglib-2.0.so.0\n"
         "race:libxcb.so.1\n"
         "race:libxcb-sync.so.1\n"
         "race:libqxcb-glx-integration.so\n"
         "race:libGLX_mesa.so.0\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "race:libQt6XcbQpa.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);  // the image view is a widget
  const int result = RUN_ALL_TESTS();
  OpenDisplay::keepDriverLoaded();
  return result;
}
