/*
 * Checks the logger's line layout, its length limit and its behaviour under many threads. The
 * first two tests catch lines in a sink; the last one points standard output at a temporary file
 * and reads it back.
 */
#include "log/QxLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(QxLog, WritesModuleAndFunctionColumns) {
  std::vector<std::string> lines;
  qx::setLogSink([&](const std::string& l) { lines.push_back(l); });
  qx::log("Net", "netConnect", "Func(%s) Line(%d) failed", "netConnect", 42);
  // The sink refers to a local variable, so it must be removed before the test returns.
  qx::setLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  // The function column is padded on the left: netConnect gets 20 spaces and worker, further down,
  // 24, which makes 30 characters either way.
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

// Without a sink, lines of many threads at once reach standard output
// whole, one after another, with no lock between the threads.
TEST(QxLog, LinesOfManyThreadsReachStandardOutputWhole) {
  char path[] = "/tmp/qxlog-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  ::unlink(path);
  // Text already buffered must go to the real output before descriptor 1 is switched to the file.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_EQ(::dup2(file, STDOUT_FILENO), STDOUT_FILENO);
  constexpr int kThreads = 8, kLines = 300;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        // Each thread has its own letter and length, from 100 times a for thread 0 to 450 times h
        // for thread 7, so mixed or cut lines show up.
        const std::string pad(100 + t * 50, char('a' + t));
        for (int i = 0; i < kLines; ++i) qx::log("Net", "worker", "%d %d %s", t, i, pad.c_str());
      });
    for (auto& th : threads) th.join();
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  std::string text;
  char buf[65536];
  ::lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(file);
  std::istringstream lines(text);
  std::string line;
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    const std::string head = "<                 Net>\t[                        worker]\t";
    ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
    std::istringstream fields(line.substr(head.size()));
    int t = -1, i = -1;
    std::string pad;
    fields >> t >> i >> pad;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // Lines of different threads may alternate freely, but each thread's own numbers must rise by
    // one from 0.
    EXPECT_EQ(i, next[size_t(t)]++) << "thread " << t << "'s lines in order";
    EXPECT_EQ(pad, std::string(100 + t * 50, char('a' + t)));
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}
