/*
 * Receives the SDK's device events and hands each to the device or channel it concerns. The
 * callback looks the event code up in a sorted table and switches on the route found there; codes
 * without a row are dropped. Settings answers go on to the handlers of the device or channel,
 * while stream opens, recording searches and motion flags are worked out here. The code runs on
 * the thread that raised the event, so closing a stream is queued on the device's request queue
 * instead of being done in place.
 */
#include "QXDeviceEventRouter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"

namespace {

struct RouteRow {
  int32_t cmd;
  QXEventRoute route;
};

using R = QXEventRoute;
// One row per event the model looks at, sorted by code.
constexpr RouteRow kRoutes[] = {
    {2001, R::Channel}, {2002, R::Channel}, {2005, R::Channel}, {2006, R::Channel}, {2007, R::Channel},
    {2008, R::Channel}, {2011, R::Channel}, {2012, R::Channel}, {2013, R::Channel}, {2014, R::Channel},
    {2015, R::Device},  {2016, R::Device},  {2017, R::Device},  {2018, R::Device},  {2019, R::Channel},
    {2020, R::Channel}, {2021, R::Device},  {2022, R::Device},  {2023, R::Device},  {2024, R::Device},
    {2025, R::Device},  {2026, R::Device},  {2027, R::Device},  {2028, R::Device},  {2029, R::Channel},
    {2030, R::Channel}, {2037, R::Device},  {2038, R::Device},  {2039, R::Device},  {2040, R::Device},
    {2041, R::Device},  {2042, R::Device},  {2043, R::Device},  {2044, R::Device},  {2045, R::Device},
    {2046, R::Device},  {2049, R::Device},  {2050, R::Device},  {2051, R::Device},  {2052, R::Device},
    {2053, R::Device},  {2054, R::Device},  {2055, R::Device},  {2056, R::Device},  {2057, R::Channel},
    {2058, R::Channel}, {2059, R::Device},  {2060, R::Device},  {2061, R::Device},  {2062, R::Device},
    {2064, R::Device},  {2065, R::Device},  {2066, R::Channel}, {2067, R::Channel}, {2072, R::SeekRefusal},
    {2073, R::Device},  {2074, R::Device},  {2075, R::Device},  {2076, R::Device},  {2077, R::Device},
    {2078, R::Device},  {2079, R::Device},  {2080, R::Device},  {2087, R::Login},   {2089, R::LiveOpen},
    {2091, R::Device},  {2092, R::PlaybackOpen}, {2094, R::PlaybackOpen}, {2095, R::PlaybackClose}, {2096, R::Device}, {2098, R::Device},
    {2099, R::Device},  {2100, R::Device},  {2101, R::Device},  {2102, R::Device},  {2103, R::Device},
    {2104, R::Device},  {2109, R::Device},  {2110, R::Device},  {2111, R::Device},  {2112, R::Device},
    {2113, R::RecordSearch}, {2115, R::ConnectionLoss}, {2116, R::Device}, {2117, R::Device}, {2118, R::Device},
    {2119, R::ChannelInfo}, {2120, R::Device}, {2121, R::Device}, {2122, R::Device}, {2123, R::Device},
    {2124, R::Device},  {2126, R::Channel}, {2127, R::Channel}, {2128, R::Channel}, {2129, R::Channel},
    {2130, R::Channel}, {2131, R::Device},  {2132, R::Device},  {2133, R::Device},  {2134, R::Device},
    {2135, R::Device},  {2136, R::Device},  {2137, R::Device},  {2144, R::Motion},  {2147, R::Device},
    {2149, R::Channel}, {2150, R::Channel},
};
// The look-up is a binary search, so a row out of order could be missed without any error; this
// stops the build instead. Equal codes would still pass, and the look-up would then take the first
// of them.
static_assert(std::is_sorted(std::begin(kRoutes), std::end(kRoutes),
                             [](const RouteRow& a, const RouteRow& b) { return a.cmd < b.cmd; }));

constexpr int kRecordPageEntries = QX_REC_FILE_PAGE;

// The queued work holds a strong reference, so the device lives until it has run. When no shared
// owner is left, the work is dropped.
void queueOnDevice(QXDevice* device, std::function<void(QXDevice&)> work) {
  auto self = device->weak_from_this().lock();
  if (!self) return;
  self->deviceRequestQueue().async([self, work = std::move(work)] { work(*self); });
}

// Rules of a stream open result on one of the channel's two statuses.
void streamOpenResult(QXDevice* device, const QXChannelPtr& channel, int32_t result, bool playback) {
  auto status = [&] { return playback ? channel->playbackStatus() : channel->previewStatus(); };
  auto set = [&](int s) { playback ? channel->setPlaybackStatus(s) : channel->setPreviewStatus(s); };
  auto queueClose = [&] {
    queueOnDevice(device, [channel, playback](QXDevice&) { playback ? channel->playbackClose() : channel->close(); });
  };
  // A failure or time-out counts only while the open is still awaited; one that arrives late
  // leaves an opened or closed stream as it is.
  if (result == QX_SESSION_FAILED || result == QX_SESSION_TIMEOUT) {
    if (status() == QXChannelStreamStatusOpening) {
      queueClose();
      set(QXChannelStreamStatusOpenFailed);
    }
  } else if (result == QX_SESSION_OK) {
    if (status() == QXChannelStreamStatusOpening) set(QXChannelStreamStatusOpened);
    // A success can arrive after the open was given up, for example after a time-out set the
    // status to failed. The session then exists with nobody using it, so it is closed. The line
    // above changes only an opening stream, so a normal success does not get here.
    if (status() == QXChannelStreamStatusOpenFailed) queueClose();
  } else {
    // The device refused the stream: the session it may have left open is
    // closed too, so a later open starts afresh.
    set(QXChannelStreamStatusOpenFailed);
    queueClose();
  }
}

// Adds one page of search results to the channel and posts the end of the search when no further
// page is expected. A failed, empty or missing page ends it at once with the event's own result,
// which is 0 for a day without recordings.
void recordSearchPage(const QXChannelPtr& channel, const DEVICE_STATUS_DESC& e) {
  int32_t count = 0;
  if (e.data != nullptr && e.length >= 4) std::memcpy(&count, e.data, 4);
  // The end tells a failed page from an empty day, so no failure passes for "no recordings".
  auto end = [&](int32_t result) {
    NotificationCenter::defaultCenter().post(QXNotification::ChannelPlaybackFileSearchDidEnd, channel.get(),
                                             {{QXNotification::KeySearchResult, int(result)}});
  };
  if (e.result != 0 || e.length == 0 || e.data == nullptr || count < 1) {
    end(e.result);
    return;
  }
  // At most a page, and never beyond the payload.
  constexpr uint64_t kHead = offsetof(REC_FILE_LIST, files);
  // Whole entries that the payload has room for after the head; a payload no longer than the head
  // gives 0, which also keeps the unsigned subtraction from wrapping. With a count of 5 and room
  // for two and a half entries, fit is 2 and two entries are read.
  const uint64_t fit = e.length > kHead ? (e.length - kHead) / sizeof(REC_FILE_INFO) : 0;
  const uint64_t entries = std::min<uint64_t>({uint64_t(count), uint64_t(kRecordPageEntries), fit});
  const uint8_t* at = static_cast<const uint8_t*>(e.data) + kHead;
  for (uint64_t i = 0; i < entries; ++i) {
    REC_FILE_INFO entry;
    // Copied out because the payload need not be aligned for the record type.
    std::memcpy(&entry, at + i * sizeof(REC_FILE_INFO), sizeof entry);
    channel->addRecordFileFromEntry(entry);
  }
  // A full page means more may follow, so the end is left to a later event. The count the device
  // reported decides this, not the number of entries read.
  if (count < kRecordPageEntries) end(0);
}

// The payload holds one byte per channel, indexed by channel number, and any other length is
// ignored. A notification goes out only when a channel's flag changes, and the flag is set first
// so that receivers read the new value.
void motion(QXDevice* device, const DEVICE_STATUS_DESC& e) {
  if (e.length != QX_MAX_CHANNELS || e.data == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(e.data);
  for (const auto& c : device->channels()) {
    const int i = c->index();
    if (i < 0 || i >= QX_MAX_CHANNELS) continue;
    const bool on = bytes[i] != 0;
    if (c->isMotion() == on) continue;
    c->setIsMotion(on);
    NotificationCenter::defaultCenter().post(
        on ? QXNotification::ChannelMotionIsTrue : QXNotification::ChannelMotionIsFalse, c.get());
  }
}

}  // namespace

// The search finds the first row whose code is not below cmd, so the code must still be compared:
// 2003 lands on the row of 2005 and is ignored, and a code above the last row reaches the end of
// the table.
QXEventRoute qxEventRoute(int32_t cmd) {
  auto it = std::lower_bound(std::begin(kRoutes), std::end(kRoutes), cmd,
                             [](const RouteRow& r, int32_t c) { return r.cmd < c; });
  return it != std::end(kRoutes) && it->cmd == cmd ? it->route : QXEventRoute::Ignored;
}

extern "C" void deviceEventCallback(void* context, DEVICE_STATUS_DESC event) {
  if (context == nullptr) return;
  // The context must have been registered as a QXDevice pointer. The class has several bases, and
  // a pointer to one of them passed through void would come back as a wrong address.
  auto* device = static_cast<QXDevice*>(context);
  // A payload the SDK claims without a buffer is no payload.
  if (event.data == nullptr) event.length = 0;
  switch (qxEventRoute(event.cmd)) {
    case QXEventRoute::Ignored:
      return;
    case QXEventRoute::Device:
      device->handleRemoteConfigEvent(event);  // settings rows first: their caches before the signal
      // The record days are cached before the general handler below runs, as the settings caches
      // are.
      if (event.cmd == 2102) device->handleRecFileDaysGetCallback(event);
      device->handleSettingEvent(event);
      return;
    case QXEventRoute::Channel:
      if (auto c = device->channelAt(event.channel)) {
        c->handleRemoteConfigEvent(event);
        c->handleSettingEvent(event);
      }
      return;
    case QXEventRoute::Login:
      device->handleLoginCallback(event);
      return;
    case QXEventRoute::ChannelInfo:
      device->handleDeviceChannleContentInfoCallback(event);
      return;
    case QXEventRoute::SeekRefusal:
      // Other results of this event leave the seek flag as it is.
      if (event.result == 1008) device->setIsNotSupportSeek(true);
      return;
    case QXEventRoute::LiveOpen:
    case QXEventRoute::PlaybackOpen:
      // Only the low five bits select the channel, so the index is always 0 to 31; 35 gives
      // channel 3. The settings route above passes the number unmasked. Code 2089 is the live
      // stream, the other codes routed here are playback.
      if (auto c = device->channelAt(event.channel & 31))
        streamOpenResult(device, c, event.result, event.cmd != 2089);
      return;
    case QXEventRoute::PlaybackClose:
      if (auto c = device->channelAt(event.channel & 31)) c->playbackCloseAnswered();
      return;
    case QXEventRoute::RecordSearch:
      if (auto c = device->channelAt(event.channel & 31)) recordSearchPage(c, event);
      return;
    case QXEventRoute::ConnectionLoss:
      // Running transfers are failed before the notification, so its receivers find them already
      // ended.
      device->failRunningTransfers();  // their end events will not come
      NotificationCenter::defaultCenter().post(QXNotification::DeviceConnectionInvalid, &QXDeviceManager::shared(),
                                               userInfoWithDevice(device->weak_from_this().lock()));
      return;
    case QXEventRoute::Motion:
      motion(device, event);
      return;
  }
}
