// The week grid as a user meets it in a real window: its layout arithmetic,
// drags that paint a rectangle (clamped at the edges, shrinking when moved
// back), a click that steps one cell, and a disabled grid or one without a
// data source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cstring>
#include <vector>

#include "TimeGridView.h"

namespace {

constexpr int32_t kBlank = -1;

TimeGridTimeTable filled(int32_t value) {
  TimeGridTimeTable t;
  for (auto& day : t.iTimeTable) {
    for (int32_t& cell : day) cell = value;
  }
  return t;
}

QColor colorOf(int64_t value) {
  switch (value) {
    case 0: return QColor(60, 191, 252);
    case 1: return QColor(163, 201, 74);
    case 7: return QColor(200, 30, 30);
    default: return QColor();  // drawn white
  }
}

class FakeSchedule : public TimeGridDataSource, public TimeGridDelegate {
 public:
  TimeGridTimeTable table = filled(kBlank);
  bool enabled = true;
  bool answersPaint = true;
  int64_t paint = 7;
  std::vector<TimeGridTimeTable> reports;

  std::optional<bool> isEnabledForTimeGridView(TimeGridView*) override { return enabled; }
  std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) override { return table; }
  std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t value) override { return colorOf(value); }
  std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) override {
    if (!answersPaint) return std::nullopt;
    return paint;
  }
  std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) override {
    return current == kBlank ? 1 : current == 1 ? 0 : kBlank;
  }
  void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable t) override {
    reports.push_back(t);
    table = t;
  }
};

void sendMove(QWidget* w, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}

class TimeGridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.resize(520, 200);
    grid.setDataSource(&schedule);
    grid.setDelegate(&schedule);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  }

  QPoint centre(int day, int hour) const { return grid.cellRect(day, hour).center(); }
  void drag(QPoint from, const std::vector<QPoint>& through) {
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, from);
    for (QPoint p : through) sendMove(&grid, p);
    QTest::mouseRelease(&grid, Qt::LeftButton, Qt::NoModifier, through.empty() ? from : through.back());
  }
  QColor shownAt(int day, int hour) {
    const QImage image = grid.grab().toImage();
    return image.pixelColor(centre(day, hour));
  }
  static bool onlyRectangle(const TimeGridTimeTable& t, int d0, int d1, int h0, int h1, int32_t inside,
                            int32_t outside = kBlank) {
    for (int d = 0; d < 7; ++d) {
      for (int h = 0; h < 24; ++h) {
        const bool in = d >= d0 && d <= d1 && h >= h0 && h <= h1;
        if (t.iTimeTable[d][h] != (in ? inside : outside)) return false;
      }
    }
    return true;
  }

  FakeSchedule schedule;
  TimeGridView grid;
};

}  // namespace

TEST_F(TimeGridViewTest, LayoutGivesTheRemainderPixelsToTheFirstColumnsAndRows) {
  struct Case {
    int w, h, day, hour;
    QRect rect;
  } cases[] = {
      // 480 - 23 gaps = 457 = 24 x 19 + 1: column 0 is 20 wide; 175 - 6 = 169 = 7 x 24 + 1.
      {520, 200, 0, 0, QRect(40, 25, 20, 25)},
      {520, 200, 0, 1, QRect(61, 25, 19, 25)},
      {520, 200, 1, 0, QRect(40, 51, 20, 24)},
      {520, 200, 6, 23, QRect(501, 176, 19, 24)},
      // 600 - 40 = 560, 537 = 24 x 22 + 9; 300 - 37 = 263, 257 = 7 x 36 + 5.
      {600, 300, 4, 8, QRect(40 + 8 * 24, 37 + 4 * 38, 23, 37)},
      {600, 300, 5, 9, QRect(40 + 9 * 24, 37 + 5 * 38, 22, 36)},
  };
  for (const Case& c : cases) {
    grid.resize(c.w, c.h);
    EXPECT_EQ(grid.cellRect(c.day, c.hour), c.rect) << c.w << "x" << c.h << " " << c.day << "," << c.hour;
    int day = -1, hour = -1;
    ASSERT_TRUE(grid.cellAt(c.rect.center(), false, &day, &hour));
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(hour, c.hour);
  }
  // The gap pixel right of a column belongs to that column; outside is no cell.
  grid.resize(520, 200);
  int day = -1, hour = -1;
  ASSERT_TRUE(grid.cellAt(QPointF(60.5, 30), false, &day, &hour));
  EXPECT_EQ(hour, 0);
  EXPECT_FALSE(grid.cellAt(QPointF(20, 100), false, &day, &hour));
  EXPECT_FALSE(grid.cellAt(QPointF(100, 10), false, &day, &hour));
  // Rows: the first and last pixel rows of a cell are its own, the gap pixel
  // under row 0 (y 50) belongs to row 1, the hour band to no row.
  struct RowCase {
    int y;
    bool inside;
    int day;
  } rows[] = {{24, false, -1}, {25, true, 0}, {49, true, 0}, {50, true, 1}, {51, true, 1}, {199, true, 6}};
  for (const RowCase& r : rows) {
    day = -1;
    EXPECT_EQ(grid.cellAt(QPointF(45, r.y), false, &day, &hour), r.inside) << "y " << r.y;
    if (r.inside) {
      EXPECT_EQ(day, r.day) << "y " << r.y;
    }
  }
}

