/*
 * The SDK's boundary with the application: fixed-layout records, callback
 * types, result codes and the sdk* handle API. Plain C; every record is
 * pinned by static_assert on its size and key offsets (64-bit targets).
 *
 * Text fields are NUL-terminated C strings in fixed arrays. Every pointer a
 * callback receives is valid only for the duration of that call.
 */
#ifndef TESSARIN_SURVEILLANCE_SDK_H
#define TESSARIN_SURVEILLANCE_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#define QX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#include <assert.h>
#define QX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

QX_STATIC_ASSERT(sizeof(void*) == 8, "the boundary records are laid out for 64-bit targets");

/* ---- Result codes: 0 is success ---- */
enum {
  E_QX_OK = 0,
  E_QX_ERR_FAILED = -1,           /* generic failure */
  E_QX_ERR_LOGIN_REFUSED = -2,    /* the device refused the login */
  E_QX_ERR_LOGIN_TIMEOUT = -3,    /* no login result in time, or the login timed out */
  E_QX_ERR_NO_MEMORY = -100,      /* an allocation failed */
  E_QX_ERR_NOT_AVAILABLE = -101,  /* no such object or no such frame kind */
  E_QX_ERR_INVALID_PARAM = -102,  /* null argument */
  E_QX_ERR_BUSY = -103,           /* already attached or already running */
  /* -104 is not used */
  E_QX_ERR_DECODE = -105,          /* decoding failed, or the stream file holds no frame tag */
  E_QX_ERR_UNSUPPORTED = -106,     /* the stream does not implement the operation */
  E_QX_ERR_INVALID_CHANNEL = -107, /* channel outside 0-31, or decoding suspended by a resync */
  E_QX_ERR_NO_FRAME = -108,        /* the stream file was stopped; the end frame was delivered */
  E_QX_ERR_SEND = -205,            /* a request could not be queued or a probe not sent */
  E_QX_ERR_RECV = -206,            /* receiving from the connection failed */
  E_QX_ERR_ADDRESS_IN_USE = -207   /* the local port to listen on is taken by another socket */
};

/* Device events that the device object looks at itself. */
enum { QX_CMD_LOGIN = 2087, QX_CMD_PLAYBACK_SEEK = 2072 };

/* Session results carried in DEVICE_STATUS_DESC.result. */
enum { QX_SESSION_OK = 0, QX_SESSION_TIMEOUT = 5, QX_SESSION_LOGIN_REFUSED = 10, QX_SESSION_FAILED = 19 };

/* Size of the login result: the device information followed by the encoding table. */
#ifndef QX_LOGIN_RESULT_SIZE /* QXConfigRecords.h gives the same size */
#define QX_LOGIN_RESULT_SIZE 25488u
#endif
#define QX_MAX_CHANNELS 32

