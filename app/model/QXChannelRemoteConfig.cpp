// The channel's settings operations: the nine context rows, the presets,
// cruises and image settings, the encoding profiles and the handlers the
// event router calls for this channel.
#include <algorithm>
#include <cstring>

#include "QXChannel.h"
#include "QXChannelSettings.h"
#include "QXDevice.h"
#include "QXModelLog.h"

namespace {
using C = QXChannelContextId;
}

// ---- context rows ----

#define QX_CHANNEL_OPS(Type, getOp, writeOp, statusOp, getHandler, setHandler, id, readCmd, writeCmd) \
  bool QXChannelSettings::getOp() { return context(C::id).remoteRead(readCmd, nullptr, kTimeout); }  \
  bool QXChannelSettings::writeOp(const Type* record) {                                             \
    if (record == nullptr) return false;                                                            \
    return context(C::id).remoteWrite(writeCmd, record, int32_t(sizeof(Type)), kTimeout);            \
  }                                                                                                 \
  int QXChannelSettings::statusOp() const { return contexts_[size_t(C::id)]->status(); }            \
  void QXChannelSettings::getHandler(const DEVICE_STATUS_DESC& e) { passTo(C::id, readCmd, e); }     \
  void QXChannelSettings::setHandler(const DEVICE_STATUS_DESC& e) { passTo(C::id, writeCmd, e); }
// Besides the read and write requests, a use of the macro defines the two handlers that kHandlers
// names, and both pass through passTo(). The command pair written here has to agree with kHandlers
// and with the row in kRows: an event for 2001 reaches handleOsdCfgGetCallback, which lets it
// through because its own readCmd is 2001 too. A write sends sizeof(Type) bytes, while an answer
// is accepted by the recordSize of kRows, so a changed record type means changing both.
QX_CHANNEL_OPS(tagQX_OSD_CFG, remoteGetOsdCfgParam, remoteWriteOsdConfig, osdCfgStatus, handleOsdCfgGetCallback,
               handleOsdCfgSetCallback, OsdCfg, 2001, 2002)
QX_CHANNEL_OPS(tagQX_CAMERA_CFG, remoteGetCameraCfgParam, remoteWriteCameraCfg, cameraCfgStatus,
               handleCameraCfgGetCallback, handleCameraCfgSetCallback, CameraCfg, 2149, 2150)
QX_CHANNEL_OPS(tagQX_COVER_CFG, remoteGetShelter, remoteWriteShelter, shelterCfgStatus, handleShelterGetCallback,
               handleShelterSetCallback, ShelterCfg, 2011, 2012)
QX_CHANNEL_OPS(tagQX_CHN_ENC_INFO, remoteGetEncCfgParam, remoteWriteEncParam, encCfgStatus,
               handleEncParamGetCallback, handleEncParamSetCallback, EncCfg, 2019, 2020)
QX_CHANNEL_OPS(tagQX_RECORD_SCHEDULE_CFG, remoteGetRecordSchedule, remoteWriteRecordSchedule, recSheduleStatus,
               handleRecordScheduleGetCallback, handleRecordScheduleSetCallback, RecShedule, 2029, 2030)
QX_CHANNEL_OPS(tagQX_PTZ_DECODER, remoteGetPtzCfg, remoteWritePtzCfg, ptzCfgStatus, handlePtzCfgGetCallback,
               handlePtzCfgSetCallback, PtzCfg, 2057, 2058)
QX_CHANNEL_OPS(tagQX_MOTION_CFG, remoteGetMotionCfg, remoteWriteMotionCfg, motionCfgStatus,
               handleMotionCfgGetCallback, handleMotionCfgSetCallback, MotionCfg, 2007, 2008)
QX_CHANNEL_OPS(tagQX_VILOST_CFG, remoteGetVideoLoss, remoteWriteVideoLoss, videoLossStatus,
               handleVideoLossGetCallback, handleVideoLossSetCallback, VideoLoss, 2005, 2006)
QX_CHANNEL_OPS(tagQX_FTP_TASK, remoteGetFtpTask, remoteWriteFtpTask, ftpTaskStatus, handleFtpTaskGetCallback,
               handleFtpTaskSetCallback, FtpTask, 2066, 2067)
#undef QX_CHANNEL_OPS

bool QXChannelSettings::mine(const DEVICE_STATUS_DESC& event, int32_t cmd) const {
  // Both have to match, since an event for another channel may carry the same command.
  return event.cmd == cmd && event.channel == owner_.index();
}

// Hands the event to the context that made the request. An event with the wrong command or channel
// is dropped without a trace, so it cannot end a request of this context.
void QXChannelSettings::passTo(QXChannelContextId id, int32_t cmd, const DEVICE_STATUS_DESC& event) {
  if (!mine(event, cmd)) return;
  context(id).handleCallback(event);
}

