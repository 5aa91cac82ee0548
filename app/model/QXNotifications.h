// Names and user-info keys of the model's notifications (NotificationCenter).
// Channel status notifications are posted on the main queue; device status,
// motion and setting answers on the thread that raised them, so observers
// that touch windows move to the main queue.
#pragma once

namespace QXNotification {

inline constexpr const char* DeviceStatusDidChannged = "DeviceStatusDidChanngedNotification";
inline constexpr const char* DeviceConnectionInvalid = "DeviceConnectionInvalidNotification";
inline constexpr const char* DeviceWillBeRemoved = "DeviceWillBeRemovedNotification";
inline constexpr const char* DeviceDidBeRemoved = "DeviceDidBeRemovedNotification";
inline constexpr const char* DevicesWindowDidAddNewDevice = "DevicesWindowDidAddNewDeviceNotification";
inline constexpr const char* DeviceWillReboot = "DeviceWillRebootNotification";
inline constexpr const char* DeviceDidReboot = "DeviceDidRebootNotification";
inline constexpr const char* DeviceChannelContentsDidChannged = "DeviceChannelContentsDidChanngedNotification";
inline constexpr const char* DeviceMessageDidChannged = "DeviceMessageDidChanngedNotification";
inline constexpr const char* ChannelPreviewStautsDidChannged = "ChannelPreviewStautsDidChanngedNotification";
inline constexpr const char* ChannelPlaybackStautsDidChannged = "ChannelPlaybackStautsDidChanngedNotification";
inline constexpr const char* ChannelPlaybackFileSearchDidEnd = "ChannelPlaybackFileSearchDidEndNotification";
inline constexpr const char* ChannelMotionIsTrue = "ChannelMotionIsTrueNotification";
inline constexpr const char* ChannelMotionIsFalse = "ChannelMotionIsFalseNotification";
inline constexpr const char* PlaybackRecordDaysResponse = "PlaybackRecordDaysResponseNotification";

inline constexpr const char* KeyDevice = "key.device";  // a QXDevicePtr
inline constexpr const char* KeyDeviceIdentify = "key.device.identify";
inline constexpr const char* KeyDeviceAdd = "key.device.add";
inline constexpr const char* KeyDeviceModify = "key.device.modify";
inline constexpr const char* KeyDeviceHostChanged = "key.device.hostChanged";
inline constexpr const char* KeyDeviceUserChanged = "key.device.userChanged";
inline constexpr const char* KeyRemoteConfigDevice = "remote.config.key.device";  // a QXDevicePtr
// Of "ChannelPlaybackFileSearchDidEndNotification": the device's result of
// the page that ended the search (an int; 0 a complete search, also of an
// empty day, anything else a failed one).
inline constexpr const char* KeySearchResult = "key.search.result";

}  // namespace QXNotification
