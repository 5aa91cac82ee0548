/*
 * Turns mouse positions into cells of a motion grid and applies presses, drags and releases to it.
 * mdScope_ is the committed grid and mdScopeDisplay_ the one being shown: a drag rebuilds the
 * display from the committed grid, and a release copies the display back. mouseDown must come
 * first, because it records the anchor cell from which the other two steps work.
 */
#include "MDGridEditor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mdgrid {

static_assert(offsetof(tagQX_MOTION_CFG, iWidth) + sizeof(MDScopeRecord) == offsetof(tagQX_MOTION_CFG, sensitivityInfo),
              "the grid record is the motion record from iWidth to the sensitivities");

bool validSize(const MDScopeRecord& grid) {
  return grid.iWidth >= 1 && grid.iWidth <= kMaxColumns && grid.iHeight >= 1 && grid.iHeight <= kMaxRows;
}

MDScopeRecord scopeOfMotion(const tagQX_MOTION_CFG& cfg) {
  MDScopeRecord grid;
  std::memcpy(&grid, reinterpret_cast<const char*>(&cfg) + offsetof(tagQX_MOTION_CFG, iWidth), sizeof grid);
  return grid;
}

void putScope(const MDScopeRecord& grid, tagQX_MOTION_CFG* cfg) {
  std::memcpy(reinterpret_cast<char*>(cfg) + offsetof(tagQX_MOTION_CFG, iWidth), &grid, sizeof grid);
}

std::optional<int> rowAt(double y, double viewHeight, int rows) {
  if (rows < 1) return std::nullopt;
  const double rowHeight = viewHeight / rows;
  // Tests each row's bottom edge from the top down. With height 240 and 4 rows, y = 200 exceeds
  // 180 and gives row 0, while y = 180 falls to row 1.
  for (int i = 0; i < rows; ++i)
    if (y > (rows - 1 - i) * rowHeight) return i;
  return std::nullopt;
}

std::optional<int> columnAt(double x, double viewWidth, int columns) {
  if (columns < 1) return std::nullopt;
  const double columnWidth = viewWidth / columns;
  // A point on a border belongs to the column at its right; an x left of the view gives column 0.
  for (int j = 0; j < columns; ++j)
    if ((j + 1) * columnWidth > x) return j;
  return std::nullopt;
}

MDGridEditor::MDGridEditor() = default;

void MDGridEditor::setMdScope(const MDScopeRecord& grid) {
  std::memcpy(&mdScope_, &grid, sizeof mdScope_);
  std::memcpy(&mdScopeDisplay_, &grid, sizeof mdScopeDisplay_);
}

bool MDGridEditor::mouseDown(ViewPoint p, double viewWidth, double viewHeight) {
  // Recorded whether or not editing is allowed, so a drag that starts while
  // the page enables itself has an anchor.
  if (!validSize(mdScopeDisplay_)) return false;
  mouseDownPoint_ = p;
  // A press outside the cells keeps the former anchor index.
  if (std::optional<int> i = rowAt(p.y, viewHeight, mdScopeDisplay_.iHeight)) mouseDownI_ = *i;
  if (std::optional<int> j = columnAt(p.x, viewWidth, mdScopeDisplay_.iWidth)) mouseDownJ_ = *j;
  return false;
}

bool MDGridEditor::mouseDragged(ViewPoint p, double viewWidth, double viewHeight) {
  if (!enable_ || !validSize(mdScope_)) return false;
  MDScopeRecord copy;
  std::memcpy(&copy, &mdScope_, sizeof copy);
  const int rows = mdScope_.iHeight, columns = mdScope_.iWidth;
  // A drag past the bottom or right edge sticks to the last row or column.
  const int i1 = rowAt(p.y, viewHeight, rows).value_or(rows - 1);
  const int j1 = columnAt(p.x, viewWidth, columns).value_or(columns - 1);
  // An anchor left over from a larger grid stays inside the shown one.
  const int i0 = std::min(mouseDownI_, rows - 1), j0 = std::min(mouseDownJ_, columns - 1);
  const int top = std::min(i0, i1), bottom = std::max(i0, i1);
  const int left = std::min(j0, j1), right = std::max(j0, j1);
  // Both this test and the copy start from the committed grid, so each drag step is worked out
  // afresh: cells the block no longer covers return to their committed state.
  bool anyOn = false;
  for (int i = top; i <= bottom && !anyOn; ++i)
    for (int j = left; j <= right && !anyOn; ++j) anyOn = mdScope_.bMotionScope[i][j] != 0;
  for (int i = top; i <= bottom; ++i)
    for (int j = left; j <= right; ++j) copy.bMotionScope[i][j] = anyOn ? 0 : 1;
  std::memcpy(&mdScopeDisplay_, &copy, sizeof mdScopeDisplay_);
  return true;
}

bool MDGridEditor::mouseUp(ViewPoint p) {
  if (!enable_ || !validSize(mdScopeDisplay_)) return false;
  mouseUpPoint_ = p;
  bool redraw = false;
  // Only a release at exactly the press point counts as a click.
  if (p == mouseDownPoint_ && mouseDownI_ < mdScopeDisplay_.iHeight && mouseDownJ_ < mdScopeDisplay_.iWidth) {
    uint8_t& cell = mdScopeDisplay_.bMotionScope[mouseDownI_][mouseDownJ_];
    cell = cell != 0 ? 0 : 1;
    redraw = true;
  }
  std::memcpy(&mdScope_, &mdScopeDisplay_, sizeof mdScope_);
  return redraw;
}

}  // namespace mdgrid
