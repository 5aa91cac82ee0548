// Test-only entries: ready sessions made on 127.0.0.1 without a connect, so
// the DRW channels can be driven before the rendezvous exists.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "PPLA_Session.h"

namespace ppla {

// A ready session bound to 127.0.0.1:localPort (0: any) whose peer is remote,
// which must be a loopback address. Its data threads run unless startThreads
// is false. The handle, or a negative code (-1 not initialised, -5 remote not
// on loopback, -17, -18, -22).
int32_t testOpenSession(const sockaddr_in& remote, uint16_t localPort = 0, uint8_t role = 0, bool startThreads = true,
                        const char* did = "TEST-000001-ABCD");
// Two ready sessions that are each other's peer: 0, or a negative code.
int32_t testOpenPair(int32_t* client, int32_t* device);
// The local port of a session's socket.
uint16_t testLocalPort(int32_t handle);
Session& testSession(int32_t handle);

}  // namespace ppla
