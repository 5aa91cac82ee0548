// The days with recordings that the playback calendar shows, and the seek
// of the device's remote playbacks. Both go to the SDK directly, outside the
// remote-configuration contexts.
#include <cstring>

#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXNotifications.h"

namespace {

constexpr int32_t kRecordDaysCmd = 2102;

tagQX_TIME timeOf(const QXDateComponents& c) {
  tagQX_TIME t{};
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  t.hour = c.hour;
  t.minute = c.minute;
  t.second = c.second;
  return t;
}

}  // namespace

bool QXDevice::remoteGetRecFileDaysByChannel(const tagQX_RECORD_DAYS* request) {
  if (request == nullptr) return false;
  {
    // A late or failed answer must not leave the previous month on show.
    std::lock_guard<std::mutex> lock(recordDaysLock_);
    // Until an answer comes, recordFileDays() returns a zeroed record and not an empty optional,
    // so a reader sees a month without days.
    recordFileDays_.emplace();
    std::memset(&*recordFileDays_, 0, sizeof(tagQX_RECORD_DAYS));
  }
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = kRecordDaysCmd;
  param->length = int32_t(sizeof *request);
  std::memcpy(param->data, request, sizeof *request);
  // True says only that the SDK took the request; the days come later through
  // handleRecFileDaysGetCallback().
  return sendConfig(false, *param) >= 0;
}

void QXDevice::handleRecFileDaysGetCallback(const DEVICE_STATUS_DESC& e) {
  // The length is checked before the copy; a short or failed answer leaves the zeroed record of
  // the request in place and posts nothing.
  if (e.cmd != kRecordDaysCmd || e.result != 0 || e.data == nullptr || e.length < sizeof(tagQX_RECORD_DAYS)) return;
  tagQX_RECORD_DAYS days;
  std::memcpy(&days, e.data, sizeof days);
  setRecordFileDays(&days);
  // Null when no shared pointer owns the device; the notification is then posted with a null
  // device.
  const QXDevicePtr self = weak_from_this().lock();
  NotificationCenter::defaultCenter().post(QXNotification::PlaybackRecordDaysResponse, this,
                                           {{QXNotification::KeyRemoteConfigDevice, QVariant::fromValue(self)}});
}

std::optional<tagQX_RECORD_DAYS> QXDevice::recordFileDays() const {
  std::lock_guard<std::mutex> lock(recordDaysLock_);
  return recordFileDays_;
}

void QXDevice::setRecordFileDays(const tagQX_RECORD_DAYS* days) {
  if (days == nullptr) return;
  std::lock_guard<std::mutex> lock(recordDaysLock_);
  recordFileDays_ = *days;
}

bool QXDevice::playbackSeekTo(const QXDateComponents* time) {
  if (!isOpened() || time == nullptr || isNotSupportSeek()) return false;
  {
    // The lock ends before the SDK is called. A repeat of the last accepted time returns true
    // without a second seek.
    std::lock_guard<std::mutex> lock(recordDaysLock_);
    if (playbackSeekTime_ && *playbackSeekTime_ == *time) return true;
  }
  tagQX_TIME t = timeOf(*time);
  if (!surveillance().playbackSeek(&t)) return false;
  // The time is kept only once the SDK has accepted it, so a refused seek can be tried again with
  // the same time.
  std::lock_guard<std::mutex> lock(recordDaysLock_);
  playbackSeekTime_ = *time;
  return true;
}

std::optional<QXDateComponents> QXDevice::playbackSeekTime() const {
  std::lock_guard<std::mutex> lock(recordDaysLock_);
  return playbackSeekTime_;
}
