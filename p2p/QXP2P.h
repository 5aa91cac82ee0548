/*
 * P2P library A: the calls the SDK makes to reach a device whose UID is
 * shorter than 20 characters. Implemented by the P2P transport library; SDK
 * tests link the fake in p2p/testing instead.
 */
#ifndef TESSARIN_QXP2P_H
#define TESSARIN_QXP2P_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QXP2P_OK = 0,
  QXP2P_ERR_ALREADY_INITIALIZED = -2,
  QXP2P_ERR_TIMEOUT = -3,          /* read: *size holds the bytes read so far */
  QXP2P_ERR_INVALID_PARAMETER = -5, /* bad channel or argument */
  QXP2P_ERR_INVALID_SESSION = -11,
  QXP2P_ERR_REMOTE_CLOSED = -12,
  QXP2P_ERR_SESSION_TIMEOUT = -13,
  QXP2P_ERR_LOCAL_CLOSED = -14,
  QXP2P_ERR_NO_BLOCK = -20         /* block allocation failed */
};

/* One-time initialisation with the rendezvous server list: 0, -2 when already
 * initialised, another negative value on failure. */
int32_t QXP2P_Initialize(const char* serverList);

/* Opens a session to the device with that UID; blocks until ready or failed.
 * lanSearch 1 allows a LAN search, udpPort 0 picks a random local port.
 * Returns the session handle (0-255) or a negative error. */
int32_t QXP2P_ConnectByServer(const char* uid, uint8_t lanSearch, uint16_t udpPort, const char* serverList);

/* Queues bytes on the session's reliable channel: bytes accepted, or a negative error. */
int32_t QXP2P_Write(int32_t session, uint8_t channel, const uint8_t* data, int32_t size);

/* Reads up to *size bytes, waiting at most timeoutMs: 0 with *size bytes read,
 * -3 on time-out with *size set to the bytes read so far, or a negative error. */
int32_t QXP2P_Read(int32_t session, uint8_t channel, uint8_t* buffer, uint32_t* size, uint32_t timeoutMs);

/* Bytes still unsent and bytes ready to read on the channel (either pointer may be null). */
int32_t QXP2P_Buffer_Check(int32_t session, uint8_t channel, uint32_t* unsentWrite, uint32_t* readable);

/* Marks the session closed and releases it: 0, or -11 for a bad session. */
int32_t QXP2P_ForceClose(int32_t session);

#ifdef __cplusplus
}
#endif

#endif /* TESSARIN_QXP2P_H */
