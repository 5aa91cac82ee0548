/*
 * P2P library B as implemented here: sessions (PPLB_), reliable streams
 * (RLS_) and their result codes. p2p/PPLB.h declares the subset the SDK
 * calls; this header is the whole library.
 *
 * Threads: PPLB_Initialize2 (or PPLB_Initialize) starts the receive, tick
 * and periodic-sender threads (and the names' resolver) and
 * PPLB_DeInitialize joins them; each stream owns one send thread,
 * joined by RLS_Destroy, RLS_Abort or a failing RLS_Create. No callback is
 * made while the library holds its locks. Initialisation and
 * de-initialisation must not race with other calls.
 */
#ifndef TESSARIN_PPLB_LIBRARY_H
#define TESSARIN_PPLB_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum PPLB_Result {
  PPLB_RESULT_OK = 0,
  PPLB_RESULT_ERROR = -1,
  PPLB_RESULT_ALREADY_INITIALIZED = -3,
  PPLB_RESULT_NO_TABLE = -4,
  PPLB_RESULT_THREAD = -5,
  PPLB_RESULT_SOCKET = -6,
  PPLB_RESULT_SOCKET_OPTION = -7,
  PPLB_RESULT_BIND = -8,
  PPLB_RESULT_INVALID_UID = -10,
  PPLB_RESULT_NOT_INITIALIZED = -12,
  PPLB_RESULT_TIMEOUT = -13,
  PPLB_RESULT_INVALID_SESSION = -14,
  PPLB_RESULT_NO_SLOT = -18,
  PPLB_RESULT_CLOSED_BY_PEER = -22,
  PPLB_RESULT_SESSION_TIMEOUT = -23,
  PPLB_RESULT_REFUSED = -24,
  PPLB_RESULT_CHANNEL = -26,
  PPLB_RESULT_ABORTED = -27,
  PPLB_RESULT_NAMES_MISSING = -28,
  PPLB_RESULT_CERTIFICATION_FAILED = -29, /* refused, or out of rounds on the device side */
  PPLB_RESULT_NO_FREE_CHANNEL = -31,
  PPLB_RESULT_CLIENT_NOT_CERTIFYING = -34, /* device mode 1, client mode 0 */
  PPLB_RESULT_CLIENT_CERTIFYING = -35, /* device mode 0, client mode 1 */
  PPLB_RESULT_DEVICE_NOT_CERTIFYING = -36, /* client mode 1, device mode 0; or out of rounds */
  PPLB_RESULT_DEVICE_CERTIFYING = -37, /* client mode 0, device mode 1 */
  PPLB_RESULT_BAD_SECURITY_MODE = -38,
  PPLB_RESULT_NOTHING_REACHABLE = -41,
  PPLB_RESULT_NO_PARTIAL = -47,
  PPLB_RESULT_REFUSED_BY_PEER = -48
};

enum RLS_Result {
  RLS_RESULT_NOT_INITIALIZED = -10000,
  RLS_RESULT_ALREADY_INITIALIZED = -10001,
  RLS_RESULT_NO_SLOT = -10002,
  RLS_RESULT_NO_MEMORY = -10003,
  RLS_RESULT_THREAD = -10004,
  RLS_RESULT_NOT_CONNECTED = -10006,
  RLS_RESULT_TIMEOUT = -10007,
  RLS_RESULT_INVALID_ID = -10008,
  RLS_RESULT_PEER_FINISHED = -10009,
  RLS_RESULT_PEER_ABORTED = -10010,
  RLS_RESULT_ABORTING = -10011,
  RLS_RESULT_CHANNEL_IN_USE = -10012,
  RLS_RESULT_INVALID_ARGUMENT = -10014,
  RLS_RESULT_CREATE_CANCELLED = -10015,
  RLS_RESULT_PEER_CANCELLED = -10016
};

/* The fixed 32-bit argument of the guarded entries. */
#define PPLB_GUARD_WORD 0x5EC1A77Bu
#define RLS_ACCESS_WORD 0x7A11C0DEu

