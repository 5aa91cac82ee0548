// The CPU meter's figure: thread times from the kernel's stat lines, summed
// over threads as the time they used since the last reading over the wall
// time between, on a made-up task folder and clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CpuUsage.h"

namespace {

QByteArray statLine(const char* name, long long user, long long system) {
  return QString("4242 (%1) S 1 4242 4242 0 -1 4194560 500 0 0 0 %2 %3 0 0 20 0 3 0 12345 1000 200")
      .arg(name)
      .arg(user)
      .arg(system)
      .toLatin1();
}

class FakeTasks {
 public:
  QString folder() const { return dir_.path(); }
  void set(int tid, long long user, long long system) {
    QDir().mkpath(dir_.filePath(QString::number(tid)));
    QFile f(dir_.filePath(QString("%1/stat").arg(tid)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(statLine("worker", user, system));
  }
  void end(int tid) { QDir(dir_.filePath(QString::number(tid))).removeRecursively(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace

TEST(CpuUsageTest, StatLinesAreReadAfterTheName) {
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine(statLine("worker", 120, 30)), 150);
  // A thread may name itself with spaces and parentheses.
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine(statLine("a) b (c) S 9 9", 7, 8)), 15);
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine("4242 (worker) S 1 2 3"), -1);
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine("no name at all"), -1);
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine(statLine("w", -5, 1)), -1);
  EXPECT_EQ(CpuUsageMeter::ticksOfStatLine(""), -1);
}

TEST(CpuUsageTest, UsageIsTheShareOfOneCoreSinceTheLastReading) {
  FakeTasks tasks;
  double now = 110.0;
  CpuUsageMeter meter(tasks.folder(), [&] { return now; }, 100.0, 100);
  // Two threads over the 10 s since the start: 5 s and 10 s of CPU.
  tasks.set(1, 400, 100);
  tasks.set(2, 900, 100);
  EXPECT_FLOAT_EQ(meter.sample(), 150.0f);

  // 2 s later: 1 s and 2 s more, more than one core.
  now += 2;
  tasks.set(1, 450, 150);
  tasks.set(2, 1000, 200);
  EXPECT_FLOAT_EQ(meter.sample(), 150.0f);

  // Thread 2 ended; thread 3 came and used 0.5 s; thread 1 idled.
  now += 2;
  tasks.end(2);
  tasks.set(3, 50, 0);
  EXPECT_FLOAT_EQ(meter.sample(), 25.0f);

  // No time passed, nothing to divide by.
  EXPECT_FLOAT_EQ(meter.sample(), 0.0f);

  // A thread file that is not a stat line is skipped.
  now += 1;
  QFile bad(tasks.folder() + "/1/stat");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
  bad.write("garbage");
  bad.close();
  EXPECT_FLOAT_EQ(meter.sample(), 0.0f);
}

TEST(CpuUsageTest, UnreadableTaskFolderGivesMinusOne) {
  CpuUsageMeter meter("/nonexistent/task", [] { return 1.0; }, 0.0, 100);
  EXPECT_FLOAT_EQ(meter.sample(), -1.0f);
  // An empty folder: no threads, no use.
  QTemporaryDir empty;
  CpuUsageMeter none(empty.path(), [] { return 1.0; }, 0.0, 100);
  EXPECT_FLOAT_EQ(none.sample(), 0.0f);
}

TEST(CpuUsageTest, ThisProcessIsMeasured) {
  const float first = cpu_usage();
  EXPECT_GE(first, 0.0f);
  EXPECT_GE(cpu_usage(), 0.0f);
}