/* ---- Opaque handles (the session objects of the SDK) ---- */
#ifdef __cplusplus
}
class DeviceSession;
class ConfigSession;
class RFSSession;
class PTZSession;
class DeviceSearchSession;
class DownloadSession;
class MediaSession;
extern "C" {
#else
typedef struct DeviceSession DeviceSession;
typedef struct ConfigSession ConfigSession;
typedef struct RFSSession RFSSession;
typedef struct PTZSession PTZSession;
typedef struct DeviceSearchSession DeviceSearchSession;
typedef struct DownloadSession DownloadSession;
typedef struct MediaSession MediaSession;
#endif

/* ---- Date and time (the system's own record) ---- */
#include "QXTime.h"
QX_STATIC_ASSERT(sizeof(tagQX_TIME) == 24, "tagQX_TIME");

/* ---- Events ---- */
typedef struct DEVICE_STATUS_DESC {
  int32_t cmd;     /* number of the finished command or of a device push */
  int32_t result;  /* session result: 0 done, 5 timed out, 10 login refused, 19 failed, or the device's code */
  int32_t channel; /* low 24 bits of the request handle; -1 for device-wide events */
  void* data;      /* reply record or push data, or null */
  uint64_t length; /* bytes at data */
} DEVICE_STATUS_DESC;
QX_STATIC_ASSERT(sizeof(DEVICE_STATUS_DESC) == 32, "DEVICE_STATUS_DESC");
QX_STATIC_ASSERT(offsetof(DEVICE_STATUS_DESC, data) == 16, "DEVICE_STATUS_DESC.data");
QX_STATIC_ASSERT(offsetof(DEVICE_STATUS_DESC, length) == 24, "DEVICE_STATUS_DESC.length");

/* ---- Media frames ---- */
enum {
  MEDIA_FRAME_VIDEO = 1,
  MEDIA_FRAME_KEY = 2,  /* flag */
  MEDIA_FRAME_LIVE = 4, /* flag: frame of a live stream, shown without pacing */
  MEDIA_FRAME_AUDIO = 8,
  MEDIA_FRAME_AAC = 16,
  MEDIA_FRAME_RECORD_START = 64,
  MEDIA_FRAME_RECORD_STOP = 128,
  MEDIA_FRAME_UNUSED_KIND = 512, /* neither decoded nor recorded */
  MEDIA_FRAME_END = 1024
};

typedef struct MEDIA_FRAME_DESC {
  int32_t version;    /* stream format version (record key frames) */
  uint32_t type;      /* MEDIA_FRAME_* */
  uint32_t length;    /* bytes at data */
  uint8_t* data;
  int64_t timestamp;  /* ms; render video: relative to the pacing base, may be negative */
  uint32_t frameRate; /* record key frames */
  uint32_t width;
  uint32_t height;
  uint8_t hasAAC;
  uint32_t audioRate; /* render audio: Hz; record frames: AAC sampling-frequency index */
  uint8_t aacProfile;
  uint8_t channels;
  /* render video: 1 when the stream signals full-range (0-255) samples,
     0 for TV range (16-235 luma, 16-240 chroma). In what was padding. */
  uint8_t fullRange;
} MEDIA_FRAME_DESC;
QX_STATIC_ASSERT(sizeof(MEDIA_FRAME_DESC) == 56, "MEDIA_FRAME_DESC");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, data) == 16, "MEDIA_FRAME_DESC.data");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, timestamp) == 24, "MEDIA_FRAME_DESC.timestamp");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, frameRate) == 32, "MEDIA_FRAME_DESC.frameRate");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, hasAAC) == 44, "MEDIA_FRAME_DESC.hasAAC");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, audioRate) == 48, "MEDIA_FRAME_DESC.audioRate");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, aacProfile) == 52, "MEDIA_FRAME_DESC.aacProfile");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, channels) == 53, "MEDIA_FRAME_DESC.channels");
QX_STATIC_ASSERT(offsetof(MEDIA_FRAME_DESC, fullRange) == 54, "MEDIA_FRAME_DESC.fullRange");

/* ---- Decoded pictures handed on by reference ----
 * A picture callback (sdkMediaSetPictureCallback) receives each decoded
 * picture as the decoder's own planes, without a copy. The planes are valid
 * for the call; sdkPictureRetain keeps them valid and unchanged until the
 * matching sdkPictureRelease, on any thread, also after the session closed. */
typedef struct QX_PICTURE QX_PICTURE;
typedef struct QX_PICTURE_DESC {
  QX_PICTURE* picture;      /* borrowed for the call */
  const uint8_t* planes[3]; /* Y, U, V */
  int32_t strides[3];       /* bytes from one row to the next, > 0 */
  uint32_t width;           /* Y: width x height; U and V: (width/2) x (height/2) */
  uint32_t height;
  int64_t timestamp; /* ms, as MEDIA_FRAME_DESC.timestamp of a render picture */
  uint8_t fullRange; /* as MEDIA_FRAME_DESC.fullRange */
} QX_PICTURE_DESC;

/* Returns the picture for one more holder (null stays null). */
QX_PICTURE* sdkPictureRetain(QX_PICTURE* picture);
/* Ends one holder's use; the last frees the planes. Null is ignored. */
void sdkPictureRelease(QX_PICTURE* picture);

