/*
 * Lets the mouse add, select and delete rectangular cover areas, and converts their packed fields
 * to edit-space and normalised coordinates. shelter_ holds the accepted areas; shelterDisplay_
 * also carries the rectangle still being dragged. mouseDown selects an area or starts a drag,
 * mouseDragged rebuilds the display copy from the accepted one, and mouseUp accepts the result.
 * The record's y runs down from the top edge while edit space runs up from the bottom, so
 * conversions flip it.
 */
#include "ShelterEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace shelter {

// The high 16 bits are a value and the low 16 bits the full scale it is measured against:
// 0x01000200 gives 256 of 512, one half.
PackedField unpack(int32_t field) {
  const uint32_t u = uint32_t(field);
  return {uint16_t(u >> 16), uint16_t(u & 0xFFFFu)};
}

int32_t pack(uint16_t value, uint16_t reference) { return int32_t((uint32_t(value) << 16) | reference); }

bool slotUsed(const tagQX_COVER_AREA& area) {
  // Compared as unsigned: a value part of 32768 or more is still a used slot.
  return uint32_t(area.iWidth) != 0 && uint32_t(area.iHeight) != 0;
}

// Each reference becomes a divisor in the conversions, so a used slot with a zero one has no
// rectangle.
bool slotDrawable(const tagQX_COVER_AREA& area) {
  return slotUsed(area) && unpack(area.iX).reference != 0 && unpack(area.iY).reference != 0 &&
         unpack(area.iWidth).reference != 0 && unpack(area.iHeight).reference != 0;
}

std::optional<SlotRect> slotRect(const tagQX_COVER_AREA& area) {
  const PackedField x = unpack(area.iX), y = unpack(area.iY), w = unpack(area.iWidth), h = unpack(area.iHeight);
  if (x.reference == 0 || y.reference == 0 || w.reference == 0 || h.reference == 0) return std::nullopt;
  SlotRect r;
  r.left = double(x.value) * kEditWidth / x.reference;
  r.right = r.left + double(w.value) * kEditWidth / w.reference;
  const double height = double(h.value) * kEditHeight / h.reference;
  // y.value is the gap above the area, so both the gap and the height come off kEditHeight to
  // reach the lower edge.
  r.bottom = kEditHeight - height - double(y.value) * kEditHeight / y.reference;
  r.top = r.bottom + height;
  return r;
}

std::optional<NdcRect> slotNdc(const tagQX_COVER_AREA& area) {
  const PackedField x = unpack(area.iX), y = unpack(area.iY), w = unpack(area.iWidth), h = unpack(area.iHeight);
  if (x.reference == 0 || y.reference == 0 || w.reference == 0 || h.reference == 0) return std::nullopt;
  NdcRect r;
  // Maps 0..reference onto -1..1: 256 of 512 gives 0, and a full-width area gets w = 2.
  r.x = 2.0 * x.value / x.reference - 1.0;
  r.w = 2.0 * w.value / w.reference;
  r.h = 2.0 * h.value / h.reference;
  r.y = 1.0 - 2.0 * y.value / y.reference - r.h;
  return r;
}

// Tells whether the rectangle from press point d to pointer p would touch s. The side of s on
// which d lies picks the edges p must reach, so a pointer that has jumped right past the slot
// still counts. A press strictly inside s reports no collision.
bool collides(EditPoint d, EditPoint p, const SlotRect& s) {
  const bool below = d.y < s.bottom, above = d.y > s.top;
  if (d.x < s.left) {
    if (below) return p.x >= s.left && p.y >= s.bottom;
    if (above) return p.x >= s.left && p.y <= s.top;
    return p.x >= s.left;
  }
  if (d.x < s.right) {
    if (below) return p.y > s.bottom;
    if (above) return p.y < s.top;
    return false;
  }
  if (below) return p.x <= s.right && p.y >= s.bottom;
  if (above) return p.x <= s.right && p.y <= s.top;
  return p.x <= s.right;
}

namespace {
// Moves v two units towards d without passing it: with d = 3, 10 becomes 8 and 4 becomes 3.
double stepBack(double v, double d) {
  if (v > d) return std::max(v - 2.0, d);
  return std::min(v + 2.0, d);
}
}  // namespace

EditPoint pullBack(EditPoint last, EditPoint d) { return {stepBack(last.x, d.x), stepBack(last.y, d.y)}; }

EditPoint clampToEditSpace(EditPoint p) {
  return {std::clamp(p.x, 0.0, double(kEditWidth)), std::clamp(p.y, 0.0, double(kEditHeight))};
}

