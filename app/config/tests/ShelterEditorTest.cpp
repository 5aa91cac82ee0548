// The mask editor's rules: packed fields, slot geometry in the edit space,
// the collision table with its one pull-back, and the press / drag / release
// steps over the committed and displayed records.

#include <gtest/gtest.h>

#include "ShelterEditor.h"

using namespace shelter;

namespace {

tagQX_COVER_AREA area(int x, int rx, int y, int ry, int w, int rw, int h, int rh) {
  return {pack(uint16_t(x), uint16_t(rx)), pack(uint16_t(y), uint16_t(ry)), pack(uint16_t(w), uint16_t(rw)),
          pack(uint16_t(h), uint16_t(rh))};
}

// A slot drawn here: left, low (edit space, bottom-left origin), width, height.
tagQX_COVER_AREA editArea(int left, int low, int w, int h) {
  return area(left, 336, 224 - h - low, 224, w, 336, h, 224);
}

ShelterEditor editorWith(std::initializer_list<tagQX_COVER_AREA> slots) {
  tagQX_COVER_CFG cfg{};
  int i = 0;
  for (const tagQX_COVER_AREA& a : slots) cfg.area[i++] = a;
  ShelterEditor e;
  e.setShelter(cfg);
  e.setEnable(true);
  return e;
}

}  // namespace

TEST(ShelterFields, PackKeepsBothHalvesUnsigned) {
  struct Case {
    uint16_t value, reference;
  } cases[] = {{0, 0}, {10, 336}, {224, 224}, {704, 704}, {32768, 336}, {65535, 65535}};
  for (const Case& c : cases) {
    const PackedField f = unpack(pack(c.value, c.reference));
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.reference, c.reference);
  }
  EXPECT_EQ(pack(10, 336), (10 << 16) | 336);
}

TEST(ShelterFields, UseAndDrawability) {
  // A value of 32768 or more makes the field negative as a signed number;
  // the slot is still in use.
  EXPECT_TRUE(slotUsed(area(0, 336, 0, 224, 40000, 65535, 10, 224)));
  EXPECT_TRUE(slotDrawable(area(0, 336, 0, 224, 40000, 65535, 10, 224)));
  EXPECT_FALSE(slotUsed(tagQX_COVER_AREA{}));
  // A used slot with a reference of 0 is kept, but never drawn or hit.
  const tagQX_COVER_AREA zeroRef = area(10, 0, 10, 224, 20, 336, 20, 224);
  EXPECT_TRUE(slotUsed(zeroRef));
  EXPECT_FALSE(slotDrawable(zeroRef));
  EXPECT_FALSE(slotRect(zeroRef).has_value());
  EXPECT_FALSE(slotNdc(zeroRef).has_value());
}

TEST(ShelterGeometry, EachFieldByItsOwnReference) {
  // The same quarter of the picture given in 704 x 576 and in 336 x 224.
  const tagQX_COVER_AREA device = area(176, 704, 144, 576, 352, 704, 288, 576);
  const tagQX_COVER_AREA here = area(84, 336, 56, 224, 168, 336, 112, 224);
  for (const tagQX_COVER_AREA& a : {device, here}) {
    const std::optional<SlotRect> r = slotRect(a);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->left, 84);
    EXPECT_DOUBLE_EQ(r->right, 252);
    EXPECT_DOUBLE_EQ(r->bottom, 56);  // measured from the top: 224 - 112 - 56
    EXPECT_DOUBLE_EQ(r->top, 168);
    const std::optional<NdcRect> n = slotNdc(a);
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->x, -0.5);
    EXPECT_DOUBLE_EQ(n->w, 1.0);
    EXPECT_DOUBLE_EQ(n->y, -0.5);
    EXPECT_DOUBLE_EQ(n->h, 1.0);
  }
}

