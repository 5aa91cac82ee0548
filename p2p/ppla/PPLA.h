// Library A: the PPLA_ calls behind the QXP2P_ API of ../QXP2P.h, with the
// library's own result codes. Calls may come from any thread; the library's
// state sits behind one process-wide mutex (see PPLA_Session.h).
#pragma once

#include <netinet/in.h>

#include <cstdint>

enum PPLA_Result : int32_t {
  PPLA_OK = 0,
  PPLA_ERR_NOT_INITIALIZED = -1,
  PPLA_ERR_ALREADY_INITIALIZED = -2,
  PPLA_ERR_TIMEOUT = -3,
  PPLA_ERR_INVALID_ID = -4,
  PPLA_ERR_INVALID_PARAMETER = -5,
  PPLA_ERR_DEVICE_NOT_ONLINE = -6,
  PPLA_ERR_FAIL_TO_RESOLVE_NAME = -7,
  PPLA_ERR_INVALID_PREFIX = -8,
  PPLA_ERR_ID_OUT_OF_DATE = -9,
  PPLA_ERR_INVALID_SESSION_HANDLE = -11,
  PPLA_ERR_SESSION_CLOSED_REMOTE = -12,
  PPLA_ERR_SESSION_CLOSED_TIMEOUT = -13,
  PPLA_ERR_SESSION_CLOSED_CALLED = -14,
  // The channel's write queue is full: nothing was queued, try again later.
  PPLA_ERR_WRITE_QUEUE_FULL = -15,
  PPLA_ERR_USER_LISTEN_BREAK = -16,
  PPLA_ERR_MAX_SESSION = -17,
  PPLA_ERR_UDP_PORT_BIND_FAILED = -18,
  PPLA_ERR_USER_CONNECT_BREAK = -19,
  PPLA_ERR_SESSION_CLOSED_INSUFFICIENT_MEMORY = -20,
  PPLA_ERR_FAIL_TO_CREATE_THREAD = -22,
};

constexpr uint32_t PPLA_VERSION = 0x01050200;
constexpr int PPLA_MAX_SESSIONS = 256;
constexpr int PPLA_CHANNELS = 8;

// Filled by PPLA_Check.
struct st_PPLA_SessionInfo {
  int32_t Skt;
  sockaddr_in RemoteAddr;
  sockaddr_in MyLocalAddr;
  sockaddr_in MyWanAddr;
  uint32_t ConnectTime;  // seconds since the session became ready
  char DID[24];
  uint8_t bCorD;  // 0 client, 1 device
  uint8_t bMode;  // 0 direct, 1 relay
  uint8_t Reserved[2];
};

int32_t PPLA_Initialize(const char* serverString);
int32_t PPLA_DeInitialize();
uint32_t PPLA_Get_Version();
int32_t PPLA_DID_Check(const char* didText);

int32_t PPLA_Write(int32_t handle, uint8_t channel, const uint8_t* data, int32_t size);
// Waits until PPLA_Write on the channel would take bytes again: PPLA_OK,
// PPLA_ERR_TIMEOUT after timeoutMs, or the code of a session that ended.
int32_t PPLA_Wait_Writable(int32_t handle, uint8_t channel, uint32_t timeoutMs);
int32_t PPLA_Read(int32_t handle, uint8_t channel, uint8_t* buffer, int32_t* inOutSize, uint32_t timeoutMs);
int32_t PPLA_Buffer_Check(int32_t handle, uint8_t channel, uint32_t* unackedOut, uint32_t* readableOut);
int32_t PPLA_Check(int32_t handle, st_PPLA_SessionInfo* infoOut);
int32_t PPLA_Close(int32_t handle);
int32_t PPLA_ForceClose(int32_t handle);
