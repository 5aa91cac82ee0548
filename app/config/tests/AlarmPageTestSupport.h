// Pieces the alarm, mask and motion page tests share: a simulated recorder
// (generation 1) whose alarm and channel records a test sets and reads as
// the pages' records, a live clip made by ffmpeg served to the channels,
// and the channel's live view opened as the live window opens it.
#pragma once

#include <memory>

#include "ConfigPageFixture.h"
#include "QXConfigRecords.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/LiveStreamDeviceSide.h"

namespace configtest {

// Legacy message ids of the settings.
inline constexpr uint32_t kChannelRecordRead = 54, kChannelRecordWrite = 55;
inline constexpr uint32_t kAlarmInRead = 68, kAlarmInWrite = 69;
inline constexpr uint32_t kAlarmOutRead = 70, kAlarmOutWrite = 71;
inline constexpr uint32_t kHddFullRead = 96, kHddFullWrite = 97;

// The pages' records inside the device's legacy records, both ways.
tagQX_COVER_CFG coverOf(const Bytes& channelRecord);
std::unique_ptr<tagQX_MOTION_CFG> motionOf(const Bytes& channelRecord);
tagQX_VILOST_CFG videoLossOf(const Bytes& channelRecord);
tagQX_ALARM_IN alarmInOf(const Bytes& record);
tagQX_ALARM_OUT_CFG alarmOutOf(const Bytes& record);
tagQX_EXCEPTION_CFG exceptionOf(const Bytes& record);
Bytes withCover(Bytes channelRecord, const tagQX_COVER_CFG& r);
Bytes withMotion(Bytes channelRecord, uint32_t channel, const tagQX_MOTION_CFG& r);
Bytes withVideoLoss(Bytes channelRecord, const tagQX_VILOST_CFG& r);
Bytes withAlarmIn(Bytes record, const tagQX_ALARM_IN& r);
Bytes withAlarmOut(Bytes record, uint32_t output, const tagQX_ALARM_OUT_CFG& r);
Bytes withException(Bytes record, const tagQX_EXCEPTION_CFG& r);

class AlarmPageFixture : public ConfigPageFixture {
 protected:
  void TearDown() override;

  // The recorder with the alarm side, every channel's record preloaded (a
  // 22 x 18 motion grid with four periods, two masks, video loss off), and,
  // with live, a clip the channels stream; then the window is opened.
  void startRecorder(qxsim::SimLoginDevice login = recorderLogin(), bool live = false);
  qxsim::AlarmPtzDeviceSide& alarm() { return *alarm_; }

  Bytes channelRecord(uint32_t channel) { return alarm_->recordV10(kChannelRecordRead, channel); }
  void setChannelRecord(uint32_t channel, Bytes record) {
    alarm_->setRecordV10(kChannelRecordRead, channel, std::move(record));
  }

  // The device's legacy record of a numbered setting, as a read answers it.
  Bytes alarmRecord(uint32_t readId, uint32_t number, size_t size);

  // Opens the channel's live view and waits for its first pictures.
  bool openLive(int channel);
  void closeLive(int channel);

  // The page shown after a click on its outline row, and its read done.
  template <typename Page>
  Page* showPage(const QString& title) {
    if (!clickPage(title)) return nullptr;
    Page* p = page<Page>(title);
    if (!p || !windowtest::pumpUntil([&] { return p->saveButton()->isEnabled(); })) return nullptr;
    return p;
  }

 private:
  qxsim::AlarmPtzDeviceSide* alarm_ = nullptr;
  qxsim::LiveStreamDeviceSide* live_ = nullptr;
};

}  // namespace configtest
