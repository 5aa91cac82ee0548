// The editing rules of the mask editor, apart from any drawing: the packed
// rectangle fields, the slot geometry in the fixed 336 x 224 edit space
// (origin bottom left), the collision table of a rectangle being drawn, and
// the press / drag / release state machine over the committed and the
// displayed mask records.
//
// A packed field holds value << 16 | reference, both unsigned 16-bit, each
// field measured against its own reference. A device may send anything
// there: a used slot with a reference of 0 is kept exactly as read but is
// never drawn or hit (its fractions have no divisor).
//
// Thread use: GUI thread (plain data).
#pragma once

#include <cstdint>
#include <optional>

#include "QXConfigRecords.h"

namespace shelter {

inline constexpr int kEditWidth = 336;
inline constexpr int kEditHeight = 224;
inline constexpr int kSlots = 4;

struct PackedField {
  uint16_t value = 0;
  uint16_t reference = 0;
};

PackedField unpack(int32_t field);
int32_t pack(uint16_t value, uint16_t reference);

// In use: both packed size fields are non-zero. A slot with all four fields
// 0 is free.
bool slotUsed(const tagQX_COVER_AREA& area);
// In use and every reference non-zero, so it can be drawn and hit.
bool slotDrawable(const tagQX_COVER_AREA& area);

struct EditPoint {
  double x = 0;
  double y = 0;
  bool operator==(const EditPoint&) const = default;
};

// Edges of a slot in edit-space points (bottom-left origin; the device's Y
// is measured from the top). None when a reference is 0.
struct SlotRect {
  double left = 0, right = 0, bottom = 0, top = 0;
};
std::optional<SlotRect> slotRect(const tagQX_COVER_AREA& area);

// The slot in normalised device coordinates: x, bottom y, width, height.
struct NdcRect {
  double x = 0, y = 0, w = 0, h = 0;
};
std::optional<NdcRect> slotNdc(const tagQX_COVER_AREA& area);

// Would a rectangle from press point d to pointer p run into the slot?
bool collides(EditPoint d, EditPoint p, const SlotRect& slot);

// The corner pulled back 2 points towards d on each axis, never past it.
EditPoint pullBack(EditPoint last, EditPoint d);

// The pointer clamped into the edit space.
EditPoint clampToEditSpace(EditPoint p);

// The rectangle between d and corner (both held to the edit space), packed
// with references 336 and 224;
// none when it would be narrower or lower than one whole point (such a slot
// would be invisible yet take one of the four places).
std::optional<tagQX_COVER_AREA> rectangleBetween(EditPoint d, EditPoint corner);

class ShelterEditor {
 public:
  ShelterEditor();

  const tagQX_COVER_CFG& shelter() const { return shelter_; }
  const tagQX_COVER_CFG& shelterDisplay() const { return shelterDisplay_; }
  // Both copies take the record; the selection stays.
  void setShelter(const tagQX_COVER_CFG& record);
  // Frees the selected slot in the committed record and shows it; the
  // selection is cleared in every case. True when something changed.
  bool deleteSelectedShelter();

  void setEnable(bool enable) { enable_ = enable; }
  bool enable() const { return enable_; }
  bool startDrag() const { return startDrag_; }
  bool hasCrossed() const { return hasCrossed_; }
  int selectedIndex() const { return selectedIndex_; }
  EditPoint lastPoint() const { return lastPoint_; }

  // Mouse steps in edit-space coordinates; each returns true when the view
  // must be redrawn.
  bool mouseDown(EditPoint p);
  bool mouseDragged(EditPoint p);
  bool mouseUp(EditPoint p);

 private:
  tagQX_COVER_CFG shelter_{};
  tagQX_COVER_CFG shelterDisplay_{};
  EditPoint mouseDownPoint_{};
  EditPoint lastPoint_{};
  bool hasCrossed_ = false;
  bool enable_ = false;
  bool startDrag_ = false;
  int selectedIndex_ = -1;
};

}  // namespace shelter
