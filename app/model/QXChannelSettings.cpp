/*
 * Keeps a channel's settings records and carries their requests to the device. A request goes
 * through send(), which wraps it in a CONFIG_PARAM for the owner's device; an accepted answer to
 * one of the nine context rows comes back through remoteConfigContextSuccess(), which checks its
 * size against kRows and fills the matching cache. Presets, cruises and image settings have no
 * context: askOnce() limits their gets by a time mark, and postResponse() announces their outcome.
 * Readers get shared pointers to constant records, null while nothing is cached.
 */
#include "QXChannelSettings.h"

#include <chrono>
#include <cstring>

#include "NotificationCenter.h"
#include "QXChannel.h"
#include "QXDevice.h"
#include "QXModelLog.h"

namespace {

using C = QXChannelContextId;
// The last number is the exact byte length an answer must have to be cached. It has to equal the
// size of the record type that remoteConfigContextSuccess() casts to for that context.
constexpr QXChannelSettingRow kRows[] = {
    {"on-screen display", C::OsdCfg, 2001, 2002, 68},
    {"camera mode", C::CameraCfg, 2149, 2150, 4},
    {"privacy mask", C::ShelterCfg, 2011, 2012, 132},
    {"encoding", C::EncCfg, 2019, 2020, 112},
    {"record schedule", C::RecShedule, 2029, 2030, 680},
    {"PTZ decoder", C::PtzCfg, 2057, 2058, 800},
    {"motion detection", C::MotionCfg, 2007, 2008, 6996},
    {"video loss", C::VideoLoss, 2005, 2006, 780},
    {"FTP upload task", C::FtpTask, 2066, 2067, 680},
};
// Catches a context id added without a row, or a row without an id.
static_assert(std::size(kRows) == size_t(C::Count));

constexpr int64_t kPendingLimitMs = 10000;

// The steady clock does not jump when the system time is set, so the age of a pending get stays
// true.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The contexts get this object as their delegate and are owned by it, so they do not outlive it.
QXChannelSettings::QXChannelSettings(QXChannel& owner) : owner_(owner) {
  for (auto& c : contexts_) c = std::make_unique<QXRemoteConfigContext>(this);
}

QXChannelSettings::~QXChannelSettings() = default;

std::span<const QXChannelSettingRow> QXChannelSettings::settingRows() { return kRows; }

// Makes the next preset(), cruise() or ispCfg() miss the cache and ask again, unless a get is
// still pending: the pending marks stay.
void QXChannelSettings::dropCachedRecords() {
  osdCfgParam_.reset();
  cameraCfgParam_.reset();
  shelter_.reset();
  encCfgParam_.reset();
  recordSchedule_.reset();
  ptzCfg_.reset();
  motionCfg_.reset();
  videoLoss_.reset();
  ftpTask_.reset();
  preset_.reset();
  cruise_.reset();
  ispCfg_.reset();
}

int QXChannelSettings::send(bool set, int32_t cmd, const void* data, int32_t length) {
  // The limit protects the copy into the data array below. The same -1 is returned when the device
  // has gone, so callers can test for a negative result alone.
  if (length < 0 || length > QX_CONFIG_DATA_SIZE || (length > 0 && data == nullptr)) return -1;
  auto device = owner_.device();
  if (!device) return -1;
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = owner_.index();
  param->cmd = cmd;
  // A get comes without data and leaves length and payload at the zeros set above.
  if (length > 0) {
    param->length = length;
    std::memcpy(param->data, data, size_t(length));
  }
  return device->sendConfig(set, *param);
}

// ---- delegate ----

bool QXChannelSettings::remoteConfigContextRead(QXRemoteConfigContext&, int32_t cmd, const void*) {
  return send(false, cmd, nullptr, 0) >= 0;
}

bool QXChannelSettings::remoteConfigContextWrite(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                 int32_t length) {
  // Needed here because send() accepts null when the length is 0, which would turn a write into
  // one without a record.
  if (data == nullptr) return false;
  return send(true, cmd, data, length) >= 0;
}

std::function<void()> QXChannelSettings::remoteConfigContextEndNotifier() {
  return qxRemoteConfigEndNotifier();
}

// Takes the answers to reads and writes alike, finding the row by either command. False means an
// unknown command or a wrong size, and the cache is then left alone.
bool QXChannelSettings::remoteConfigContextSuccess(QXRemoteConfigContext&, int32_t cmd, const void* data,
                                                   int32_t length) {
  for (const QXChannelSettingRow& row : kRows) {
    if (row.readCmd != cmd && row.writeCmd != cmd) continue;
    if (data == nullptr || length != row.recordSize) return false;
    switch (row.context) {
      case C::OsdCfg: setOsdCfgParam(static_cast<const tagQX_OSD_CFG*>(data)); break;
      case C::CameraCfg: setCameraCfg(static_cast<const tagQX_CAMERA_CFG*>(data)); break;
      case C::ShelterCfg: setShelter(static_cast<const tagQX_COVER_CFG*>(data)); break;
      case C::EncCfg: {
        const auto* enc = static_cast<const tagQX_CHN_ENC_INFO*>(data);
        setEncCfgParam(enc);
        // Only what the device says counts, not what a page wrote.
        if (cmd == 2019) {
          // Read as a raw byte, so any value other than 0 counts as true.
          const bool restart = static_cast<const uint8_t*>(data)[offsetof(tagQX_CHN_ENC_INFO, bRestartWhenResChanged)] != 0;
          // The owner is told only of a change, not of each read that confirms the value.
          if (owner_.needRestartWhenResChanged() != restart) owner_.setNeedRestartWhenResChanged(restart);
        }
        break;
      }
      case C::RecShedule: setRecordSchedule(static_cast<const tagQX_RECORD_SCHEDULE_CFG*>(data)); break;
      case C::PtzCfg: setPtzCfg(static_cast<const tagQX_PTZ_DECODER*>(data)); break;
      case C::MotionCfg: setMotionCfg(static_cast<const tagQX_MOTION_CFG*>(data)); break;
      case C::VideoLoss: setVideoLoss(static_cast<const tagQX_VILOST_CFG*>(data)); break;
      case C::FtpTask: setFtpTask(static_cast<const tagQX_FTP_TASK*>(data)); break;
      // Count is no real context and has no row; the case completes the switch.
      case C::Count: return false;
    }
    return true;
  }
  return false;
}

// ---- caches ----

#define QX_CHANNEL_CACHE(Type, accessor, setter, field)                                    \
  std::shared_ptr<const Type> QXChannelSettings::accessor() const { return field.get(); } \
  void QXChannelSettings::setter(const Type* record) { field.set(record); }
// The reader shares ownership of the record, so it stays alive in the reader's hands after
// dropCachedRecords().
QX_CHANNEL_CACHE(tagQX_OSD_CFG, osdCfgParam, setOsdCfgParam, osdCfgParam_)
QX_CHANNEL_CACHE(tagQX_CAMERA_CFG, cameraCfgParam, setCameraCfg, cameraCfgParam_)
QX_CHANNEL_CACHE(tagQX_COVER_CFG, shelter, setShelter, shelter_)
QX_CHANNEL_CACHE(tagQX_CHN_ENC_INFO, encCfgParam, setEncCfgParam, encCfgParam_)
QX_CHANNEL_CACHE(tagQX_RECORD_SCHEDULE_CFG, recordSchedule, setRecordSchedule, recordSchedule_)
QX_CHANNEL_CACHE(tagQX_PTZ_DECODER, ptzCfg, setPtzCfg, ptzCfg_)
QX_CHANNEL_CACHE(tagQX_MOTION_CFG, motionCfg, setMotionCfg, motionCfg_)
QX_CHANNEL_CACHE(tagQX_VILOST_CFG, videoLoss, setVideoLoss, videoLoss_)
QX_CHANNEL_CACHE(tagQX_FTP_TASK, ftpTask, setFtpTask, ftpTask_)
#undef QX_CHANNEL_CACHE

// ---- pending direct gets ----

bool QXChannelSettings::askOnce(Pending pending) {
  // Claims the right to send a get. A mark of 0 means none is pending; with a mark of 5000, a call
  // at 15000 is refused, while one at 15001 is 10001 ms later and takes over.
  const int64_t now = steadyMs();
  int64_t since = pendingSince_[pending].load();
  // An unanswered get older than the limit no longer holds the next one back.
  while (since == 0 || now - since > kPendingLimitMs) {
    // On failure the exchange reloads since, and the loop tests it again. When two threads race,
    // the loser thus sees the winner's fresh mark and returns false.
    if (pendingSince_[pending].compare_exchange_weak(since, now)) return true;
  }
  return false;
}

void QXChannelSettings::postResponse(const char* name, bool success) {
  // Gives null rather than throwing when no shared pointer owns the channel, so the channel entry
  // of the notification can be null.
  auto self = owner_.weak_from_this().lock();
  QVariantMap info{{QXNotification::KeyRemoteConfigChannel, QVariant::fromValue(self)},
                   {QXNotification::KeyRemoteConfigName, QString(name)},
                   {QXNotification::KeyRemoteConfigResponse,
                    QString(success ? QXNotification::RemoteConfigSuccess : QXNotification::RemoteConfigFail)}};
  NotificationCenter::defaultCenter().post(QXNotification::RemoteConfigResponse, &owner_, info);
}