// ---- presets, cruises, image settings ----

bool QXChannelSettings::directGet(int32_t cmd, const char* operation, Pending pending) {
  // A negative result means no request went out, so no answer will come to release the pending
  // mark. It is released here; otherwise askOnce() would refuse the next get for up to ten
  // seconds.
  if (send(false, cmd, nullptr, 0) >= 0) return true;
  answered(pending);
  qCInfo(lcModel, "Func(%s) Line(%d) configRead failed\n", operation, __LINE__);
  return false;
}

// Returns what the cache held on entry and never waits. On a miss the caller gets null, and the
// table arrives later through handlePresetsGetCallback, which posts "Preset". Repeated calls while
// that get is pending send nothing, thanks to askOnce().
std::shared_ptr<const tagQX_PTZ_PRESET_CFG> QXChannelSettings::preset() {
  auto cached = preset_.get();
  if (!cached && askOnce(PendingPreset)) directGet(2126, "preset", PendingPreset);
  return cached;
}

// Works like preset(), with its own pending mark, so a get for presets under way does not hold
// this one back.
std::shared_ptr<const tagQX_PTZ_CRUISE_CFG> QXChannelSettings::cruise() {
  auto cached = cruise_.get();
  if (!cached && askOnce(PendingCruise)) directGet(2128, "cruise", PendingCruise);
  return cached;
}

// The mark is shared with remoteGetDefaultIspCfg(): while the factory values are being fetched, a
// cache miss here sends no get of its own. The answer to either fills the same cache.
std::shared_ptr<const tagQX_ISP_CFG> QXChannelSettings::ispCfg() {
  auto cached = ispCfg_.get();
  if (!cached && askOnce(PendingIsp)) directGet(2013, "ispCfg", PendingIsp);
  return cached;
}

// An explicit refresh is sent even when a get is already pending, so the result of askOnce() is
// ignored. The call still matters: it sets the mark, which keeps a preset() call in the meantime
// from sending a second get.
bool QXChannelSettings::remoteGetPresets() {
  askOnce(PendingPreset);
  return directGet(2126, "remoteGetPresets", PendingPreset);
}

// Also sent regardless of the mark; a true result says the request went out, not that the cruises
// have arrived.
bool QXChannelSettings::remoteGetCruises() {
  askOnce(PendingCruise);
  return directGet(2128, "remoteGetCruises", PendingCruise);
}

// Asks for the values in force, whereas 2130 below asks for the factory ones; both answers end in
// handleIspCfgGetCallback.
bool QXChannelSettings::remoteGetIspCfg() {
  askOnce(PendingIsp);
  return directGet(2013, "remoteGetIspCfg", PendingIsp);
}

// The answer overwrites the cached image settings, so ispCfg() returns the factory values
// afterwards.
bool QXChannelSettings::remoteGetDefaultIspCfg() {
  askOnce(PendingIsp);
  return directGet(2130, "remoteGetDefaultIspCfg", PendingIsp);
}

// Sends the whole table, not a single entry. The cache keeps its old table here; the device's
// verdict comes through handlePresetSetCallback.
bool QXChannelSettings::remoteSetPreset(const tagQX_PTZ_PRESET_CFG* table) {
  return table != nullptr && send(true, 2127, table, int32_t(sizeof *table)) >= 0;
}

// As with the presets, the table goes out whole and the cached cruises stay as they are.
bool QXChannelSettings::remoteSetCruise(const tagQX_PTZ_CRUISE_CFG* table) {
  return table != nullptr && send(true, 2129, table, int32_t(sizeof *table)) >= 0;
}

// Command 2108 has no row in kHandlers, so handleRemoteConfigEvent() does not claim an event for
// it and no response is posted from here. The return value is all the caller learns.
bool QXChannelSettings::reomteCruiseCtrl(const PTZ_CONTROL_PARAM* control) {
  return control != nullptr && send(true, 2108, control, int32_t(sizeof *control)) >= 0;
}

// Works on a copy because the channel number is overwritten with this channel's index, whatever
// the caller's record says. A record read from one channel can therefore be written to another.
bool QXChannelSettings::remoteWriteIspCfg(const tagQX_ISP_CFG* record) {
  if (record == nullptr) return false;
  tagQX_ISP_CFG copy;
  std::memcpy(&copy, record, sizeof copy);
  copy.lChannel = owner_.index();
  // Kept before sending, so that an answer arriving at once already finds the record.
  // handleIspCfgSetCallback needs it when the answer carries no data.
  ispWritten_.set(&copy);
  return send(true, 2014, &copy, int32_t(sizeof copy)) >= 0;
}

