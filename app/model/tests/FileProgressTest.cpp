// The transfer progress object: percent from sizes, the edges of the total,
// starts and stops, what observers hear, and a stop being final.
#include <gtest/gtest.h>

#include <vector>

#include "QXFileProgress.h"

namespace {

struct Heard {
  explicit Heard(QXFileProgress& p) {
    QObject::connect(&p, &QXFileProgress::progressChanged, [this](float v) { values.push_back(v); });
    QObject::connect(&p, &QXFileProgress::statusChanged, [this](int s) { statuses.push_back(s); });
  }
  std::vector<float> values;
  std::vector<int> statuses;
};

TEST(FileProgress, UploadPercentFollowsTheSizes) {
  QXFileProgress p;
  EXPECT_EQ(p.status(), QXFileProgress::StatusIdle);
  EXPECT_EQ(p.progress(), 0.0f);
  ASSERT_TRUE(p.startProgressWithSourceFile("/tmp/fw.bin", 1000));
  EXPECT_EQ(p.type(), QXFileProgress::TypeUpload);
  EXPECT_EQ(p.sourceFileName(), "/tmp/fw.bin");
  Heard heard(p);
  const struct {
    int64_t size;
    float progress;
  } steps[] = {{250, 25.0f}, {1001, 25.0f}, {999, 99.9f}, {1000, 100.0f}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.size);
    p.setCurrentSize(s.size);
    EXPECT_EQ(p.currentSize(), s.size);
    EXPECT_FLOAT_EQ(p.progress(), s.progress);
  }
  EXPECT_EQ(heard.values.size(), 3u);  // the size above the total moved nothing
  // Already at 100: the stop finishes without another percent, but the end
  // itself is heard.
  EXPECT_TRUE(heard.statuses.empty());
  EXPECT_TRUE(p.stopProgress(true));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFinished);
  EXPECT_EQ(heard.values.size(), 3u);
  EXPECT_EQ(heard.statuses, std::vector<int>{QXFileProgress::StatusFinished});
  // A start and a stop short of 100 % are heard too, after their percent.
  ASSERT_TRUE(p.startProgressWithSourceFile("/tmp/fw.bin", 1000));
  p.setCurrentSize(500);
  EXPECT_TRUE(p.stopProgress(true));
  EXPECT_EQ(heard.values, (std::vector<float>{25.0f, 99.9f, 100.0f, 0.0f, 50.0f, 100.0f}));
  EXPECT_EQ(heard.statuses, (std::vector<int>{QXFileProgress::StatusFinished, QXFileProgress::StatusRunning,
                                              QXFileProgress::StatusFinished}));
}

TEST(FileProgress, DownloadOfUnknownSizeStaysAtZero) {
  QXFileProgress p;
  ASSERT_TRUE(p.startProgressWithDstFile("/tmp/config.tgz"));
  EXPECT_EQ(p.type(), QXFileProgress::TypeDownload);
  p.setCurrentSize(500);
  EXPECT_EQ(p.currentSize(), 500);
  EXPECT_EQ(p.progress(), 0.0f);
  p.setDstFileSize(1000);
  p.setCurrentSize(500);
  EXPECT_FLOAT_EQ(p.progress(), 50.0f);
}

TEST(FileProgress, StartsAndStopsAreRefusedOutOfTurn) {
  QXFileProgress p;
  EXPECT_FALSE(p.stopProgress(true));  // never started
  ASSERT_TRUE(p.startProgressWithSourceFile("a", 10));
  EXPECT_FALSE(p.startProgressWithSourceFile("b", 20));
  EXPECT_FALSE(p.startProgressWithDstFile("c"));
  EXPECT_EQ(p.sourceFileName(), "a");
  EXPECT_EQ(p.sourceFileSize(), 10);
  Heard heard(p);
  EXPECT_TRUE(p.stopProgress(false));
  EXPECT_EQ(p.status(), QXFileProgress::StatusFailed);
  EXPECT_EQ(p.progress(), -1.0f);
  EXPECT_EQ(heard.values, std::vector<float>{-1.0f});
  EXPECT_EQ(heard.statuses, std::vector<int>{QXFileProgress::StatusFailed});
  EXPECT_FALSE(p.stopProgress(false));
  EXPECT_FALSE(p.stopProgress(true));
  // A size that comes after the stop changes nothing at all.
  p.setCurrentSize(5);
  p.setDstFileSize(99);
  EXPECT_EQ(p.currentSize(), 0);
  EXPECT_EQ(p.progress(), -1.0f);
  EXPECT_EQ(heard.values.size(), 1u);
  // A new start begins at 0; the old size stays until the first update.
  ASSERT_TRUE(p.startProgressWithSourceFile("b", 20));
  EXPECT_EQ(p.progress(), 0.0f);
  EXPECT_EQ(p.status(), QXFileProgress::StatusRunning);
}

TEST(FileProgress, CarriesTheDevicesOwnResultApartFromTheBytes) {
  QXFileProgress p;
  ASSERT_TRUE(p.startProgressWithSourceFile("fw", 4));
  p.setCurrentSize(4);
  ASSERT_TRUE(p.stopProgress(true));
  EXPECT_FALSE(p.deviceResult().has_value());  // all bytes sent, the device has not answered
  int heard = -100;
  QObject::connect(&p, &QXFileProgress::deviceResultChanged, [&](int r) { heard = r; });
  p.setDeviceResult(19);
  EXPECT_EQ(heard, 19);
  ASSERT_TRUE(p.deviceResult().has_value());
  EXPECT_EQ(*p.deviceResult(), 19);
  EXPECT_EQ(p.status(), QXFileProgress::StatusFinished);
  ASSERT_TRUE(p.startProgressWithSourceFile("fw", 4));
  EXPECT_FALSE(p.deviceResult().has_value());
}

}  // namespace