/* ---- LAN search results ---- */
typedef struct DEVICE_LOCATION_DESC {
  char name[256]; /* GB18030 text */
  char ip[256];
  int32_t port;
  char uid[128];
  char mac[32]; /* "%02x:%02x:%02x:%02x:%02x:%02x" */
  int32_t deviceType;
  int32_t channelCount;
} DEVICE_LOCATION_DESC;
QX_STATIC_ASSERT(sizeof(DEVICE_LOCATION_DESC) == 684, "DEVICE_LOCATION_DESC");
QX_STATIC_ASSERT(offsetof(DEVICE_LOCATION_DESC, port) == 512, "DEVICE_LOCATION_DESC.port");
QX_STATIC_ASSERT(offsetof(DEVICE_LOCATION_DESC, uid) == 516, "DEVICE_LOCATION_DESC.uid");
QX_STATIC_ASSERT(offsetof(DEVICE_LOCATION_DESC, mac) == 644, "DEVICE_LOCATION_DESC.mac");
QX_STATIC_ASSERT(offsetof(DEVICE_LOCATION_DESC, deviceType) == 676, "DEVICE_LOCATION_DESC.deviceType");
QX_STATIC_ASSERT(offsetof(DEVICE_LOCATION_DESC, channelCount) == 680, "DEVICE_LOCATION_DESC.channelCount");

/* ---- Callbacks (C functions of the application) ---- */
/* One per device: finished commands on the scheduler thread, pushes on the receive thread. */
typedef void (*DeviceStatusCallbackFn)(void* context, DEVICE_STATUS_DESC event);
/* Render (decoded) or record (encoded) frames, on the media session's own thread. */
typedef void (*MediaFrameCallbackFn)(MEDIA_FRAME_DESC* frame, void* context);
/* Decoded pictures by reference, on the media session's own thread. */
typedef void (*PictureCallbackFn)(const QX_PICTURE_DESC* picture, void* context);
/* One call per matching LAN search reply, on the search thread. */
typedef void (*DeviceFoundCallbackFn)(DEVICE_LOCATION_DESC* device, void* context);

/* ---- Open records ---- */
typedef struct DEVICE_OPEN_PARAM {
  char host[128]; /* host or IPv4 text for TCP; the device UID when useP2P is 1 */
  char port[10];
  char user[64];
  char password[64];
  uint8_t useP2P;
  uint32_t reserved;  /* the first argument of the device object's open */
  uint32_t reserved2; /* always 0 */
  DeviceStatusCallbackFn statusCallback;
  void* statusContext;
} DEVICE_OPEN_PARAM;
QX_STATIC_ASSERT(sizeof(DEVICE_OPEN_PARAM) == 296, "DEVICE_OPEN_PARAM");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, port) == 128, "DEVICE_OPEN_PARAM.port");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, user) == 138, "DEVICE_OPEN_PARAM.user");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, password) == 202, "DEVICE_OPEN_PARAM.password");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, useP2P) == 266, "DEVICE_OPEN_PARAM.useP2P");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, reserved) == 268, "DEVICE_OPEN_PARAM.reserved");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, reserved2) == 272, "DEVICE_OPEN_PARAM.reserved2");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, statusCallback) == 280, "DEVICE_OPEN_PARAM.statusCallback");
QX_STATIC_ASSERT(offsetof(DEVICE_OPEN_PARAM, statusContext) == 288, "DEVICE_OPEN_PARAM.statusContext");
/* The login request is the record's head up to and including reserved2. */
#define QX_LOGIN_REQUEST_SIZE 276u

/* The live and record request: the 16 bytes after the device handle of STREAM_OPEN_SPEC. */
typedef struct STREAM_REQUEST {
  uint32_t channel;    /* 0-31 */
  uint32_t streamKind; /* 0 main, 1 sub, 2 mobile, 4 extra stream */
  uint32_t handle;     /* (kind << 8) | channel, written by the device object */
  uint32_t preRecord;  /* local recording: pre-record request */
} STREAM_REQUEST;
QX_STATIC_ASSERT(sizeof(STREAM_REQUEST) == 16, "STREAM_REQUEST");

typedef struct STREAM_OPEN_SPEC {
  DeviceSession* device;
  STREAM_REQUEST request;
  MediaFrameCallbackFn callback; /* live: render callback; local record: record callback */
  void* context;
} STREAM_OPEN_SPEC;
QX_STATIC_ASSERT(sizeof(STREAM_OPEN_SPEC) == 40, "STREAM_OPEN_SPEC");
QX_STATIC_ASSERT(offsetof(STREAM_OPEN_SPEC, request) == 8, "STREAM_OPEN_SPEC.request");
QX_STATIC_ASSERT(offsetof(STREAM_OPEN_SPEC, callback) == 24, "STREAM_OPEN_SPEC.callback");
QX_STATIC_ASSERT(offsetof(STREAM_OPEN_SPEC, context) == 32, "STREAM_OPEN_SPEC.context");

