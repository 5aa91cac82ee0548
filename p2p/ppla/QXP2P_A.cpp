/*
 * Gives library A's calls a C interface under QXP2P_ names. Most functions pass their arguments
 * straight on; the two detection calls also translate the library's internal record into the
 * public C one. They do this through a local record, copied out only on success. No state is held
 * here.
 */
#include "QXP2P_A.h"

#include <cstring>

#include "PPLA.h"
#include "PPLA_Connect.h"
#include "PPLA_Listen.h"
#include "PPLA_SuperDevice.h"

// Four single bytes and two 16-byte texts make 36 with no padding. A change that alters this size
// stops the build instead of silently breaking callers.
static_assert(sizeof(st_PPLA_NetInfo) == 36, "network information record");

namespace {

void copyOut(const ppla::NetInfo& in, st_PPLA_NetInfo* out) {
  out->bFlagInternet = in.serverReached;
  out->bFlagHostResolved = in.namesResolved;
  out->bFlagServerHello = in.serverHello;
  out->NATType = in.natType;
  // The size comes from the destination, so 16 bytes are copied and the source array must be at
  // least that long.
  memcpy(out->MyLanIP, in.MyLanIP, sizeof out->MyLanIP);
  memcpy(out->MyWanIP, in.MyWanIP, sizeof out->MyWanIP);
}

}  // namespace

extern "C" {

int32_t QXP2P_DeInitialize(void) { return PPLA_DeInitialize(); }
uint32_t QXP2P_Get_Version(void) { return PPLA_Get_Version(); }
int32_t QXP2P_DID_Check(const char* didText) { return PPLA_DID_Check(didText); }
int32_t QXP2P_Connect(const char* didText, uint8_t bEnableLanSearch, uint16_t udpPort) {
  // The flag is narrowed to a signed byte: 0 and 1 pass unchanged, but 200 would arrive as -56.
  return PPLA_ConnectByDID(didText, int8_t(bEnableLanSearch), udpPort);
}
int32_t QXP2P_Connect_Break(void) { return PPLA_Connect_Break(); }
int32_t QXP2P_Close(int32_t session) { return PPLA_Close(session); }
int32_t QXP2P_Listen(const char* didText, uint32_t timeoutSec, uint16_t udpPort, uint8_t bEnableInternet) {
  return PPLA_ListenByDID(didText, timeoutSec, udpPort, bEnableInternet);
}
int32_t QXP2P_Listen_Break(void) { return PPLA_Listen_Break(); }
int32_t QXP2P_LoginStatus_Check(uint8_t* flagOut) { return PPLA_LoginStatus_Check(flagOut); }
int32_t QXP2P_SuperDevice_Enable(uint8_t enable) { return PPLA_SuperDevice_Enable(enable); }
int32_t QXP2P_Query_DID(const char* didText, char* answerOut, int32_t answerSize) {
  return PPLA_Query_DID(didText, answerOut, answerSize);
}
int32_t QXP2P_NetworkDetect(st_PPLA_NetInfo* recordOut, uint16_t udpPort) {
  // A null record is handed on, so the library call decides which code to return.
  if (!recordOut) return PPLA_NetworkDetect(nullptr, udpPort);
  ppla::NetInfo rec;
  const int32_t r = PPLA_NetworkDetect(&rec, udpPort);
  // On failure the caller's record keeps its old contents.
  if (r == 0) copyOut(rec, recordOut);
  return r;
}
// Follows the same steps as QXP2P_NetworkDetect, with the server string passed through unchanged.
int32_t QXP2P_NetworkDetectByServer(st_PPLA_NetInfo* recordOut, uint16_t udpPort, const char* serverString) {
  if (!recordOut) return PPLA_NetworkDetectByServer(nullptr, udpPort, serverString);
  ppla::NetInfo rec;
  const int32_t r = PPLA_NetworkDetectByServer(&rec, udpPort, serverString);
  if (r == 0) copyOut(rec, recordOut);
  return r;
}

}  // extern "C"