typedef struct st_PPLB_SessionInfo {
  uint8_t mode; /* 0 P2P, 1 relay, 2 LAN */
  uint8_t role; /* 0 client, 1 device */
  char uid[21];
  char peerIp[17];
  uint16_t peerPort;
  uint32_t packetsSent;
  uint32_t packetsReceived;
  uint32_t addressWord;
  uint16_t groupKey[3];
  uint8_t deviceNatType;
  uint8_t enciphered;
} st_PPLB_SessionInfo;

typedef struct st_PPLB_LanEntry {
  char uid[21];
  char ip[17];
  uint16_t port;
  uint8_t reserved[2];
} st_PPLB_LanEntry;

typedef struct st_PPLB_LanEntryNamed {
  char uid[21];
  char ip[17];
  uint16_t port;
  char name[129];
  uint8_t reserved;
} st_PPLB_LanEntryNamed;

typedef struct st_PPLB_LanEntryListed {
  char uid[21];
  char ip[17];
  uint16_t port;
  uint8_t reserved[48];
} st_PPLB_LanEntryListed;

typedef struct st_RLS_Status {
  uint16_t unansweredKeepAlives;
  uint16_t keepAliveLimit;
  uint32_t unacknowledgedBytes;
  uint32_t unreadBytes;
} st_RLS_Status;

typedef struct st_RLS_PrivateStatus {
  uint16_t unansweredKeepAlives;
  uint16_t keepAliveLimit;
  uint32_t unacknowledgedBytes;
  uint32_t unreadBytes;
  uint16_t window;
  uint16_t streamsCreated;
} st_RLS_PrivateStatus;

typedef void (*PPLB_StatusCallback)(int32_t sid, int32_t reason);
typedef void (*PPLB_ChannelCallback)(int32_t sid, uint8_t channel, const uint8_t* data, uint32_t length,
                                     int32_t status);

int32_t PPLB_Initialize2(int32_t udpPort);
/* Initialises with master-server host names ("host[:port]", default port
 * 10240) instead of the server settings: name1 and name2 are the servers',
 * name3 and name4 more names to resolve; NULL or "" is not given. 0, -3,
 * PPLB_RESULT_NAMES_MISSING (name1 and name2 not given), -1 a name of 128
 * characters or more, -4, -5. Unless name1 or name2 is "127.0.0.1" or
 * "0.0.0.0" (a device on the LAN only: its login contacts no server), a
 * thread that PPLB_DeInitialize joins resolves the names; connects and the
 * device login wait for them. */
int32_t PPLB_Initialize(int32_t udpPort, const char* name1, const char* name2, const char* name3,
                        const char* name4);
int32_t PPLB_DeInitialize(void);
void PPLB_Get_Version(uint32_t* version);
void PPLB_Set_Max_Session_Count(uint32_t count);
void PPLB_Set_Group_Option_Flag(uint32_t guard, uint32_t value);
uint32_t PPLB_Get_Group_Option_Bit(uint32_t guard);
void PPLB_Set_LAN_Phase_Time(uint32_t ms);
void PPLB_Set_Punch_Phase_Time(uint32_t ms);
void PPLB_Set_Internet_Test_Wait(uint32_t ms);
void PPLB_Set_TCP_First(void);
uint32_t PPLB_Get_NAT_Type(uint32_t guard);
int32_t PPLB_OpenUDP_P2PSocket(void);

int32_t PPLB_Session_Write(int32_t sid, const uint8_t* data, int32_t length, uint8_t channel);
int32_t PPLB_Session_Read(int32_t sid, uint8_t* buffer, int32_t size, int32_t timeoutMs, uint8_t channel);
int32_t PPLB_Session_Read_Ex(int32_t sid, uint8_t* buffer, int32_t size, int32_t timeoutMs, uint16_t* word6,
                             uint8_t* outOfOrder, uint8_t channel);
int32_t PPLB_Session_Channel_On(int32_t sid, uint8_t channel);
int32_t PPLB_Session_Channel_Off(int32_t sid, uint8_t channel);
int32_t PPLB_Session_Get_Free_Channel(int32_t sid);
int32_t PPLB_Session_Check(int32_t sid, st_PPLB_SessionInfo* info);
int32_t PPLB_Session_Set_Status_Callback(int32_t sid, PPLB_StatusCallback callback);
int32_t PPLB_Session_Set_Partial_Scrambling(int32_t sid, uint8_t on);
int32_t PPLB_Session_Get_Peer_Version(int32_t sid);
int32_t PPLB_Session_Set_Channel_Callback(int32_t sid, uint8_t channel, PPLB_ChannelCallback callback,
                                          uint32_t guard);