std::optional<tagQX_COVER_AREA> rectangleBetween(EditPoint d, EditPoint corner) {
  if (d.x == corner.x || d.y == corner.y) return std::nullopt;
  // A press is inside the view, but the rectangle never leaves the edit
  // space whatever points it is given.
  d = clampToEditSpace(d);
  corner = clampToEditSpace(corner);
  // Size and origin are truncated separately to whole units: x from 10.6 to 20.2 gives left 10 and
  // width 9. A side shorter than one unit yields no area.
  const int w = int(std::trunc(std::fabs(corner.x - d.x)));
  const int h = int(std::trunc(std::fabs(corner.y - d.y)));
  const int left = int(std::trunc(std::min(d.x, corner.x)));
  const int low = int(std::trunc(std::min(d.y, corner.y)));
  if (w < 1 || h < 1) return std::nullopt;
  tagQX_COVER_AREA a{};
  a.iX = pack(uint16_t(left), kEditWidth);
  a.iY = pack(uint16_t(std::max(0, kEditHeight - h - low)), kEditHeight);
  a.iWidth = pack(uint16_t(w), kEditWidth);
  a.iHeight = pack(uint16_t(h), kEditHeight);
  return a;
}

ShelterEditor::ShelterEditor() = default;

void ShelterEditor::setShelter(const tagQX_COVER_CFG& record) {
  std::memcpy(&shelter_, &record, sizeof shelter_);
  std::memcpy(&shelterDisplay_, &record, sizeof shelterDisplay_);
}

// The selection is cleared even when nothing is deleted; true means a slot was emptied and the
// display copy refreshed.
bool ShelterEditor::deleteSelectedShelter() {
  const int index = selectedIndex_;
  selectedIndex_ = -1;
  if (index < 0 || index >= kSlots) return false;
  shelter_.area[index] = tagQX_COVER_AREA{};
  std::memcpy(&shelterDisplay_, &shelter_, sizeof shelterDisplay_);
  return true;
}

bool ShelterEditor::mouseDown(EditPoint p) {
  if (!enable_) return false;
  mouseDownPoint_ = p;
  lastPoint_ = p;
  hasCrossed_ = false;
  bool anyFree = false;
  for (int i = 0; i < kSlots; ++i) {
    if (!slotUsed(shelter_.area[i])) {
      anyFree = true;
      continue;
    }
    const std::optional<SlotRect> r = slotRect(shelterDisplay_.area[i]);
    if (!r || !slotDrawable(shelter_.area[i])) continue;
    if (r->left <= p.x && p.x <= r->right && r->bottom <= p.y && p.y <= r->top) {
      selectedIndex_ = i;
      return false;
    }
  }
  // With every slot in use there is nowhere to put a new area, so no drag begins.
  if (anyFree) startDrag_ = true;
  return false;
}

bool ShelterEditor::mouseDragged(EditPoint pointer) {
  if (!startDrag_) return false;
  tagQX_COVER_CFG copy;
  std::memcpy(&copy, &shelter_, sizeof copy);
  const EditPoint p = clampToEditSpace(pointer);
  const EditPoint d = mouseDownPoint_;

  bool runsInto = false;
  for (int i = 0; i < kSlots && !runsInto; ++i) {
    if (!slotDrawable(shelter_.area[i])) continue;
    if (const std::optional<SlotRect> r = slotRect(shelterDisplay_.area[i])) runsInto = collides(d, p, *r);
  }
  if (runsInto) {
    // Only the first colliding move steps the corner back. Later ones leave it where it is,
    // otherwise the rectangle would shrink with each event while the pointer stays across an area.
    if (!hasCrossed_) {
      lastPoint_ = pullBack(lastPoint_, d);
      hasCrossed_ = true;
    }
  } else {
    lastPoint_ = p;
    hasCrossed_ = false;
  }

  // The copy starts from the accepted areas, so the same free slot is refilled on each move and
  // earlier previews vanish.
  int freeSlot = -1;
  for (int i = 0; i < kSlots && freeSlot < 0; ++i)
    if (!slotUsed(copy.area[i])) freeSlot = i;
  if (freeSlot >= 0) {
    if (std::optional<tagQX_COVER_AREA> a = rectangleBetween(d, lastPoint_)) copy.area[freeSlot] = *a;
  }
  std::memcpy(&shelterDisplay_, &copy, sizeof shelterDisplay_);
  return true;
}

bool ShelterEditor::mouseUp(EditPoint p) {
  if (!enable_) return false;
  if (startDrag_) {
    if (p == mouseDownPoint_) return false;
    std::memcpy(&shelter_, &shelterDisplay_, sizeof shelter_);
    startDrag_ = false;
    return true;
  }
  // Without a drag, a release exactly at the press point keeps the selection; a release elsewhere
  // drops it.
  if (p == mouseDownPoint_) return true;
  selectedIndex_ = -1;
  return false;
}

}  // namespace shelter
