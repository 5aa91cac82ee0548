// The connect procedure of library A and its control receive thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "PPLA_Session.h"

int32_t PPLA_Connect(const char* prefix, uint32_t serialNumber, const char* checkCode, int8_t bEnableLanSearch,
                     uint16_t udpPort, const char* serverString);
int32_t PPLA_ConnectByServer(const char* didText, int8_t bEnableLanSearch, uint16_t udpPort,
                             const char* serverString);
int32_t PPLA_ConnectByDID(const char* didText, int8_t bEnableLanSearch, uint16_t udpPort);
int32_t PPLA_Connect_Break();

namespace ppla {

void PPLA_thread_recv_Proto(int32_t handle);
// One well-formed datagram met by the control thread of a connect or listen.
void protoHandleDatagram(Session& s, const sockaddr_in& from, uint8_t type, const uint8_t* payload, uint16_t len);

// Where LAN searches go: empty (the default) means every local network's
// broadcast address at the LAN-search port. Settings, process-wide.
void setLanSearchTargets(const std::vector<sockaddr_in>& targets);
void setLanSearchPort(uint16_t port);
uint16_t lanSearchPort();
void sendLanSearchToTargets(int skt);

}  // namespace ppla