/* The playback request (command 2094), the part of PLAYBACK_OPEN_SPEC after its device handle. */
typedef struct PLAYBACK_REQUEST {
  uint32_t channel;
  char fileName[256]; /* the recording's name on the device */
  uint32_t useSubStream;
} PLAYBACK_REQUEST;
QX_STATIC_ASSERT(sizeof(PLAYBACK_REQUEST) == 264, "PLAYBACK_REQUEST");
QX_STATIC_ASSERT(offsetof(PLAYBACK_REQUEST, useSubStream) == 260, "PLAYBACK_REQUEST.useSubStream");

typedef struct PLAYBACK_OPEN_SPEC {
  DeviceSession* device;
  PLAYBACK_REQUEST request;
  uint32_t isPlayback;       /* 1 selects the remote-playback media session */
  const char* cacheFilePath; /* local stream file written and played back */
  MediaFrameCallbackFn callback;
  void* context;
} PLAYBACK_OPEN_SPEC;
QX_STATIC_ASSERT(sizeof(PLAYBACK_OPEN_SPEC) == 304, "PLAYBACK_OPEN_SPEC");
QX_STATIC_ASSERT(offsetof(PLAYBACK_OPEN_SPEC, request) == 8, "PLAYBACK_OPEN_SPEC.request");
QX_STATIC_ASSERT(offsetof(PLAYBACK_OPEN_SPEC, isPlayback) == 272, "PLAYBACK_OPEN_SPEC.isPlayback");
QX_STATIC_ASSERT(offsetof(PLAYBACK_OPEN_SPEC, cacheFilePath) == 280, "PLAYBACK_OPEN_SPEC.cacheFilePath");
QX_STATIC_ASSERT(offsetof(PLAYBACK_OPEN_SPEC, callback) == 288, "PLAYBACK_OPEN_SPEC.callback");

/* The download request (commands 2096, 2097; data of progress event 2147). */
typedef struct DOWNLOAD_REQUEST {
  int32_t channel; /* -1: the file name identifies the recording */
  char remoteFileName[256];
  char localPath[256];
  uint32_t reserved;
  uint64_t totalSize;    /* set from the device's file description */
  uint64_t receivedSize; /* counted by the receive path */
} DOWNLOAD_REQUEST;
QX_STATIC_ASSERT(sizeof(DOWNLOAD_REQUEST) == 536, "DOWNLOAD_REQUEST");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_REQUEST, localPath) == 260, "DOWNLOAD_REQUEST.localPath");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_REQUEST, totalSize) == 520, "DOWNLOAD_REQUEST.totalSize");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_REQUEST, receivedSize) == 528, "DOWNLOAD_REQUEST.receivedSize");

typedef struct DOWNLOAD_OPEN_PARAM {
  DeviceSession* device;
  DOWNLOAD_REQUEST request;            /* all reply fields zero on entry */
  uint32_t fileType;                   /* 0: also replayed through a recorder to recordCallback */
  MediaFrameCallbackFn recordCallback; /* fileType 0 only */
  void* recordContext;
} DOWNLOAD_OPEN_PARAM;
QX_STATIC_ASSERT(sizeof(DOWNLOAD_OPEN_PARAM) == 568, "DOWNLOAD_OPEN_PARAM");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_OPEN_PARAM, request) == 8, "DOWNLOAD_OPEN_PARAM.request");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_OPEN_PARAM, fileType) == 544, "DOWNLOAD_OPEN_PARAM.fileType");
QX_STATIC_ASSERT(offsetof(DOWNLOAD_OPEN_PARAM, recordCallback) == 552, "DOWNLOAD_OPEN_PARAM.recordCallback");

/* ---- Configuration ---- */
#define QX_CONFIG_DATA_SIZE 50000
typedef struct CONFIG_PARAM {
  int32_t channel; /* -1 for the device; alarm input/output commands: the port number */
  int32_t cmd;     /* command number 2001-2151 */
  uint8_t data[QX_CONFIG_DATA_SIZE];
  int32_t length; /* valid bytes in data */
} CONFIG_PARAM;
QX_STATIC_ASSERT(sizeof(CONFIG_PARAM) == 50012, "CONFIG_PARAM");
QX_STATIC_ASSERT(offsetof(CONFIG_PARAM, data) == 8, "CONFIG_PARAM.data");
QX_STATIC_ASSERT(offsetof(CONFIG_PARAM, length) == 50008, "CONFIG_PARAM.length");

