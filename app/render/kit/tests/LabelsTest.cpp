/*
 * Tests the frame timer, the OpenGL query, the text object and the labels built on them. Time
 * comes from a FakeClock that the tests move by hand, so rates are exact and nothing waits.
 * Objects come from create functions that give null when a font is unknown or no context is
 * current. Fonts and the offscreen surface need the application object that the test main sets up.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "OpenGLLabels.h"

namespace {

// The callable holds a pointer to this object, so a FakeClock must outlive the timer or label
// using it; a change to seconds is seen at the next reading.
struct FakeClock {
  double seconds = 100;
  KitClock clock() {
    return [this] { return seconds; };
  }
};

TEST(PrefTimerTest, RateOverTheFramesSinceTheLastComputation) {
  FakeClock clock;
  PrefTimer timer(clock.clock());
  // First tick: one frame over the whole time since the clock's origin.
  EXPECT_DOUBLE_EQ(timer.perfTick(), 1.0 / 100);
  // These ticks reach only 100.5 s, too soon for a new computation, so each repeats the last rate
  // while its frame is still counted.
  for (int i = 0; i < 30; ++i) {
    clock.seconds += 0.5 / 30;
    EXPECT_DOUBLE_EQ(timer.perfTick(), 1.0 / 100) << i;
  }
  clock.seconds = 101.2;
  // 30 ticks of the loop and this one make 31 frames over the 1.2 s since the computation at 100
  // s.
  EXPECT_NEAR(timer.perfTick(), 31 / 1.2, 1e-9);
}

TEST(QueryTest, VendorFamiliesAndInfo) {
  struct Case { const char* vendor; bool ati, intel, nvidia; };
  // Case must not matter for "nVidia", yet "Corporation" contains the letters ati, so a search for
  // them anywhere, ignoring case, would wrongly report the first vendor as ATI.
  const Case cases[] = {
      {"NVIDIA Corporation", false, false, true}, {"nVidia", false, false, true},
      {"Intel Open Source", false, true, false},  {"ATI Technologies", true, false, false},
      {"Mesa", false, false, false},
  };
  for (const Case& c : cases) {
    const OpenGLQuery q(c.vendor, "r", "v");
    EXPECT_EQ(q.ati(), c.ati) << c.vendor;
    EXPECT_EQ(q.intel(), c.intel) << c.vendor;
    EXPECT_EQ(q.nvidia(), c.nvidia) << c.vendor;
  }
  EXPECT_EQ(OpenGLQuery("V", "R", "2.1").info(), "V\nR\n2.1");
  // An empty part is left out together with its line break.
  EXPECT_EQ(OpenGLQuery("", "R", "2.1").info(), "R\n2.1");
}

TEST(TextTest, UnknownFontGivesNoObject) {
  EXPECT_FALSE(OpenGLText::create("x", QStringLiteral("No Such Family 7f3a"), 12, std::nullopt, std::nullopt,
                                  std::nullopt, {0, 0}, {0, 0, 100, 100}));
  // Takes whichever family is installed first, so the test needs at least one font but no
  // particular one.
  const QString family = QFontDatabase::families().value(0);
  ASSERT_FALSE(family.isEmpty());
  auto text = OpenGLText::create("x", family, 12, std::nullopt, std::nullopt, std::nullopt, {3, 4}, {0, 0, 100, 100});
  ASSERT_TRUE(text);
  // The colours passed as nullopt fall back to these defaults.
  EXPECT_EQ(text->boxColor(), QColor(85, 85, 85));
  EXPECT_EQ(text->borderColor(), QColor(170, 170, 170));
  EXPECT_EQ(text->textColor(), QColor(255, 255, 255));
  EXPECT_EQ(text->coordinates().y, 4);
  ASSERT_TRUE(text->updateContext());
  // Always boxed: the border's light grey is on the top edge.
  const QImage image = text->image();
  EXPECT_EQ(qGreen(image.pixel(image.width() / 2, 1)), 170);
}

TEST(LabelsTest, BoundsLabelFollowsTheView) {
  auto label = OpenGLViewBoundsLabel::create(std::nullopt, {}, {0, 0}, {0, 0, 640.7, 480.2});
  ASSERT_TRUE(label);
  // The sizes are cut to whole numbers: 640.7 by 480.2 reads 640 x 480.
  EXPECT_EQ(label->text(), QStringLiteral("Bounds: 640 x 480"));
  EXPECT_EQ(label->usage(), 2);
  label->labelSetFormatString(QStringLiteral("%ldx%ld"));
  label->viewSetBounds({0, 0, 800, 600.9});
  EXPECT_EQ(label->text(), QStringLiteral("800x600"));
  EXPECT_EQ(label->string(), QStringLiteral("800x600"));
  EXPECT_EQ(label->viewBounds().width, 800);
}

TEST(LabelsTest, FrameRateLabelShowsTwoDecimals) {
  FakeClock clock;
  clock.seconds = 0.5;
  auto label = OpenGLPrefTimerLabel::create(std::nullopt, {}, {0, 0}, {0, 0, 100, 100}, clock.clock());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->usage(), 4);
  EXPECT_EQ(label->text(), QStringLiteral("FPS:  0.00"));  // under a second: no rate yet
  clock.seconds = 2.5;
  label->labelSetNeedsDisplay(false);
  label->labelDraw();  // not displayed: no tick
  // The clock has moved 2 s, so a tick here could have produced a rate; 0 shows that none
  // happened.
  EXPECT_EQ(label->lastRate(), 0);
  label->labelSetFormatString(QStringLiteral("%.1f fps"));
  label->labelUpdatePrefTimerString();
  // The new format is applied to the stored rate, which is still 0.
  EXPECT_EQ(label->text(), QStringLiteral("0.0 fps"));
}

TEST(LabelsGLTest, RendererLabelNamesTheContextAndSitsAboveTheBottom) {
  QSurfaceFormat format;
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);
  QOffscreenSurface surface;
  surface.setFormat(format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(format);
  ASSERT_TRUE(context.create() && context.makeCurrent(&surface));
  OpenGLQuery query("", "", "");
  // Needs the context made current above, since the strings are read from it.
  ASSERT_TRUE(OpenGLQuery::fromCurrentContext(&query));
  EXPECT_FALSE(query.version().empty());

  auto label = OpenGLRendererLabel::create({}, {0, 0}, {0, 0, 800, 600});
  ASSERT_TRUE(label);
  EXPECT_EQ(label->string(), QString::fromStdString(query.info()));
  label->labelDraw();
  EXPECT_EQ(label->coordinates().x, 10);
  // Drawing sets the position itself: the {0, 0} given to create becomes {10, 548} in a view 600
  // high.
  EXPECT_EQ(label->coordinates().y, 548);
  context.doneCurrent();
  // With no current context there is nothing to name, so no label is made.
  EXPECT_FALSE(OpenGLRendererLabel::create({}, {0, 0}, {0, 0, 800, 600}));
}

}  // namespace
