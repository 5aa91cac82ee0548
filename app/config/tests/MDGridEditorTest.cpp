// The motion area editor's rules: the cell under a point, block drags that
// fill or clear from the committed grid, clicks that flip, and sizes that
// are not edited.

#include <gtest/gtest.h>

#include "MDGridEditor.h"

using namespace mdgrid;

namespace {

// A 4 x 4 grid in a 400 x 400 view: cells of 100 points; row 0 at the top.
constexpr double kSide = 400;

// Returns an enabled editor with an empty grid; the size can be varied so that a test can start
// from a larger grid.
MDGridEditor editor(int w = 4, int h = 4) {
  MDScopeRecord g{};
  g.iWidth = w;
  g.iHeight = h;
  MDGridEditor e;
  e.setMdScope(g);
  e.setEnable(true);
  return e;
}

// The centre of a cell in view coordinates (bottom-left origin).
ViewPoint centre(int row, int column) { return {column * 100.0 + 50, kSide - (row * 100.0 + 50)}; }

// Counts over the whole record array, not just the iWidth by iHeight part, so a stray write
// outside the shown grid also changes the result.
int onCells(const MDScopeRecord& g) {
  int n = 0;
  for (const auto& row : g.bMotionScope)
    for (uint8_t c : row) n += c != 0;
  return n;
}

}  // namespace

TEST(MDGridCells, RowsFromTheTopColumnsFromTheLeft) {
  struct Case {
    double y;
    // The y axis runs upwards while rows count downwards, so the row is (400 - y) / 100 rounded
    // down: 301 is row 0 and 300 already row 1. At y = 0 this gives 4, past the last row, hence no
    // cell.
    std::optional<int> row;
  } rows[] = {{399, 0}, {301, 0}, {300, 1}, {150, 2}, {0.5, 3}, {0, std::nullopt}, {-3, std::nullopt}};
  for (const Case& c : rows) EXPECT_EQ(rowAt(c.y, kSide, 4), c.row) << c.y;
  struct ColumnCase {
    double x;
    // A boundary belongs to the column on its right: 100 is column 1, and 400 would be column 4,
    // which does not exist.
    std::optional<int> column;
  } columns[] = {{0, 0}, {99.9, 0}, {100, 1}, {399, 3}, {400, std::nullopt}, {500, std::nullopt}};
  for (const ColumnCase& c : columns) EXPECT_EQ(columnAt(c.x, kSide, 4), c.column) << c.x;
}

TEST(MDGridEditor, AClickFlipsOneCellAndTheReleaseCommits) {
  MDGridEditor e = editor();
  // With no drag in between, the press and release flip the cell: the first click sets it and the
  // second clears it.
  e.mouseDown(centre(1, 2), kSide, kSide);
  EXPECT_TRUE(e.mouseUp(centre(1, 2)));
  EXPECT_EQ(e.mdScope().bMotionScope[1][2], 1);
  EXPECT_EQ(onCells(e.mdScope()), 1);
  e.mouseDown(centre(1, 2), kSide, kSide);
  e.mouseUp(centre(1, 2));
  EXPECT_EQ(onCells(e.mdScope()), 0);
}

TEST(MDGridEditor, ADragFillsAnEmptyBlockAndClearsOneWithAnyCellOn) {
  MDGridEditor e = editor();
  e.mouseDown(centre(0, 0), kSide, kSide);
  e.mouseDragged(centre(2, 1), kSide, kSide);
  // The block spans the pressed and the current cell inclusively: rows 0 to 2 by columns 0 to 1
  // make 6 cells. They appear only in the display copy until the release.
  EXPECT_EQ(onCells(e.mdScopeDisplay()), 6);
  EXPECT_EQ(onCells(e.mdScope()), 0) << "committed only on release";
  // Back towards the press: the block shrinks, each drag starts again.
  e.mouseDragged(centre(1, 0), kSide, kSide);
  // Each drag is worked out from the committed grid, not from the last display; otherwise the
  // earlier 6 cells would remain, or would turn this fill into a clear.
  EXPECT_EQ(onCells(e.mdScopeDisplay()), 2);
  e.mouseUp(centre(1, 0));
  EXPECT_EQ(onCells(e.mdScope()), 2);
  // A block holding one of them is cleared whole.
  e.mouseDown(centre(3, 3), kSide, kSide);
  // The block covers rows 1 to 3 and columns 0 to 3. It contains (1,0), which is on, so the whole
  // block is cleared.
  e.mouseDragged(centre(1, 0), kSide, kSide);
  e.mouseUp(centre(1, 0));
  EXPECT_EQ(onCells(e.mdScope()), 1) << "only (0,0) is left, outside the block";
  EXPECT_EQ(e.mdScope().bMotionScope[0][0], 1);
}

