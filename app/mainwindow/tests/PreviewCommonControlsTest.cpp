// The slider, the colour view and the section view the live view is built from.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "ColorView.h"
#include "CommonSlider.h"
#include "SectionView.h"

namespace {

TEST(PreviewCommonSlider, ValuesAndPointerMapping) {
  CommonSlider s;
  s.resize(120, 20);
  int actions = 0;
  QObject::connect(&s, &CommonSlider::valueChanged, [&] { ++actions; });
  // What the program sets, range or value, sends no action: the volume it
  // stands for is not the slider's to change.
  s.setMinValue(0);
  s.setMaxValue(100);
  s.setValue(50);
  EXPECT_FLOAT_EQ(s.value(), 50);
  EXPECT_EQ(actions, 0);
  // Presses: at H/2 or left of it 0; at W - H/2 or right of it 100; each sends.
  const std::pair<int, float> presses[] = {{0, 0}, {10, 0}, {60, 50}, {110, 100}, {119, 100}};
  for (auto [x, v] : presses) {
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(x, 10));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(x, 10));
    EXPECT_NEAR(s.value(), v, 0.01) << x;
  }
  EXPECT_EQ(actions, 5);
  s.setValue(80);
  s.setMaxValue(60);
  EXPECT_FLOAT_EQ(s.value(), 60);
  s.setMinValue(70);
  EXPECT_FLOAT_EQ(s.value(), 70);
  EXPECT_FLOAT_EQ(s.maxValue(), 70);
  EXPECT_EQ(actions, 5);

  CommonSlider offset;
  offset.resize(120, 20);
  offset.setMaxValue(110);
  offset.setMinValue(10);
  QTest::mousePress(&offset, Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_NEAR(offset.value(), 50, 0.01);
  QTest::mousePress(&offset, Qt::LeftButton, {}, QPoint(0, 10));
  EXPECT_NEAR(offset.value(), 10, 0.01);
}

class Sections : public SectionViewDatasource {
 public:
  std::vector<QWidget*> views;
  std::vector<bool> foldable;
  int numberOfSectionsInSectionView(SectionView*) override { return int(views.size()); }
  QWidget* sectionViewViewAtSection(SectionView*, int i) override { return views[size_t(i)]; }
  bool sectionViewCanFoldSection(SectionView*, int i) override { return foldable[size_t(i)]; }
  bool sectionViewHideAtAnimation(SectionView*, int) override { return true; }
  QString sectionViewTitleAtSection(SectionView*, int i) override { return QStringLiteral("S%1").arg(i); }
};

TEST(PreviewSectionView, FoldsKeepsStateAcrossReloadsAndNeverShrinksBelowItself) {
  SectionView view;
  view.resize(200, 300);
  Sections src;
  QWidget a, b;
  a.resize(200, 100);
  b.resize(200, 150);
  src.views = {&a, &b};
  src.foldable = {true, false};
  view.setDatasource(&src);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.reloadData();
  EXPECT_TRUE(view.sectionCellViews().empty());  // deferred
  QCoreApplication::processEvents();
  ASSERT_EQ(view.sectionCellViews().size(), 2u);
  EXPECT_EQ(view.sectionCellViews()[1]->y(), 29 + 100);
  EXPECT_EQ(view.documentView()->height(), 29 + 100 + 29 + 150);
  EXPECT_EQ(view.coverView()->y(), 308);
  // A double click on the first title folds it, animated.
  QTest::mouseDClick(view.sectionCellViews()[0], Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_TRUE(view.sectionCellViews()[0]->fold());
  EXPECT_FALSE(a.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 2000));
  EXPECT_EQ(view.sectionCellViews()[1]->y(), 29);
  EXPECT_EQ(view.documentView()->height(), 300);  // never below the view's own height
  // A single click outside the chevron does nothing; on the chevron it toggles.
  QTest::mouseClick(view.sectionCellViews()[0], Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_TRUE(view.sectionCellViews()[0]->fold());
  // A section that cannot fold only redraws.
  QTest::mouseDClick(view.sectionCellViews()[1], Qt::LeftButton, {}, QPoint(50, 10));
  EXPECT_FALSE(view.sectionCellViews()[1]->fold());
  // A reload keeps the fold of the same view; a new view starts unfolded.
  view.reloadData();
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.sectionCellViews()[0]->fold());
  EXPECT_FALSE(a.isVisible());
  QWidget c;
  c.resize(200, 40);
  src.views[0] = &c;
  view.reloadData();
  QCoreApplication::processEvents();
  EXPECT_FALSE(view.sectionCellViews()[0]->fold());
  view.grab().save("/tmp/h31-shots/sections.png");
  view.setDatasource(nullptr);
  src.views.clear();
  view.setDatasource(&src);
  view.reloadData();
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.sectionCellViews().empty());
  EXPECT_EQ(view.coverView()->y(), 0);
}

TEST(PreviewColorView, FillsAndFrames) {
  ColorView v;
  v.resize(10, 10);
  v.setBackgroundColor(QColor(10, 20, 30));
  v.setBorderColor(QColor(Qt::red));
  const QImage img = v.grab().toImage();
  EXPECT_EQ(img.pixelColor(5, 5), QColor(10, 20, 30));
  EXPECT_EQ(img.pixelColor(0, 5), QColor(Qt::red));
}

}  // namespace
