#pragma once
// The per-channel remote settings of a channel: nine request contexts with
// their cached records, the presets, cruises and image settings read and
// written directly (their answers announced by
// "RemoteConfigResponseNotification"), and the channel's encoding profiles
// taken from the device's table. The channel is the delegate of its
// contexts; every handler acts only on events of its own channel number.
//
// Thread use: requests on the device's queue; handlers and the notification
// on the SDK thread that reports the event; accessors from any thread.
// Cached records are swapped whole.

#include <QMetaType>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>

#include "QXConfigRecords.h"
#include "QXRecordCache.h"
#include "QXRemoteConfigContext.h"
#include "SurveillanceSDK.h"

class QXChannel;
class QXDevice;
Q_DECLARE_METATYPE(std::shared_ptr<QXChannel>)

namespace QXNotification {
inline constexpr const char* RemoteConfigResponse = "RemoteConfigResponseNotification";
inline constexpr const char* KeyRemoteConfigChannel = "remote.config.key.channel";
inline constexpr const char* KeyRemoteConfigName = "remote.config.key.name";
inline constexpr const char* KeyRemoteConfigResponse = "remote.config.key.response";
inline constexpr const char* RemoteConfigSuccess = "remote.config.value.response.success";
inline constexpr const char* RemoteConfigFail = "remote.config.value.response.fail";
}  // namespace QXNotification

enum class QXChannelContextId : int {
  OsdCfg, CameraCfg, ShelterCfg, EncCfg, RecShedule, PtzCfg, MotionCfg, VideoLoss, FtpTask, Count
};

struct QXChannelSettingRow {
  const char* name;
  QXChannelContextId context;
  int32_t readCmd, writeCmd, recordSize;
};

class QXChannelSettings : public QXRemoteConfigContextDelegate {
 public:
  static constexpr int32_t kTimeout = 6;

  explicit QXChannelSettings(QXChannel& owner);
  ~QXChannelSettings() override;

  static std::span<const QXChannelSettingRow> settingRows();

  // Forgets every cached record, so that the next page reads it again.
  void dropCachedRecords();

  QXRemoteConfigContext& context(QXChannelContextId id) { return *contexts_[size_t(id)]; }

#define QX_CHANNEL_ROW(Type, accessor, setter, getOp, writeOp, statusOp, getHandler, setHandler) \
  bool getOp();                                                                                   \
  bool writeOp(const Type* record);                                                               \
  std::shared_ptr<const Type> accessor() const;                                                   \
  void setter(const Type* record);                                                                \
  int statusOp() const;                                                                           \
  void getHandler(const DEVICE_STATUS_DESC& event);                                               \
  void setHandler(const DEVICE_STATUS_DESC& event);
  QX_CHANNEL_ROW(tagQX_OSD_CFG, osdCfgParam, setOsdCfgParam, remoteGetOsdCfgParam, remoteWriteOsdConfig,
                 osdCfgStatus, handleOsdCfgGetCallback, handleOsdCfgSetCallback)
  QX_CHANNEL_ROW(tagQX_CAMERA_CFG, cameraCfgParam, setCameraCfg, remoteGetCameraCfgParam, remoteWriteCameraCfg,
                 cameraCfgStatus, handleCameraCfgGetCallback, handleCameraCfgSetCallback)
  QX_CHANNEL_ROW(tagQX_COVER_CFG, shelter, setShelter, remoteGetShelter, remoteWriteShelter, shelterCfgStatus,
                 handleShelterGetCallback, handleShelterSetCallback)
  QX_CHANNEL_ROW(tagQX_CHN_ENC_INFO, encCfgParam, setEncCfgParam, remoteGetEncCfgParam, remoteWriteEncParam,
                 encCfgStatus, handleEncParamGetCallback, handleEncParamSetCallback)
  QX_CHANNEL_ROW(tagQX_RECORD_SCHEDULE_CFG, recordSchedule, setRecordSchedule, remoteGetRecordSchedule,
                 remoteWriteRecordSchedule, recSheduleStatus, handleRecordScheduleGetCallback,
                 handleRecordScheduleSetCallback)
  QX_CHANNEL_ROW(tagQX_PTZ_DECODER, ptzCfg, setPtzCfg, remoteGetPtzCfg, remoteWritePtzCfg, ptzCfgStatus,
                 handlePtzCfgGetCallback, handlePtzCfgSetCallback)
  QX_CHANNEL_ROW(tagQX_MOTION_CFG, motionCfg, setMotionCfg, remoteGetMotionCfg, remoteWriteMotionCfg,
                 motionCfgStatus, handleMotionCfgGetCallback, handleMotionCfgSetCallback)
  QX_CHANNEL_ROW(tagQX_VILOST_CFG, videoLoss, setVideoLoss, remoteGetVideoLoss, remoteWriteVideoLoss,
                 videoLossStatus, handleVideoLossGetCallback, handleVideoLossSetCallback)
  QX_CHANNEL_ROW(tagQX_FTP_TASK, ftpTask, setFtpTask, remoteGetFtpTask, remoteWriteFtpTask, ftpTaskStatus,
                 handleFtpTaskGetCallback, handleFtpTaskSetCallback)
#undef QX_CHANNEL_ROW

