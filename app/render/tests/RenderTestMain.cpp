// Test entry: a QApplication on the test display, made only when tests run
// (listing them at build time needs no display).
#include <gtest/gtest.h>

#include <QApplication>
#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "OpenDisplay.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  }
  if (listing || ::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QSurfaceFormat::setDefaultFormat(OpenDisplay::surfaceFormat());
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Keep the GL driver and the platform plugin mapped at exit, so that the
  // leak check can name what it finds in them.
  for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "libqxcb.so", "libqxcb-glx-integration.so",
                          "libLLVM-15.so.1", "libgallium_dri.so"}) {
    dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return result;
}