// An answer of another size than its table's is a failure, whatever the result.
void QXChannelSettings::handlePresetsGetCallback(const DEVICE_STATUS_DESC& e) {
  if (!mine(e, 2126)) return;
  // Released before the result is looked at, so a failed answer also lets the next get go out.
  answered(PendingPreset);
  const bool ok = e.result == 0 && e.data != nullptr && e.length == sizeof(tagQX_PTZ_PRESET_CFG);
  // The cache is filled before the response is posted, so a listener that calls preset() on
  // success finds the new table.
  if (ok) setPreset(static_cast<const tagQX_PTZ_PRESET_CFG*>(e.data));
  postResponse("Preset", ok);
}

void QXChannelSettings::handlePresetSetCallback(const DEVICE_STATUS_DESC& e) {
  // Reports the result without touching the cache: preset() goes on returning the earlier table
  // until a new read replaces it.
  if (!mine(e, 2127)) return;
  postResponse("setPreset", e.result == 0);
}

void QXChannelSettings::handleCruisesGetCallback(const DEVICE_STATUS_DESC& e) {
  if (!mine(e, 2128)) return;
  // Same order as for the presets: release the mark, fill the cache if the answer is whole, then
  // report.
  answered(PendingCruise);
  const bool ok = e.result == 0 && e.data != nullptr && e.length == sizeof(tagQX_PTZ_CRUISE_CFG);
  if (ok) setCruise(static_cast<const tagQX_PTZ_CRUISE_CFG*>(e.data));
  postResponse("Cruise", ok);
}

void QXChannelSettings::handleCruiseSetCallback(const DEVICE_STATUS_DESC& e) {
  // The cached cruises are not changed by a successful write either.
  if (!mine(e, 2129)) return;
  postResponse("setCruise", e.result == 0);
}

void QXChannelSettings::handleIspCfgGetCallback(const DEVICE_STATUS_DESC& e) {
  // Two commands share this handler, so mine(), which takes one command, does not fit.
  if ((e.cmd != 2013 && e.cmd != 2130) || e.channel != owner_.index()) return;
  answered(PendingIsp);
  const bool ok = e.result == 0 && e.data != nullptr && e.length == sizeof(tagQX_ISP_CFG);
  // The factory values replace the cached ones too.
  if (ok) setIspCfg(static_cast<const tagQX_ISP_CFG*>(e.data));
  // The name tells listeners which request was answered, as both fill the same cache.
  postResponse(e.cmd == 2013 ? "Isp" : "DefaultIsp", ok);
}

void QXChannelSettings::handleIspCfgSetCallback(const DEVICE_STATUS_DESC& e) {
  if (!mine(e, 2014)) return;
  bool ok = e.result == 0;
  if (ok) {
    // The record in the answer is preferred; without a full one, the copy kept by
    // remoteWriteIspCfg() is cached. If neither exists the cache cannot follow the device, and the
    // write is reported as failed even though the result was 0.
    if (e.data != nullptr && e.length == sizeof(tagQX_ISP_CFG))
      setIspCfg(static_cast<const tagQX_ISP_CFG*>(e.data));
    else if (auto written = ispWritten_.get())
      setIspCfg(written.get());
    else
      ok = false;
  }
  postResponse("setIsp", ok);
}

// ---- encoding profiles ----

void QXChannelSettings::getLocalEncTable(tagQX_ENC_PROFILE_TABLE* out) const {
  // Picks the device's encoding profiles that apply to this channel. The output is cleared first,
  // so without a device the caller gets a table with profileNum 0.
  if (out == nullptr) return;
  std::memset(out, 0, sizeof *out);
  auto device = owner_.device();
  if (!device) return;
  const auto table = device->encProfileTable();
  // The count comes from the device's table, so it is capped at the size of the profile array
  // before it is used as an index limit.
  const int limit = std::min<int>(table->profileNum, QX_ENC_PROFILE_MAX);
  // One bit stands for a channel: index 5 gives 1 << 5 = 0x20. The mask keeps the shift below 32,
  // as a wider one would be undefined.
  const uint32_t bit = 1u << (uint32_t(owner_.index()) & 31);
  int copied = 0;
  for (int i = 0; i < limit; ++i) {
    const tagQX_ENC_PROFILE& p = table->profile[i];
    // A profile without channel bits ends the list, even if profileNum promises more.
    if (p.iChnBits == 0) break;
    // Matches are packed to the front: if entries 0 and 2 fit, they become 0 and 1 and profileNum
    // ends as 2.
    if ((uint32_t(p.iChnBits) & bit) != 0) out->profile[copied++] = p;
  }
  out->profileNum = copied;
}

namespace {

// The largest value of a list read up to its first 0.
int64_t largestUpToZero(const int64_t* values, int count) {
  // For 15, 30, 25, 0, 60 the result is 30, because reading stops at the 0. A list that starts
  // with 0 gives 0.
  int64_t best = 0;
  for (int i = 0; i < count && values[i] != 0; ++i) best = std::max(best, values[i]);
  return best;
}

}  // namespace

