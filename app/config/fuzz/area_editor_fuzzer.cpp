// The area editors over whatever a device sends: a mask record and a motion
// grid record taken as they come (any references, sizes and cell bytes),
// then a run of presses, drags and releases at points drawn from the input.
// Nothing may divide by zero, read or write outside the records, or leave a
// committed mask outside the edit space.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MDGridEditor.h"
#include "ShelterEditor.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  double coordinate() {
    const int16_t v = int16_t(byte() | (byte() << 8));
    return v / 4.0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  tagQX_COVER_CFG cover{};
  std::memcpy(&cover, data, std::min(size, sizeof cover));
  MDScopeRecord grid{};
  if (size > sizeof cover) std::memcpy(&grid, data + sizeof cover, std::min(size - sizeof cover, sizeof grid));
  in.at = std::min(size, sizeof cover + 64);

  shelter::ShelterEditor masks;
  masks.setShelter(cover);
  masks.setEnable(true);
  mdgrid::MDGridEditor cells;
  cells.setMdScope(grid);
  cells.setEnable(true);
  const double w = 1 + in.byte() * 4, h = 1 + in.byte() * 4;

  while (in.at < in.size) {
    const uint8_t op = in.byte();
    const shelter::EditPoint p{in.coordinate(), in.coordinate()};
    const mdgrid::ViewPoint v{p.x, p.y};
    switch (op % 7) {
      case 0: masks.mouseDown(p); break;
      case 1: masks.mouseDragged(p); break;
      case 2: masks.mouseUp(p); break;
      case 3: masks.deleteSelectedShelter(); break;
      case 4: cells.mouseDown(v, w, h); break;
      case 5: cells.mouseDragged(v, w, h); break;
      default: cells.mouseUp(v); break;
    }
    for (const tagQX_COVER_AREA& a : masks.shelterDisplay().area) {
      if (shelter::slotDrawable(a)) (void)shelter::slotNdc(a);
    }
  }
  // Rectangles drawn here stay inside the edit space.
  for (int i = 0; i < shelter::kSlots; ++i) {
    const tagQX_COVER_AREA& a = masks.shelter().area[i];
    if (std::memcmp(&a, &cover.area[i], sizeof a) == 0 || !shelter::slotUsed(a)) continue;
    const std::optional<shelter::SlotRect> r = shelter::slotRect(a);
    if (!r || r->left < 0 || r->right > shelter::kEditWidth + 1e-9 || r->bottom < -1e-9 ||
        r->top > shelter::kEditHeight + 1e-9)
      __builtin_trap();
  }
  return 0;
}