  // ---- presets, cruises and image settings (no context) ----
  // The cached table, or null after asking the device for it; while one such
  // get is unanswered (at most 10 s) no other is sent.
  std::shared_ptr<const tagQX_PTZ_PRESET_CFG> preset();
  std::shared_ptr<const tagQX_PTZ_CRUISE_CFG> cruise();
  std::shared_ptr<const tagQX_ISP_CFG> ispCfg();
  bool remoteGetPresets();
  bool remoteSetPreset(const tagQX_PTZ_PRESET_CFG* table);
  bool remoteGetCruises();
  bool remoteSetCruise(const tagQX_PTZ_CRUISE_CFG* table);
  bool reomteCruiseCtrl(const PTZ_CONTROL_PARAM* control);
  bool remoteGetIspCfg();
  bool remoteGetDefaultIspCfg();
  // Sends a copy with lChannel = the channel's index; the caller's record
  // stays as it was.
  bool remoteWriteIspCfg(const tagQX_ISP_CFG* record);
  void setPreset(const tagQX_PTZ_PRESET_CFG* table) { preset_.set(table); }
  void setCruise(const tagQX_PTZ_CRUISE_CFG* table) { cruise_.set(table); }
  void setIspCfg(const tagQX_ISP_CFG* record) { ispCfg_.set(record); }
  void handlePresetsGetCallback(const DEVICE_STATUS_DESC& event);
  void handlePresetSetCallback(const DEVICE_STATUS_DESC& event);
  void handleCruisesGetCallback(const DEVICE_STATUS_DESC& event);
  void handleCruiseSetCallback(const DEVICE_STATUS_DESC& event);
  void handleIspCfgGetCallback(const DEVICE_STATUS_DESC& event);  // 2013 and 2130
  void handleIspCfgSetCallback(const DEVICE_STATUS_DESC& event);

  // ---- encoding profiles ----
  // This channel's entries of the device's table (zeroed first).
  void getLocalEncTable(tagQX_ENC_PROFILE_TABLE* out) const;
  // The sub stream at the profile's largest (default) rates; the write's answer.
  bool remoteSetSuperSubStream();
  bool remoteSetDefaultSubStream();

  // Routes a settings event of this channel; false for a command of no row.
  bool handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event);

  // ---- QXRemoteConfigContextDelegate ----
  bool remoteConfigContextRead(QXRemoteConfigContext& context, int32_t cmd, const void* externData) override;
  bool remoteConfigContextWrite(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                int32_t length) override;
  bool remoteConfigContextSuccess(QXRemoteConfigContext& context, int32_t cmd, const void* data,
                                  int32_t length) override;
  // Says so on QXRemoteConfigEnds.
  std::function<void()> remoteConfigContextEndNotifier() override;

 private:
  // Pending direct gets, by kind.
  enum Pending { PendingPreset, PendingCruise, PendingIsp, PendingCount };

  int send(bool set, int32_t cmd, const void* data, int32_t length);
  bool directGet(int32_t cmd, const char* operation, Pending pending);
  bool askOnce(Pending pending);
  void answered(Pending pending) { pendingSince_[pending].store(0); }
  bool mine(const DEVICE_STATUS_DESC& event, int32_t cmd) const;
  void passTo(QXChannelContextId id, int32_t cmd, const DEVICE_STATUS_DESC& event);
  void postResponse(const char* name, bool success);
  bool setSubStream(bool largest);

  QXChannel& owner_;
  std::array<std::unique_ptr<QXRemoteConfigContext>, size_t(QXChannelContextId::Count)> contexts_;
  std::array<std::atomic<int64_t>, PendingCount> pendingSince_{};  // steady ms, 0: none

  QXRecordCache<tagQX_OSD_CFG> osdCfgParam_;
  QXRecordCache<tagQX_CAMERA_CFG> cameraCfgParam_;
  QXRecordCache<tagQX_COVER_CFG> shelter_;
  QXRecordCache<tagQX_CHN_ENC_INFO> encCfgParam_;
  QXRecordCache<tagQX_RECORD_SCHEDULE_CFG> recordSchedule_;
  QXRecordCache<tagQX_PTZ_DECODER> ptzCfg_;
  QXRecordCache<tagQX_MOTION_CFG> motionCfg_;
  QXRecordCache<tagQX_VILOST_CFG> videoLoss_;
  QXRecordCache<tagQX_FTP_TASK> ftpTask_;
  QXRecordCache<tagQX_PTZ_PRESET_CFG> preset_;
  QXRecordCache<tagQX_PTZ_CRUISE_CFG> cruise_;
  QXRecordCache<tagQX_ISP_CFG> ispCfg_;
  QXRecordCache<tagQX_ISP_CFG> ispWritten_;  // the last image record sent
};
