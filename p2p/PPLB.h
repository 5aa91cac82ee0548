/*
 * P2P library B: sessions (PPLB_) and reliable streams (RLS_) for devices
 * whose UID is 20 characters or longer. Implemented by the P2P transport
 * library; SDK tests link the fake in p2p/testing instead.
 */
#ifndef TESSARIN_PPLB_H
#define TESSARIN_PPLB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  PPLB_OK = 0,
  PPLB_ERR_ALREADY_INITIALIZED = -3,
  PPLB_ERR_NO_SESSION_TABLE = -4,
  PPLB_ERR_THREAD_START = -5
};

enum { RLS_ERR_ALREADY_INITIALIZED = -10001, RLS_ERR_TIMEOUT = -10007, RLS_ERR_INVALID_ID = -10008 };

/* One-time initialisation (udpPort 0: any local port); starts the library's
 * process-wide threads. 0, -3 already initialised, -4 no session table, -5 a
 * thread could not be started. */
int32_t PPLB_Initialize2(int32_t udpPort);

/* Initialises the reliable-stream layer: its channel count (0 or more), or
 * -10001 when already initialised. */
int32_t RLS_Initialize(void);

void PPLB_Set_Max_Session_Count(uint32_t count);

/* Guarded group option: with value non-zero, a group answer without the
 * option bit ends the connect (and the device's group query) with -40;
 * nothing is changed with a wrong guard. The getter returns the second
 * option bit of the last group answer that counted (0 or 1), and 1 with a
 * wrong guard. */
void PPLB_Set_Group_Option_Flag(uint32_t guard, uint32_t value);
uint32_t PPLB_Get_Group_Option_Bit(uint32_t guard);
/* Server settings, each list of "host[:port]" entries separated by commas:
 * up to five master servers (default port 10240) and an optional
 * usage-report server (default port 21047). Nothing is built in: empty
 * settings contact no server and send no report. 0, or -1 for a malformed
 * or unresolvable entry. */
int32_t PPLB_Set_Servers(const char* masters, const char* reportServer);
/* The TCP fallback ports (1 to 5; null or empty: 21047, 8080, 80, 443,
 * 8000) and internet-test addresses ("host[:port]", default port 80, at
 * most four; empty: no internet test). 0, or -1 for a malformed entry. */
int32_t PPLB_Set_TCP_Fallback(const char* ports, const char* internetTestAddresses);

/* Opens a session to the device with that UID; blocks until connected or
 * failed. Returns the session id (0 or more) or a negative error. */
int32_t PPLB_Connect_ByUID(const char* uid);

/* Stops every connect in progress that did not reserve its slot. */
void PPLB_Connect_Stop(void);

/* Reserves a session slot for one later connect: its id, -12 when the
 * library is not initialised, -18 when no slot is free. */
int32_t PPLB_Session_Alloc(void);

/* As PPLB_Connect_ByUID, into the slot reserved by PPLB_Session_Alloc; only
 * that slot's own stop ends it, and it does not wait for other connects.
 * -14 for a slot that is not reserved. A failure frees the slot. */
int32_t PPLB_Connect_ByUID_Session(const char* uid, int32_t sid);

/* Stops only the connect into that reserved slot: 0, -12, -14 for an id out
 * of range. */
int32_t PPLB_Connect_Stop_Session(int32_t sid);

void PPLB_Session_Close(int32_t sid);

/* Creates the reliable stream on a channel of the session: its id (0 or more)
 * or a negative error (channel already in use, table full). */
int32_t RLS_Create(int32_t sid, uint32_t timeoutMs, uint8_t channel);

/* Sends bytes reliably: the count written. */
int32_t RLS_Write(int32_t rlsId, const uint8_t* data, int32_t size);

/* Bytes read (0 or more) or a negative error; -10007 is a time-out. */
int32_t RLS_Read(int32_t rlsId, uint8_t* buffer, int32_t size, uint32_t timeoutMs);

/* 0, or -10008 for a stream that does not exist. */
int32_t RLS_Destroy(int32_t rlsId);

#ifdef __cplusplus
}
#endif

#endif /* TESSARIN_PPLB_H */