typedef struct CONFIG_OPEN_SPEC {
  DeviceSession* device;
} CONFIG_OPEN_SPEC;
typedef struct RFS_OPEN_SPEC {
  DeviceSession* device;
} RFS_OPEN_SPEC;
typedef struct PTZ_OPEN_SPEC {
  DeviceSession* device;
} PTZ_OPEN_SPEC;
QX_STATIC_ASSERT(sizeof(CONFIG_OPEN_SPEC) == 8 && sizeof(RFS_OPEN_SPEC) == 8 && sizeof(PTZ_OPEN_SPEC) == 8,
                 "session open specs");

/* ---- PTZ ---- */
enum {
  PTZ_CMD_STOP = 0,
  PTZ_CMD_LEFT = 1,
  PTZ_CMD_RIGHT = 2,
  PTZ_CMD_UP = 3,
  PTZ_CMD_DOWN = 4,
  PTZ_CMD_LEFT_UP = 5,
  PTZ_CMD_LEFT_DOWN = 6,
  PTZ_CMD_RIGHT_UP = 7,
  PTZ_CMD_RIGHT_DOWN = 8,
  PTZ_CMD_IRIS_CLOSE = 9,
  PTZ_CMD_IRIS_OPEN = 10,
  PTZ_CMD_ZOOM_OUT = 11,
  PTZ_CMD_ZOOM_IN = 12,
  PTZ_CMD_FOCUS_FAR = 13,
  PTZ_CMD_FOCUS_NEAR = 14,
  PTZ_CMD_SCAN_START = 18,
  PTZ_CMD_PATROL_START = 20,
  PTZ_CMD_PATROL_STOP = 21,
  PTZ_CMD_PATROL_CLEAR = 25
};

typedef struct PTZ_CONTROL_PARAM {
  uint32_t channel;
  uint32_t command;  /* PTZ_CMD_* */
  uint32_t speed;    /* 0 for stop */
  uint32_t patrolId; /* patrol commands only */
  uint32_t reserved;
} PTZ_CONTROL_PARAM;
QX_STATIC_ASSERT(sizeof(PTZ_CONTROL_PARAM) == 20, "PTZ_CONTROL_PARAM");

/* ---- Callback pairs handed to the search open and to record attach ---- */
typedef struct DEVICE_SEARCH_OPEN_SPEC {
  DeviceFoundCallbackFn callback;
  void* context;
} DEVICE_SEARCH_OPEN_SPEC;
typedef struct RECORD_LISTENER_SPEC {
  MediaFrameCallbackFn callback;
  void* context;
} RECORD_LISTENER_SPEC;

/* ---- Handle API ----
 * Every function stores its result in the calling thread's last error.
 * Forwarding functions return 0 when the component returned 0 and -1 for any
 * other result; the component's own code is then in sdkGetLastError().
 * A null handle gives -102 there (close functions ignore a null handle).
 * Handles are used by one caller at a time. */

/* One-time initialisation: last-error slot, SIGPIPE, the P2P libraries.
 * Safe to call more than once and from any thread; returns 0, or -1 when the
 * thread-specific key cannot be created. sdkExit runs at exit. */
int32_t sdkInit(void);
void sdkExit(void);
void sdkSetLastError(int32_t code);
int32_t sdkGetLastError(void);
int32_t sdkLastError(void);
/* 1 when the P2P library that a UID goes to (library A below 20 characters,
 * library B from 20 on) takes the UID's form, else 0 (also for null or ""). */
int32_t sdkDeviceUidFormIsValid(const char* uid);
/* The rendezvous server list handed to P2P library A; a setting, empty until set
 * (or taken from the environment variable TESSARIN_P2P_SERVERS). */
