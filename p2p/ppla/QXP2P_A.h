/*
 * The rest of library A's QXP2P_ calls (the SDK's six are in ../QXP2P.h):
 * each forwards to the PPLA_ call of the same name and returns its codes.
 */
#ifndef TESSARIN_QXP2P_A_H
#define TESSARIN_QXP2P_A_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The network information record that network detection fills. */
typedef struct {
  uint8_t bFlagInternet;     /* a server was reached */
  uint8_t bFlagHostResolved; /* every server name resolved */
  uint8_t bFlagServerHello;  /* a server answered the greeting */
  uint8_t NATType;           /* 0 unknown, 1-3 */
  char MyLanIP[16];
  char MyWanIP[16];
} st_PPLA_NetInfo;

int32_t QXP2P_DeInitialize(void);
uint32_t QXP2P_Get_Version(void);
int32_t QXP2P_DID_Check(const char* didText);
int32_t QXP2P_Connect(const char* didText, uint8_t bEnableLanSearch, uint16_t udpPort);
int32_t QXP2P_Connect_Break(void);
int32_t QXP2P_Close(int32_t session);
int32_t QXP2P_Listen(const char* didText, uint32_t timeoutSec, uint16_t udpPort, uint8_t bEnableInternet);
int32_t QXP2P_Listen_Break(void);
int32_t QXP2P_LoginStatus_Check(uint8_t* flagOut);
int32_t QXP2P_SuperDevice_Enable(uint8_t enable);
int32_t QXP2P_Query_DID(const char* didText, char* answerOut, int32_t answerSize);
int32_t QXP2P_NetworkDetect(st_PPLA_NetInfo* recordOut, uint16_t udpPort);
int32_t QXP2P_NetworkDetectByServer(st_PPLA_NetInfo* recordOut, uint16_t udpPort, const char* serverString);

#ifdef __cplusplus
}
#endif

#endif /* TESSARIN_QXP2P_A_H */
