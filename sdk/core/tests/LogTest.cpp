#include "log/QxLog.h"

#include <gtest/gtest.h>

#include <vector>

TEST(QxLog, WritesModuleAndFunctionColumns) {
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  qx::log("Net", "netConnect", "Func(%s) Line(%d) failed", "netConnect", 42);
  qx::setLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "<                 Net>\t[                    netConnect]\tFunc(netConnect) Line(42) failed");
}

TEST(QxLog, LongMessageIsCutNotOverrun) {
  std::string got;
  qx::setLogSink([&](const std::string& l) { got = l; });
  std::string big(5000, 'x');
  qx::log("Net", "f", "%s", big.c_str());
  qx::setLogSink({});
  EXPECT_LT(got.size(), 1200u);
  EXPECT_GT(got.size(), 1000u);
}