void sdkSetP2PServerList(const char* serverList);
/* The settings of P2P library B, each a list separated by commas: up to five
 * master servers "host[:port]" (default port 10240), the usage-report server
 * (default port 21047; empty: no report), the TCP fallback ports (empty: the
 * library's defaults) and the internet-test addresses "host[:port]" (empty:
 * no internet test). Nothing is built in. Until this is called the
 * environment variables TESSARIN_PPLB_MASTERS, TESSARIN_PPLB_REPORT,
 * TESSARIN_PPLB_TCP_PORTS and TESSARIN_PPLB_INTERNET_TEST are used; with
 * neither, the library's own settings are left alone. Handed to the library
 * before its initialisation and before each connect that follows a change;
 * null counts as empty. */
void sdkSetPPLBSettings(const char* masters, const char* reportServer, const char* tcpPorts,
                        const char* internetTest);
/* The LAN search's sockets, for the searches opened from now on: the address
 * and port its replies come to (port 0: any free port), and the address and
 * port its probe goes to. Until called, 0.0.0.0:3000 and 255.255.255.255:2000;
 * null keeps the address as it is. */
void sdkSetLanSearchBind(const char* address, uint16_t port);
void sdkSetLanSearchProbe(const char* address, uint16_t port);

DeviceSession* sdkDeviceOpen(DEVICE_OPEN_PARAM* param);
void sdkDeviceClose(DeviceSession* handle);

ConfigSession* sdkConfigOpen(CONFIG_OPEN_SPEC* spec);
int32_t sdkConfigRead(ConfigSession* handle, CONFIG_PARAM* param);
int32_t sdkConfigWrite(ConfigSession* handle, CONFIG_PARAM* param);
void sdkConfigClose(ConfigSession* handle);

RFSSession* sdkRfsOpen(RFS_OPEN_SPEC* spec);
int32_t sdkRfsSearch(RFSSession* handle, void* request);
void sdkRfsClose(RFSSession* handle);

PTZSession* sdkPtzOpen(PTZ_OPEN_SPEC* spec);
int32_t sdkPtzControl(PTZSession* handle, PTZ_CONTROL_PARAM* param);
void sdkPtzClose(PTZSession* handle);

DeviceSearchSession* sdkSearchOpen(DEVICE_SEARCH_OPEN_SPEC* spec);
int32_t sdkSearchStart(DeviceSearchSession* handle);
void sdkSearchStop(DeviceSearchSession* handle);
void sdkSearchClose(DeviceSearchSession* handle);

DownloadSession* sdkDownloadOpen(DOWNLOAD_OPEN_PARAM* param);
void sdkDownloadClose(DownloadSession* handle);

MediaSession* sdkLiveOpen(STREAM_OPEN_SPEC* spec);
void sdkLiveClose(MediaSession* handle);
int32_t sdkLiveStart(MediaSession* handle);
int32_t sdkLiveStop(MediaSession* handle);
int32_t sdkLiveMute(MediaSession* handle, int mute);
int32_t sdkLiveRecordStart(MediaSession* handle, RECORD_LISTENER_SPEC* listener);
int32_t sdkLiveRecordStop(MediaSession* handle);

MediaSession* sdkLocalRecordOpen(STREAM_OPEN_SPEC* spec);
void sdkLocalRecordClose(MediaSession* handle);

MediaSession* sdkPlaybackOpen(PLAYBACK_OPEN_SPEC* spec);
void sdkPlaybackClose(MediaSession* handle);
int32_t sdkPlaybackStart(MediaSession* handle);
int32_t sdkPlaybackStop(MediaSession* handle);
int32_t sdkPlaybackPause(MediaSession* handle);
int32_t sdkPlaybackMute(MediaSession* handle, int mute);
int32_t sdkPlaybackRecordStart(MediaSession* handle, RECORD_LISTENER_SPEC* listener);
int32_t sdkPlaybackRecordStop(MediaSession* handle);
int32_t sdkPlaybackSeek(MediaSession* handle, const tagQX_TIME* time);
/* Live or playback: decoded pictures go to callback by reference instead of
 * being copied out to the frame callback, which keeps the sound. A null
 * callback goes back to copies. Takes effect from the next picture; once it
 * returns, the earlier callback is not running and is not called again. */
int32_t sdkMediaSetPictureCallback(MediaSession* handle, PictureCallbackFn callback, void* context);

#ifdef __cplusplus
}
#endif

#endif /* TESSARIN_SURVEILLANCE_SDK_H */
