// The device side of library A: listening for a client under the device's
// own ID, with logins to the rendezvous servers and a LAN-search responder.
#pragma once

#include <cstdint>

#include "PPLA_Session.h"

int32_t PPLA_Listen(const char* prefix, uint32_t serialNumber, const char* checkCode, uint32_t timeoutSec,
                    uint16_t udpPort, uint8_t bEnableInternet);
int32_t PPLA_ListenByDID(const char* didText, uint32_t timeoutSec, uint16_t udpPort, uint8_t bEnableInternet);
int32_t PPLA_Listen_Break();
int32_t PPLA_LoginStatus_Check(uint8_t* flagOut);
int32_t PPLA_NetworkDetect(ppla::NetInfo* recordOut, uint16_t udpPort);
int32_t PPLA_NetworkDetectByServer(ppla::NetInfo* recordOut, uint16_t udpPort, const char* serverString);

namespace ppla {
void PPLA_thread_recv_LanSearch(int32_t handle);
}

// Asks the servers about a device ID: 0 with at most answerSize - 1
// characters of the answer (NUL-terminated), or -1.
int32_t PPLA_Query_DID(const char* didText, char* answerOut, int32_t answerSize);
// Writes the session record to the log (level 32).
void PPLA_Session_Dump(int32_t handle);
