// The editing rules of the motion area editor, apart from any drawing: the
// grid record (the part of the motion record after its two flags), the cell
// under a point of the view (origin bottom left, row 0 at the top), and the
// press / drag / release state machine over the committed and the displayed
// grid. A drag fills its block, or clears it when any of its cells is on in
// the committed grid; a click flips one cell; the release commits.
//
// Thread use: GUI thread (plain data).
#pragma once

#include <cstdint>
#include <optional>

#include "QXConfigRecords.h"

// iWidth, iHeight and bMotionScope of tagQX_MOTION_CFG, in their order there.
struct MDScopeRecord {
  int32_t iWidth;
  int32_t iHeight;
  // Bytes, not bool: a device may send any value, and any non-zero is on.
  uint8_t bMotionScope[64][96];
};
static_assert(sizeof(MDScopeRecord) == 6152, "the grid record is 6152 bytes");

namespace mdgrid {

inline constexpr int kMaxColumns = 96;
inline constexpr int kMaxRows = 64;

// 1 to 96 columns and 1 to 64 rows; any other size is not edited.
bool validSize(const MDScopeRecord& grid);

// The grid part of a motion record, and back (the rest of it untouched).
MDScopeRecord scopeOfMotion(const tagQX_MOTION_CFG& cfg);
void putScope(const MDScopeRecord& grid, tagQX_MOTION_CFG* cfg);

struct ViewPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ViewPoint&) const = default;
};

// Row (from the top) and column under a point of a view of that size; none
// at or below the bottom edge, or at or beyond the right edge.
std::optional<int> rowAt(double y, double viewHeight, int rows);
std::optional<int> columnAt(double x, double viewWidth, int columns);

class MDGridEditor {
 public:
  MDGridEditor();

  const MDScopeRecord& mdScope() const { return mdScope_; }
  const MDScopeRecord& mdScopeDisplay() const { return mdScopeDisplay_; }
  void setMdScope(const MDScopeRecord& grid);

  void setEnable(bool enable) { enable_ = enable; }
  bool enable() const { return enable_; }
  int mouseDownI() const { return mouseDownI_; }
  int mouseDownJ() const { return mouseDownJ_; }

  // Mouse steps in view coordinates of a view of the given size; each
  // returns true when the view must be redrawn.
  bool mouseDown(ViewPoint p, double viewWidth, double viewHeight);
  bool mouseDragged(ViewPoint p, double viewWidth, double viewHeight);
  bool mouseUp(ViewPoint p);

 private:
  MDScopeRecord mdScope_{};
  MDScopeRecord mdScopeDisplay_{};
  ViewPoint mouseDownPoint_{};
  ViewPoint mouseUpPoint_{};
  int mouseDownI_ = 0;
  int mouseDownJ_ = 0;
  bool enable_ = false;
};

}  // namespace mdgrid
