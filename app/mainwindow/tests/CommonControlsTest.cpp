// The small shared views: the slider no wider than high, the outline view,
// the image view fed from another thread, and the section view's chevron
// and width.
#include <gtest/gtest.h>

#include <QTest>

#include <thread>

#include "CGImageView.h"
#include "CommonSlider.h"
#include "SectionView.h"
#include "SelectionView.h"

namespace {

TEST(CommonControls, ASliderNoWiderThanHighMapsNoPress) {
  for (QSize size : {QSize(20, 20), QSize(10, 20), QSize(0, 0)}) {
    CommonSlider s;
    s.resize(size);
    s.setMaxValue(100);
    s.setValue(30);
    int actions = 0;
    QObject::connect(&s, &CommonSlider::valueChanged, [&] { ++actions; });
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&s, QPoint(8, 5));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(8, 5));
    EXPECT_FLOAT_EQ(s.value(), 30) << size.width();
    EXPECT_EQ(actions, 0);
    s.grab();  // draws without dividing by nothing
  }
  // Every drag step sends the action, the release none of its own.
  CommonSlider s;
  s.resize(120, 20);
  s.setMaxValue(100);
  int actions = 0;
  QObject::connect(&s, &CommonSlider::valueChanged, [&] { ++actions; });
  QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(30, 10));
  for (int x = 40; x <= 80; x += 10) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), s.mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &move);
  }
  QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(80, 10));
  EXPECT_EQ(actions, 6);
  EXPECT_NEAR(s.value(), 70, 0.01);
  // The knob's left edge at (W - H) x f.
  s.setValue(50);
  const QImage img = s.grab().toImage();
  EXPECT_NE(img.pixelColor(50 + 10, 10), img.pixelColor(5, 1));
}

TEST(CommonControls, SelectionViewOutlinesFromWidthOne) {
  SelectionView v;
  v.resize(20, 20);
  EXPECT_FLOAT_EQ(v.lineWidth(), 2.0f);
  auto grabbed = [&] {
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(Qt::white);
    v.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  v.setLineColor(QColor(Qt::blue));
  QImage img = grabbed();
  EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(1, 10), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::white));
  v.setLineWidth(0.5f);
  img = grabbed();
  EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::white));
}

TEST(CommonControls, ImageViewTakesItsImageFromAnyThread) {
  CGImageView v;
  v.resize(40, 20);
  v.setBackgroundColor(QColor(Qt::black));
  EXPECT_EQ(v.grab().toImage().pixelColor(20, 10), QColor(Qt::black));
  std::thread feeder([&] {
    for (int i = 0; i < 50; ++i) {
      QImage img(4, 2, QImage::Format_RGB32);
      img.fill(i % 2 ? Qt::red : Qt::green);
      v.setCGImage(img);
    }
  });
  for (int i = 0; i < 20; ++i) v.grab();
  feeder.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(v.grab().toImage().pixelColor(20, 10), QColor(Qt::red));  // stretched over the view
  v.setCGImage(QImage());
  EXPECT_EQ(v.grab().toImage().pixelColor(20, 10), QColor(Qt::black));
}

class OneSection : public SectionViewDatasource {
 public:
  QWidget* view = nullptr;
  int numberOfSectionsInSectionView(SectionView*) override { return 1; }
  QWidget* sectionViewViewAtSection(SectionView*, int) override { return view; }
  bool sectionViewCanFoldSection(SectionView*, int) override { return true; }
  bool sectionViewHideAtAnimation(SectionView*, int) override { return false; }
  QString sectionViewTitleAtSection(SectionView*, int) override { return QStringLiteral("One"); }
};

TEST(CommonControls, SectionChevronFoldsAndTheWidthFollowsTheView) {
  SectionView view;
  view.resize(200, 300);
  OneSection src;
  QWidget content;
  content.resize(200, 120);
  src.view = &content;
  view.setDatasource(&src);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.reloadData();
  QCoreApplication::processEvents();
  ASSERT_EQ(view.sectionCellViews().size(), 1u);
  SectionCellView* cell = view.sectionCellViews()[0];
  EXPECT_EQ(content.width(), cell->width() - 2);
  // A single click inside the chevron (w - 26, 8, 16, 18) folds; the content
  // stays visible while it moves when the data source says so.
  QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 18, 16));
  EXPECT_TRUE(cell->fold());
  EXPECT_TRUE(content.isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 2000));
  EXPECT_FALSE(content.isVisible());
  QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 18, 16));
  EXPECT_FALSE(cell->fold());
  EXPECT_TRUE(content.isVisible());  // shown at once on an unfold
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 2000));
  // The document keeps the viewport's width.
  view.resize(260, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.documentView()->width(), view.viewport()->width());
  EXPECT_EQ(content.width(), view.viewport()->width() - 2);
  view.setDatasource(nullptr);
}

}  // namespace