TEST(MDGridEditor, ADragPastTheEdgeStopsAtTheLastRowAndColumn) {
  MDGridEditor e = editor();
  e.mouseDown(centre(2, 2), kSide, kSide);
  // The point is right of and below the view, so it is held to row 3, column 3; from (2,2) that
  // makes a block of 4 cells.
  e.mouseDragged({900, -40}, kSide, kSide);
  e.mouseUp({900, -40});
  EXPECT_EQ(onCells(e.mdScope()), 4);
  EXPECT_EQ(e.mdScope().bMotionScope[3][3], 1);
}

TEST(MDGridEditor, BadSizesIgnoreTheMouseAndCellsBeyondTheGridKeepTheirValues) {
  // Each pair has one bad side: zero, or a width of 97 or height of 65. The mouse calls must then
  // report no change and leave the preset cell on.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{97, 4}, std::pair{4, 0}, std::pair{4, 65}}) {
    MDScopeRecord g{};
    g.iWidth = w;
    g.iHeight = h;
    g.bMotionScope[0][0] = 1;
    MDGridEditor e;
    e.setMdScope(g);
    e.setEnable(true);
    e.mouseDown(centre(0, 0), kSide, kSide);
    EXPECT_FALSE(e.mouseDragged(centre(1, 1), kSide, kSide));
    EXPECT_FALSE(e.mouseUp(centre(0, 0)));
    EXPECT_EQ(onCells(e.mdScope()), 1) << w << "x" << h;
  }
  MDScopeRecord g{};
  g.iWidth = 2;
  g.iHeight = 2;
  // This cell lies far outside the 2 x 2 grid. It must survive the edit without making the block
  // count as partly on, so the total is the 4 filled cells plus this one.
  g.bMotionScope[63][95] = 1;
  MDGridEditor e;
  e.setMdScope(g);
  e.setEnable(true);
  e.mouseDown({10, 10}, kSide, kSide);
  e.mouseDragged({390, 390}, kSide, kSide);
  e.mouseUp({390, 390});
  EXPECT_EQ(e.mdScope().bMotionScope[63][95], 1);
  EXPECT_EQ(onCells(e.mdScope()), 5);
}

TEST(MDGridEditor, APressIsRecordedWhileDisabledButEditsNothing) {
  MDGridEditor e = editor();
  e.setEnable(false);
  e.mouseDown(centre(3, 1), kSide, kSide);
  // The pressed cell is stored even while disabled; only the drag and the release depend on the
  // enabled state.
  EXPECT_EQ(e.mouseDownI(), 3);
  EXPECT_EQ(e.mouseDownJ(), 1);
  EXPECT_FALSE(e.mouseDragged(centre(3, 3), kSide, kSide));
  EXPECT_FALSE(e.mouseUp(centre(3, 1)));
  EXPECT_EQ(onCells(e.mdScope()), 0);
}

TEST(MDGridEditor, AnAnchorFromALargerGridStaysInsideTheShownOne) {
  MDGridEditor e = editor(8, 8);
  e.mouseDown({390, 10}, kSide, kSide);  // row 7, column 7
  MDScopeRecord small{};
  small.iWidth = 2;
  small.iHeight = 2;
  // The new grid arrives between press and drag, and the anchor (7,7) is kept. The drag must hold
  // it to (1,1), so the block to (0,0) fills all 4 cells and nothing is written at the old
  // position.
  e.setMdScope(small);
  e.mouseDragged({10, 390}, kSide, kSide);
  e.mouseUp({10, 390});
  EXPECT_EQ(onCells(e.mdScope()), 4);
  EXPECT_EQ(e.mdScope().bMotionScope[7][7], 0);
}

TEST(MDGridRecord, TheGridIsTheMotionRecordFromItsWidthOn) {
  tagQX_MOTION_CFG cfg{};
  cfg.iWidth = 22;
  cfg.iHeight = 18;
  cfg.bMotionScope[17][21] = true;
  cfg.sensitivityInfo[0].iSensitivity = 9;
  MDScopeRecord g = scopeOfMotion(cfg);
  EXPECT_EQ(g.iWidth, 22);
  EXPECT_EQ(g.bMotionScope[17][21], 1);
  g.bMotionScope[0][0] = 1;
  // Writes the grid back into the full motion record; the sensitivity settings must come through
  // untouched.
  putScope(g, &cfg);
  EXPECT_TRUE(cfg.bMotionScope[0][0]);
  EXPECT_EQ(cfg.sensitivityInfo[0].iSensitivity, 9);
}
