// The playback page's calendar with the device model's own record-days
// request: a logged-in device on 127.0.0.1 whose channel has recordings on
// some days of the shown month, marked once the answer has come.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "PlaybackTestSupport.h"
#include "PlaybackViewController.h"
#include "PreviewTestSupport.h"
#include "QXDatePicker.h"
#include "QXDeviceManager.h"
#include "simulator/RecordDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace {

using namespace previewtest;

const QColor kRecorded(163, 201, 74);

// A recorder with no recordings and its one device.
struct DaysDevice : SimArchive {
  DaysDevice() : SimArchive({}) { device = addDevice("Days"); }
  QXDevicePtr device;
};

class PlaybackRecordDays : public PreviewFixture {};

TEST_F(PlaybackRecordDays, TheShownMonthsRecordedDaysAreMarkedFromTheDevice) {
  DaysDevice rec;
  std::array<int, 31> kinds{};
  kinds[2] = 1;  // the 3rd
  kinds[7] = 2;  // the 8th, alarm recordings
  rec.records->setDays(1, kinds);
  ASSERT_TRUE(logIn(rec.device));

  PlaybackViewController page;  // the model's own requests
  page.resize(1100, 700);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  page.viewWillAppear_10_9();
  page.viewDidAppear_10_9();
  page.playbackPlayerDidDropChannels(page.playbackPlayer(), {{rec.device->identify(), 1, true}},
                                     page.playbackPlayer()->cellAtIndex(0));

  // The month after the current one: no day of it is the picked day.
  QXDatePicker* p = page.datePicker();
  const double W = p->width(), hh = p->height() / 7.0;
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(int(W / 2 - 20), int(hh / 2)));
  const QDate first(p->displayYear(), p->displayMonth(), 1);
  ASSERT_TRUE(waitUntil([&] { return page.dateFontAttributesForDay(first.addDays(2)).has_value(); }));
  EXPECT_EQ(page.dateFontAttributesForDay(first.addDays(2)), kRecorded);
  EXPECT_EQ(page.dateFontAttributesForDay(first.addDays(7)), kRecorded);
  EXPECT_FALSE(page.dateFontAttributesForDay(first.addDays(3)));
  const std::optional<tagQX_RECORD_DAYS> t = rec.device->recordFileDays();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->start.month, p->displayMonth());
  EXPECT_EQ(t->channels[1].flag, 1);
  EXPECT_EQ(t->channels[0].flag, 0);  // only the bound channel was asked
  QDir().mkpath(QStringLiteral("/tmp/h27b-shots"));
  p->grab().save(QStringLiteral("/tmp/h27b-shots/record-days.png"));
  page.viewDidDisappear_10_9();
}

}  // namespace