/* LAN searches (one at a time): devices found within waitMs, each UID
 * once, at most count; -46 for no array, count below 1 or wait 0. The
 * count search returns a malloc'd list (free() it) of every device found in
 * 2 s, and null with a wrong guard. */
int32_t PPLB_Lan_Search(st_PPLB_LanEntry* entries, int32_t count, uint32_t waitMs);
int32_t PPLB_Lan_Search_Named(st_PPLB_LanEntryNamed* entries, int32_t count, uint32_t waitMs);
st_PPLB_LanEntryListed* PPLB_Lan_Search_Count(uint32_t* count, uint32_t guard);
void PPLB_Set_Device_Name(const char* name);
/* Where LAN searches go: "host[:port]" entries (default port 32761), at
 * most 16; empty: the broadcast address of every interface. */
int32_t PPLB_Set_LAN_Search_Destinations(const char* list);

/* Server settings: up to five master servers and an optional usage-report
 * server, each "host[:port]" (default ports 10240 and 21047), separated by
 * commas. Nothing is built in: empty settings mean no server is contacted
 * and no report is sent. 0, or -1 for a malformed or unresolvable entry
 * (the settings then stay as they were). */
int32_t PPLB_Set_Servers(const char* masters, const char* reportServer);
/* The TCP fallback: the ports master server i is tried on when UDP does not
 * reach the masters (i-th entry, the list repeating when shorter; 1 to 5
 * ports; null or empty: 21047, 8080, 80, 443, 8000), and the addresses of the
 * internet test that decides whether the network or only the masters are
 * out of reach ("host[:port]", default port 80, at most four; empty: no
 * test, which counts as not reachable). 0, or -1 for a malformed entry (the
 * settings then stay as they were). */
int32_t PPLB_Set_TCP_Fallback(const char* ports, const char* internetTestAddresses);

/* Connects to the device with that UID (LAN phase; the server phases need
 * configured master servers). The session id, or a negative result. */
int32_t PPLB_Connect_ByUID(const char* uid);
int32_t PPLB_Connect_ByUID_Session(const char* uid, int32_t sid);
void PPLB_Session_Close(int32_t sid);
int32_t PPLB_Session_Alloc(void);
int32_t PPLB_Connect_Stop_Session(int32_t sid);
void PPLB_Connect_Stop(void);

/* Test entries: connect a session to a peer at a known IPv4 address (the
 * device side of the knock exchange runs in the peer), and make this process
 * the device side for one UID, granting sessions only to the given peer. */
int32_t PPLB_Test_Connect_Peer(const char* uid, const char* ipv4, uint16_t port, int32_t timeoutMs);
int32_t PPLB_Test_Listen(const char* uid, const char* peerIpv4, uint16_t peerPort);
int32_t PPLB_Test_Accept(void);
uint16_t PPLB_Test_Local_Port(void);

/* Device role. The login checks the UID (20 letters and digits; three
 * rejected UIDs lock every later login out), opens the LAN search socket and,
 * with master servers configured, logs in to the UID's group servers and
 * keeps the login fresh from a thread that PPLB_DeInitialize joins. The two
 * strings are kept (at most 24 bytes each) and not sent. */
typedef void (*PPLB_LoginStatusCallback)(uint32_t status);
int32_t PPLB_Device_Login(const char* uid, const char* string1, const char* string2);
/* The login status bits (4 login answered, 8 server state, 2 UID known);
 * flags gets bit 0 (LAN socket open) and bit 1 (server thread runs). */
int32_t PPLB_Get_Login_Status(uint32_t* flags);
void PPLB_Set_Login_Status_Callback(PPLB_LoginStatusCallback callback);
/* The next session a client opened to this device; timeout 0 waits without
 * end. -12, -17, -18, -39 after PPLB_Listen_Exit, -13. */
