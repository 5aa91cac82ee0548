#pragma once
// The SDK's device events, turned into calls on the device or one of its
// channels.
//
// Thread use: called by the SDK on its threads of the device (the session
// scheduler, and the receive thread for pushes, channel reports, motion,
// progress and some results). Never blocks that thread: closes go to the
// device's queue.

#include "SurveillanceSDK.h"

enum class QXEventRoute {
  Ignored,
  Device,          // a settings result of the device
  Channel,         // a settings result of channel `channel`
  Login,           // 2087
  ChannelInfo,     // 2119
  SeekRefusal,     // 2072
  LiveOpen,        // 2089
  PlaybackOpen,    // 2092, 2094
  PlaybackClose,   // 2095: the device's answer to a playback close
  RecordSearch,    // 2113
  ConnectionLoss,  // 2115
  Motion,          // 2144
};

QXEventRoute qxEventRoute(int32_t cmd);

// The DeviceStatusCallbackFn given to the SDK at login; context is the QXDevice.
extern "C" void deviceEventCallback(void* context, DEVICE_STATUS_DESC event);
