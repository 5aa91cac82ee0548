// Test entry: a QGuiApplication on the test display (timers and GL contexts
// need one), made only when tests run, not when they are listed.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  }
  std::unique_ptr<QGuiApplication> app;
  if (!listing) app = std::make_unique<QGuiApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
