// The relay service of a device (a "super device"): when a server asks, it
// pairs one client with one device by a random magic word and forwards
// datagrams between exactly those two. One process-wide service; its thread
// is owned here and joined by PPLA_SuperDevice_Enable(0) and DeInitialize.
#pragma once

#include <cstdint>

#include "PPLA_Wire.h"

int32_t PPLA_SuperDevice_Enable(uint8_t enable);

namespace ppla {

// Starts the service for a session's ID when enabled and idle (the control
// thread's answer to MSG_SDEV_RUN from a server). True when started.
bool superDeviceStart(const DidParts& did);
// Stops the service and joins its thread.
void superDeviceStop();
// 0 idle, 1 logging in, 2 relaying, 3 stopping.
int superDeviceState();
uint16_t superDevicePort();

}  // namespace ppla