TEST(ShelterGeometry, CollisionTable) {
  const SlotRect s{100, 200, 50, 150};
  struct Case {
    EditPoint d, p;
    bool hit;
  } cases[] = {
      // left of it: below, above, level
      {{50, 20}, {120, 60}, true},   {{50, 20}, {120, 40}, false},  {{50, 20}, {90, 60}, false},
      {{50, 180}, {120, 140}, true}, {{50, 180}, {120, 160}, false},
      {{50, 100}, {100, 100}, true}, {{50, 100}, {99, 300}, false},
      // over its width: below, above, level (never)
      {{150, 20}, {150, 51}, true},  {{150, 20}, {150, 50}, false},
      {{150, 180}, {150, 149}, true}, {{150, 180}, {150, 150}, false},
      {{150, 100}, {0, 0}, false},
      // right of it: below, above, level
      {{250, 20}, {200, 50}, true},  {{250, 20}, {201, 60}, false},
      {{250, 180}, {180, 150}, true}, {{250, 180}, {180, 151}, false},
      {{250, 100}, {200, 10}, true}, {{250, 100}, {201, 10}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(collides(c.d, c.p, s), c.hit) << c.d.x << "," << c.d.y << " -> " << c.p.x << "," << c.p.y;
}

TEST(ShelterGeometry, PullBackStepsTwoTowardsThePressNeverPastIt) {
  EXPECT_EQ(pullBack({50, 50}, {10, 10}), (EditPoint{48, 48}));
  EXPECT_EQ(pullBack({5, 50}, {10, 60}), (EditPoint{7, 52}));
  EXPECT_EQ(pullBack({11, 9}, {10, 10}), (EditPoint{10, 10}));
  EXPECT_EQ(pullBack({10, 10}, {10, 10}), (EditPoint{10, 10}));
}

TEST(ShelterGeometry, RectangleBetweenTwoPoints) {
  const std::optional<tagQX_COVER_AREA> a = rectangleBetween({10.7, 20.2}, {50.9, 80.9});
  ASSERT_TRUE(a);
  EXPECT_EQ(unpack(a->iX).value, 10);
  EXPECT_EQ(unpack(a->iWidth).value, 40);
  EXPECT_EQ(unpack(a->iHeight).value, 60);
  EXPECT_EQ(unpack(a->iY).value, 224 - 60 - 20);
  EXPECT_EQ(unpack(a->iX).reference, 336);
  EXPECT_EQ(unpack(a->iY).reference, 224);
  // Under one point on either axis: nothing that would take a slot unseen.
  EXPECT_FALSE(rectangleBetween({10, 10}, {10.6, 50}));
  EXPECT_FALSE(rectangleBetween({10, 10}, {60, 10.9}));
  EXPECT_FALSE(rectangleBetween({10, 10}, {10, 50}));
  // Points outside the edit space are held to it.
  const std::optional<tagQX_COVER_AREA> edge = rectangleBetween({-50, -10}, {20, 400});
  ASSERT_TRUE(edge);
  EXPECT_EQ(unpack(edge->iX).value, 0);
  EXPECT_EQ(unpack(edge->iWidth).value, 20);
  EXPECT_EQ(unpack(edge->iHeight).value, 224);
  EXPECT_EQ(unpack(edge->iY).value, 0);
}

TEST(ShelterEditor, DrawCommitsOnReleaseAwayFromThePress) {
  ShelterEditor e = editorWith({});
  e.mouseDown({20, 20});
  EXPECT_TRUE(e.startDrag());
  e.mouseDragged({80, 60});
  EXPECT_TRUE(slotUsed(e.shelterDisplay().area[0]));
  EXPECT_FALSE(slotUsed(e.shelter().area[0])) << "committed only on release";
  // Back towards the press: each drag starts from the committed record.
  e.mouseDragged({60, 40});
  EXPECT_EQ(unpack(e.shelterDisplay().area[0].iWidth).value, 40);
  e.mouseUp({60, 40});
  EXPECT_FALSE(e.startDrag());
  EXPECT_EQ(unpack(e.shelter().area[0].iWidth).value, 40);
  EXPECT_EQ(unpack(e.shelter().area[0].iHeight).value, 20);
}

TEST(ShelterEditor, AReleaseAtThePressKeepsDrawingArmed) {
  ShelterEditor e = editorWith({});
  e.mouseDown({20, 20});
  EXPECT_FALSE(e.mouseUp({20, 20}));
  EXPECT_TRUE(e.startDrag());
}

TEST(ShelterEditor, ADragUnderOnePointCommitsNothing) {
  ShelterEditor e = editorWith({});
  e.mouseDown({20, 20});
  e.mouseDragged({20.5, 60});
  e.mouseUp({20.5, 60});
  EXPECT_FALSE(slotUsed(e.shelter().area[0]));
}

TEST(ShelterEditor, DragsStayInsideTheEditSpace) {
  ShelterEditor e = editorWith({});
  e.mouseDown({300, 200});
  e.mouseDragged({900, -50});
  e.mouseUp({900, -50});
  const std::optional<SlotRect> r = slotRect(e.shelter().area[0]);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->right, 336);
  EXPECT_DOUBLE_EQ(r->bottom, 0);
}

TEST(ShelterEditor, ACrossingDragStopsTwoPointsShortUntilItLeaves) {
  // A slot from x 100 to 200, y 50 to 150; the press is left of it, level.
  ShelterEditor e = editorWith({editArea(100, 50, 100, 100)});
  e.mouseDown({40, 100});
  e.mouseDragged({90, 120});
  EXPECT_EQ(e.lastPoint(), (EditPoint{90, 120}));
  e.mouseDragged({130, 130});  // into the slot's way
  EXPECT_TRUE(e.hasCrossed());
  EXPECT_EQ(e.lastPoint(), (EditPoint{88, 118}));
  e.mouseDragged({160, 140});  // still in the way: no second pull-back
  EXPECT_EQ(e.lastPoint(), (EditPoint{88, 118}));
  e.mouseUp({160, 140});
  EXPECT_EQ(unpack(e.shelter().area[1].iWidth).value, 48);
  EXPECT_EQ(unpack(e.shelter().area[1].iHeight).value, 18);
  // The device's rectangle is untouched.
  EXPECT_EQ(unpack(e.shelter().area[0].iWidth).value, 100);
}

TEST(ShelterEditor, PressSelectsAUsedSlotAndDeleteFreesIt) {
  ShelterEditor e = editorWith({editArea(100, 50, 100, 100), editArea(10, 10, 20, 20)});
  e.mouseDown({20, 20});
  EXPECT_EQ(e.selectedIndex(), 1);
  EXPECT_FALSE(e.startDrag());
  EXPECT_TRUE(e.mouseUp({20, 20})) << "a click shows the selection";
  EXPECT_TRUE(e.deleteSelectedShelter());
  EXPECT_FALSE(slotUsed(e.shelter().area[1]));
  EXPECT_TRUE(slotUsed(e.shelter().area[0]));
  EXPECT_EQ(e.selectedIndex(), -1);
  EXPECT_FALSE(e.deleteSelectedShelter()) << "nothing selected: nothing changes";
}

TEST(ShelterEditor, FourUsedSlotsArmNothing) {
  ShelterEditor e = editorWith(
      {editArea(0, 0, 10, 10), editArea(20, 0, 10, 10), editArea(40, 0, 10, 10), editArea(60, 0, 10, 10)});
  e.mouseDown({200, 200});
  EXPECT_FALSE(e.startDrag());
  EXPECT_FALSE(e.mouseDragged({250, 220}));
}

TEST(ShelterEditor, AZeroReferenceSlotIsKeptButNeverHit) {
  const tagQX_COVER_AREA bad = area(10, 0, 10, 224, 300, 336, 200, 224);
  ShelterEditor e = editorWith({bad});
  e.mouseDown({50, 100});
  EXPECT_EQ(e.selectedIndex(), -1);
  EXPECT_TRUE(e.startDrag());
  e.mouseDragged({100, 150});
  e.mouseUp({100, 150});
  EXPECT_EQ(e.shelter().area[0].iX, bad.iX);
  EXPECT_EQ(e.shelter().area[0].iWidth, bad.iWidth);
  EXPECT_TRUE(slotUsed(e.shelter().area[1]));
}

TEST(ShelterEditor, DisabledIgnoresTheMouse) {
  ShelterEditor e = editorWith({});
  e.setEnable(false);
  e.mouseDown({20, 20});
  EXPECT_FALSE(e.startDrag());
}