int32_t PPLB_Listen(uint32_t timeoutMs);
void PPLB_Listen_Exit(void);
/* Before the login: the LAN search port (default 32761, 0: any); the port
 * the device's LAN socket got. */
void PPLB_Set_LAN_Search_Port(uint16_t port);
uint16_t PPLB_Get_LAN_Socket_Port(void);

int32_t RLS_Initialize(void);
int32_t RLS_DeInitialize(void);
int32_t RLS_Create(int32_t sid, uint32_t timeoutMs, uint8_t channel);
int32_t RLS_Write(int32_t rlsId, const uint8_t* data, int32_t size);
int32_t RLS_Read(int32_t rlsId, uint8_t* buffer, int32_t size, uint32_t timeoutMs);
int32_t RLS_Destroy(int32_t rlsId);
int32_t RLS_Abort(int32_t rlsId);
int32_t RLS_Create_Exit(int32_t sid, uint8_t channel);
int32_t RLS_Status_Check(int32_t rlsId, st_RLS_Status* status);
int32_t RLS_Private_Status_Check(uint32_t access, int32_t rlsId, st_RLS_PrivateStatus* status);
void RLS_Write_Urgent(uint32_t access, int32_t rlsId, const uint8_t* data, int32_t size);
uint32_t RLS_Get_Version(void);
void RLS_Set_Max_Count(uint32_t n);
uint32_t RLS_Set_Max(uint32_t n);

/* Authenticated sessions. Security modes: 0 plain, 1 certification
 * required, 2 certification when the peer offers it; the key is 32
 * characters known to both ends. A call that returns no session id leaves
 * no session open. */
int32_t PPLB_Listen_Auth(uint32_t timeoutMs, const char* key, uint32_t mode);
int32_t PPLB_Connect_ByUID_Auth(const char* uid, const char* key, uint32_t mode);
/* Guarded: the certification's step interval in ms for the session (0 while
 * its connect time is not measured; 99999 with a wrong guard) and its
 * unanswered keep-alives (255 with a wrong guard); a session check's code
 * for a bad session. */
int32_t PPLB_Session_Get_Retry_Interval(int32_t sid, uint32_t guard);
int32_t PPLB_Session_Get_Missed_Keepalives(int32_t sid, uint32_t guard);

typedef struct st_PPLB_DeviceInfo {
  uint8_t loginRecord[28]; /* the device's UID and the two words after it */
  int32_t result;          /* 1 or 2: the asked UID is the device's; -1 not; -2 the device is too old */
  uint8_t natRecord[7];
  uint8_t zero1;
  uint8_t untouched[7];
  uint8_t zero2;
} st_PPLB_DeviceInfo;
/* Guarded: asks the device on this host (127.0.0.1, its LAN search socket)
 * about `name` and waits 1 s. 0 (info filled as the answer says, left alone
 * without one), -12 or a socket error; -9999 with a wrong guard. */
int32_t PPLB_Query_Local_Device(const char* name, st_PPLB_DeviceInfo* info, uint32_t guard);
/* The port that query goes to (default 32761). */
void PPLB_Set_Local_Query_Port(uint16_t port);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(st_PPLB_SessionInfo) == 64, "session info record");
static_assert(offsetof(st_PPLB_SessionInfo, peerPort) == 40, "session info record");
static_assert(offsetof(st_PPLB_SessionInfo, groupKey) == 56, "session info record");
static_assert(sizeof(st_RLS_Status) == 12, "stream status record");
static_assert(sizeof(st_PPLB_LanEntry) == 42 && offsetof(st_PPLB_LanEntry, port) == 38, "LAN entry");
static_assert(sizeof(st_PPLB_LanEntryNamed) == 170 && offsetof(st_PPLB_LanEntryNamed, name) == 40, "LAN entry");
static_assert(sizeof(st_PPLB_LanEntryListed) == 88, "LAN entry");
static_assert(sizeof(st_RLS_PrivateStatus) == 16, "stream status record");
static_assert(sizeof(st_PPLB_DeviceInfo) == 48 && offsetof(st_PPLB_DeviceInfo, natRecord) == 32, "device info");
#endif

#endif /* TESSARIN_PPLB_LIBRARY_H */