// Rewrites the substream from the first profile of this channel that matches the cached encoding,
// with either the highest or the default frame rate and bit rate. False means nothing was sent.
bool QXChannelSettings::setSubStream(bool largest) {
  auto cached = encCfgParam();
  if (!cached) {
    // Without the current encoding there is nothing to match or copy. The read is started for a
    // later attempt, and the caller has to call again once it has been answered.
    remoteGetEncCfgParam();
    return false;
  }
  auto local = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  getLocalEncTable(local.get());
  if (local->profileNum < 1) return false;
  const tagQX_ENC_PROFILE* match = nullptr;
  for (int i = 0; i < local->profileNum && match == nullptr; ++i) {
    const tagQX_ENC_PROFILE& p = local->profile[i];
    // One equal resolution, main or sub, is enough, and the first such profile wins, so the order
    // of the device's table decides.
    if (p.mainstream.eResolution == cached->mainstream.eResolution ||
        p.substream.eResolution == cached->substream.eResolution)
      match = &p;
  }
  if (match == nullptr) return false;
  tagQX_CHN_ENC_INFO copy;
  // Starts from the cached record so that fields not set below go back to the device unchanged.
  std::memcpy(&copy, cached.get(), sizeof copy);
  copy.mainstream.iWidth = match->mainstream.iWidth;
  copy.mainstream.iHeight = match->mainstream.iHigh;
  copy.substream.eResolution = match->substream.eResolution;
  copy.substream.iWidth = match->substream.iWidth;
  copy.substream.iHeight = match->substream.iHigh;
  if (largest) {
    // The counts bound the search when a list is full and has no closing 0.
    copy.substream.lFrameRate = largestUpToZero(match->substream.lFrameRate, 25);
    copy.substream.lBitRate = largestUpToZero(match->substream.lBitRate, 16);
  } else {
    copy.substream.lFrameRate = match->substream.lDefFrameRate;
    copy.substream.lBitRate = match->substream.lDefBitRate;
  }
  // True means the write was accepted for sending; the device's answer comes through
  // handleEncParamSetCallback.
  return remoteWriteEncParam(&copy);
}

bool QXChannelSettings::remoteSetSuperSubStream() { return setSubStream(true); }
bool QXChannelSettings::remoteSetDefaultSubStream() { return setSubStream(false); }

// ---- routing ----

namespace {

using Handler = void (QXChannelSettings::*)(const DEVICE_STATUS_DESC&);
// Ties a command to the member function that takes its answer.
struct HandlerRow {
  int32_t cmd;
  Handler handler;
};
using S = QXChannelSettings;
// The first row with the command wins, so a command belongs in one row. 2013 and 2130 deliberately
// lead to the same handler, which tells them apart by the command.
constexpr HandlerRow kHandlers[] = {
    {2001, &S::handleOsdCfgGetCallback},        {2002, &S::handleOsdCfgSetCallback},
    {2005, &S::handleVideoLossGetCallback},     {2006, &S::handleVideoLossSetCallback},
    {2007, &S::handleMotionCfgGetCallback},     {2008, &S::handleMotionCfgSetCallback},
    {2011, &S::handleShelterGetCallback},       {2012, &S::handleShelterSetCallback},
    {2013, &S::handleIspCfgGetCallback},        {2014, &S::handleIspCfgSetCallback},
    {2019, &S::handleEncParamGetCallback},      {2020, &S::handleEncParamSetCallback},
    {2029, &S::handleRecordScheduleGetCallback}, {2030, &S::handleRecordScheduleSetCallback},
    {2057, &S::handlePtzCfgGetCallback},        {2058, &S::handlePtzCfgSetCallback},
    {2066, &S::handleFtpTaskGetCallback},       {2067, &S::handleFtpTaskSetCallback},
    {2126, &S::handlePresetsGetCallback},       {2127, &S::handlePresetSetCallback},
    {2128, &S::handleCruisesGetCallback},       {2129, &S::handleCruiseSetCallback},
    {2130, &S::handleIspCfgGetCallback},        {2149, &S::handleCameraCfgGetCallback},
    {2150, &S::handleCameraCfgSetCallback},
};

}  // namespace

// Finds the handler by command alone; the handler itself compares the channel.
bool QXChannelSettings::handleRemoteConfigEvent(const DEVICE_STATUS_DESC& event) {
  for (const HandlerRow& r : kHandlers) {
    if (r.cmd != event.cmd) continue;
    (this->*r.handler)(event);
    // True says the command is a known one. The handler may still have dropped the event because
    // it belongs to another channel.
    return true;
  }
  return false;
}