TEST_F(TimeGridViewTest, DragPaintsTheRectangleFromMondayEightToWednesdaySeventeen) {
  drag(centre(1, 8), {centre(2, 12), centre(3, 17)});
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 1, 3, 8, 17, 7));
  EXPECT_EQ(shownAt(1, 8), colorOf(7));
  EXPECT_EQ(shownAt(3, 17), colorOf(7));
  EXPECT_EQ(shownAt(3, 18), QColor(Qt::white));
  EXPECT_EQ(shownAt(0, 8), QColor(Qt::white));
}

// A page that has just loaded a record asks for a redraw; a press that comes
// before that drawing still paints over the new record, never the old one.
TEST_F(TimeGridViewTest, APressBeforeTheRedrawEditsTheTableJustLoaded) {
  schedule.table = filled(0);
  grid.update();
  drag(centre(1, 8), {centre(2, 12), centre(3, 17)});
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 1, 3, 8, 17, 7, 0));
  EXPECT_EQ(shownAt(6, 0), colorOf(0));
}

TEST_F(TimeGridViewTest, DraggingBackShrinksAndLeavingTheGridClampsToTheCorner) {
  drag(centre(1, 8), {centre(4, 20), centre(1, 10)});
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 1, 1, 8, 10, 7));

  schedule.table = filled(kBlank);
  schedule.reports.clear();
  grid.update();
  drag(centre(5, 20), {QPoint(grid.width() + 50, grid.height() + 50)});
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 5, 6, 20, 23, 7));

  // Above and left of the grid count as row 0 and column 0.
  schedule.table = filled(kBlank);
  schedule.reports.clear();
  grid.update();
  drag(centre(2, 3), {QPoint(5, 2)});
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 0, 2, 0, 3, 7));
}

TEST_F(TimeGridViewTest, ClickStepsTheCellOnceAndAMovedReleaseStepsNothing) {
  QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centre(2, 5));
  ASSERT_EQ(schedule.reports.size(), 1u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[0], 2, 2, 5, 5, 1));
  QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centre(2, 5));
  ASSERT_EQ(schedule.reports.size(), 2u);
  EXPECT_TRUE(onlyRectangle(schedule.reports[1], 2, 2, 5, 5, 0));
  EXPECT_EQ(shownAt(2, 5), colorOf(0));

  // Without a paint value a drag paints nothing; the release is not a click.
  schedule.answersPaint = false;
  drag(centre(4, 4), {centre(4, 4) + QPoint(2, 1)});
  EXPECT_EQ(schedule.reports.size(), 2u);
  // A release that leaves the table as it was is not reported.
  schedule.answersPaint = true;
  schedule.paint = kBlank;
  drag(centre(6, 0), {centre(6, 3)});
  EXPECT_EQ(schedule.reports.size(), 2u);
}

TEST_F(TimeGridViewTest, DisabledGridChangesNothingAndFollowsItsDataSource) {
  schedule.enabled = false;
  QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centre(0, 0));
  drag(centre(1, 1), {centre(3, 3)});
  EXPECT_TRUE(schedule.reports.empty());
  EXPECT_TRUE(onlyRectangle(grid.timeTableCfg(), 0, -1, 0, -1, 0));

  // A table loaded for something else is what the next drawing shows.
  schedule.table.iTimeTable[6][23] = 1;
  grid.update();
  EXPECT_EQ(shownAt(6, 23), colorOf(1));
  EXPECT_EQ(shownAt(1, 1), QColor(Qt::white));
}

TEST_F(TimeGridViewTest, WithoutADataSourceNothingIsDrawn) {
  QWidget plain;
  plain.resize(grid.size());
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  grid.setDataSource(nullptr);
  EXPECT_EQ(grid.grab().toImage(), plain.grab().toImage());
  grid.setDataSource(&schedule);
  EXPECT_NE(grid.grab().toImage(), plain.grab().toImage());
}

TEST_F(TimeGridViewTest, ButtonShowsItsColourAndAGrayFrameWhileOn) {
  TimeGridButton button;
  button.resize(40, 24);
  EXPECT_EQ(button.color(), QColor(Qt::white));
  button.setColor(colorOf(1));
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QImage off = button.grab().toImage();
  EXPECT_EQ(off.pixelColor(20, 12), colorOf(1));
  EXPECT_EQ(off.pixelColor(1, 12), colorOf(1));
  button.setChecked(true);
  QImage on = button.grab().toImage();
  EXPECT_EQ(on.pixelColor(20, 12), colorOf(1));
  EXPECT_EQ(on.pixelColor(1, 12), QColor(Qt::gray));
}
