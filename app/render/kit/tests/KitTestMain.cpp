// Test entry: a QGuiApplication on the test display (timers and GL contexts
// need one), made only when tests run, not when they are listed at build
// time, where there is no display.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QGuiApplication> app;
  if (!::testing::GTEST_FLAG(list_tests)) app = std::make_unique<QGuiApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
