// Reliable DRW channels of a ready session: the receive and send threads and
// the per-datagram work they do. The handlers and the send round run with
// the library mutex held; they are separate so tests and fuzzers can drive
// them one datagram or one round at a time.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "PPLA_Session.h"

namespace ppla {

struct RecvCounters {
  uint16_t idle = 0;   // TimeOutCounter
  uint16_t alive = 0;  // AliveCounter
};

// One well-formed datagram met by the receive thread. Datagrams whose source
// is not the session's RemoteAddr are dropped: only the peer can close,
// inject or acknowledge.
void drwHandleDatagram(Session& s, const sockaddr_in& from, uint8_t type, const uint8_t* payload, size_t len,
                       RecvCounters& c);
// A receive that timed out (-1) or failed (-2).
void drwHandleIdle(Session& s, int recvResult, RecvCounters& c);
// One 10 ms round of the send thread.
void drwSendRound(Session& s, uint16_t round);

// Sets the data-thread exit flag and wakes the threads' waits.
void setDataExit(Session& s);

// Starts PPLA_thread_recv_DRW and PPLA_thread_send_DRW; false when a thread
// could not be made (then none runs).
bool startDataThreads(int32_t handle);
// Sets the exit flag and joins both threads (without the mutex held).
void stopDataThreads(Session& s);

void PPLA_thread_recv_DRW(int32_t handle);
void PPLA_thread_send_DRW(int32_t handle);

}  // namespace ppla

// A block with the channel's write index and a copy of data (at most 1024
// bytes) joins the write queue: size, -1 when no memory, -15 when the queue is
// full. The caller holds the library mutex.
int32_t PPLA_Write_Block(int32_t handle, uint8_t channel, const uint8_t* data, uint32_t size);
