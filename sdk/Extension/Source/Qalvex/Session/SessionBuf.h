// Request records of the per-device command queue. Plain C layouts: the
// sizes and offsets below are what builders, reply processors and the
// device object share.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// One request (as queued by the device object) or one pool slot's record.
typedef struct SESSION_BUF {
  uint32_t handle;       // request: (stream kind << 8) | channel; in a slot: the msgHandle
  uint32_t reserved;     // callers set 1
  uint32_t qxCmd;        // command number
  uint32_t step;         // in a slot: steps still to run (taken from the command table)
  struct timeval startTime;
  uint64_t delayTime;    // ms after startTime before it may be sent; 0 = at once
  uint64_t mergeHandle;  // 0 = never merged
  uint64_t timeout;      // seconds after startTime
  uint64_t capacity;     // in a slot: size of the slot buffer
  uint64_t length;       // request: data bytes; in a slot: 24 + inSize + outSize
  uint8_t* data;         // request: the data; in a slot: the slot buffer
  uint32_t result;       // session result reported with the event
} SESSION_BUF;

typedef struct SESSION_SLOT {
  uint32_t state;
  uint32_t slotClass;
  SESSION_BUF buf;
} SESSION_SLOT;

// At the start of every slot buffer.
typedef struct SESSION_DATA_HEADER {
  uint64_t reserved;
  uint64_t inSize;   // request data that follow the header
  uint64_t outSize;  // result data appended after the request data
} SESSION_DATA_HEADER;

enum {
  SESSION_SLOT_FREE = 0,
  SESSION_SLOT_QUEUED = 1,
  SESSION_SLOT_TAKEN = 2,
  SESSION_SLOT_AWAITING = 3,
  SESSION_SLOT_FINISHED = 4,
  SESSION_SLOT_REPLY = 5,
};

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(SESSION_BUF) == 88, "SESSION_BUF is 88 bytes");
static_assert(offsetof(SESSION_BUF, qxCmd) == 8);
static_assert(offsetof(SESSION_BUF, startTime) == 16);
static_assert(offsetof(SESSION_BUF, delayTime) == 32);
static_assert(offsetof(SESSION_BUF, mergeHandle) == 40);
static_assert(offsetof(SESSION_BUF, timeout) == 48);
static_assert(offsetof(SESSION_BUF, capacity) == 56);
static_assert(offsetof(SESSION_BUF, length) == 64);
static_assert(offsetof(SESSION_BUF, data) == 72);
static_assert(offsetof(SESSION_BUF, result) == 80);
static_assert(sizeof(SESSION_SLOT) == 96, "SESSION_SLOT is 96 bytes");
static_assert(offsetof(SESSION_SLOT, buf) == 8);
static_assert(sizeof(SESSION_DATA_HEADER) == 24, "SESSION_DATA_HEADER is 24 bytes");
#endif
