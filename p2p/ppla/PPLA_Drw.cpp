/*
 * Carries numbered blocks over UDP on several channels, with acknowledgement, resending and a
 * sliding window. Outgoing bytes pass from gather through writeQueue and toSend to sent, where a
 * block stays until an acknowledgement frees it or it returns to toSend to be sent again. Incoming
 * blocks go into recv, and their indexes collect in pendingAcks until a batch is full or the next
 * send round flushes them. One thread receives and one sends; both work on the same Session under
 * the library mutex and stop when bExitData is set.
 */
#include "PPLA_Drw.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <system_error>

#include "PPLA_Clock.h"
#include "PPLA_Log.h"
#include "PPLA_Socket.h"
#include "PPLA_Wire.h"

namespace ppla {
namespace {

// The reason is stored before the waiters are woken, so a woken caller can tell a close by the
// peer from a timeout.
void closeByPeer(Session& s) {
  s.closedPeer = 1;
  setDataExit(s);
}

// The whole batch goes out in one datagram and is then forgotten. If that datagram is lost, the
// peer sends the blocks again and handleDrw queues their indexes once more.
void sendPendingAcks(Session& s, uint8_t channel) {
  Channel& c = s.ch[channel];
  if (c.pendingCount == 0) return;
  sendDrwAck(s.Skt, s.RemoteAddr.get(), channel, c.pendingAcks, c.pendingCount);
  c.pendingCount = 0;
}

// Ownership passes from one list to the other, and the next send round transmits the block again.
// An empty sent list is left alone.
void moveSentHeadToSend(Channel& c) {
  if (BlockNode* n = c.sent.pop(0)) c.toSend.insert(n);
}

void handleDrw(Session& s, const uint8_t* p, size_t len, RecvCounters& counters) {
  PPLA_Log(PPLA_LOG_MSG_TRACE, "MSG_DRW\n");
  uint8_t channel = 0;
  uint16_t index = 0;
  if (len < 4 || PPLA_DRW_Read_Header(p, &channel, &index) != 0) {
    PPLA_Log(PPLA_LOG_RECV_DRW, "PPLA_DRW_Read_Header Error!!\n");
    return;
  }
  // A readable header proves the peer is alive, so both counters restart even if the block is
  // dropped further down.
  counters.idle = counters.alive = 0;
  // Must come before s.ch is indexed, since the channel number is taken straight from the
  // datagram.
  if (channel >= PPLA_CHANNELS) {
    PPLA_Log(PPLA_LOG_ABNORMAL, "Abnormal packet received!! Wrong channel number= %d, close session\n", channel);
    closeByPeer(s);
    return;
  }
  // No data, or more than a block holds: nothing to deliver.
  if (len < 5 || len > 4 + PPLA_DRW_BLOCK) return;
  Channel& c = s.ch[channel];
  // When the reader lags, blocks ahead of readIndex are dropped unacknowledged, so the peer keeps
  // them. The block at readIndex still gets in, because the reader needs it before it can drain
  // the rest, and older ones still get their acknowledgement.
  if (c.recv.bytes() > PPLA_RECV_BYTES_MAX && compare16(index, c.readIndex) > 0) return;
  if (c.pendingCount >= PPLA_PENDING_ACKS) return;
  c.pendingAcks[c.pendingCount++] = index;
  // A burst is acknowledged at once here instead of waiting for the send round, which also keeps
  // room in pendingAcks.
  if (c.pendingCount >= PPLA_DRW_MUST_ACK_SIZE) {
    PPLA_Log(PPLA_LOG_WINDOW, "Receive PPLA_DRW_MUST_ACK_SIZE MSG_DRW\n");
    sendPendingAcks(s, channel);
  }
  if (compare16(c.readIndex, index) > 0) return;  // read already; acknowledged again above
  const uint32_t size = uint32_t(len - 4);
  BlockNode* n = newNode(index, size);
  // The index is already queued or sent as an acknowledgement, so the peer may free its copy.
  // Ending the session avoids a gap the reader could never pass.
  if (!n) {
    PPLA_Log(PPLA_LOG_RECV_DRW, "LL_Recv Put Failed!!\n");
    s.outOfMemory = 1;
    setDataExit(s);
    return;
  }
  memcpy(n->DataBuf, p + 4, size);
  if (c.recv.insert(n) == 1) {
    PPLA_Log(PPLA_LOG_RECV_DRW, "Inset into LL_Recv Channel: %d, Index: %d, Size = %d\n", channel, index, int(size));
  }
  // Only the block at readIndex lets a reader go on; a later one leaves a gap before it, so waking
  // for it would be useless.
  if (index == c.readIndex) s.changed.notify_all();
}

// Frees what the peer has confirmed, widens the window when the acknowledgement covers much of it,
// and treats older blocks still in sent as lost.
void handleDrwAck(Session& s, const uint8_t* p, size_t len, RecvCounters& counters) {
  PPLA_Log(PPLA_LOG_MSG_TRACE, "MSG_DRW_ACK\n");
  uint8_t channel = 0;
  uint16_t count = 0;
  if (len < 4 || PPLA_DRWAck_Read_Header(p, &channel, &count) != 0) {
    PPLA_Log(PPLA_LOG_RECV_DRW, "PPLA_DRWAck_Read_Header Error!!\n");
    return;
  }
  if (channel >= PPLA_CHANNELS) {
    PPLA_Log(PPLA_LOG_ABNORMAL, "Abnormal packet received!! Wrong channel number= %d, close session\n", channel);
    closeByPeer(s);
    counters.idle = counters.alive = 0;
    return;
  }
  if (count > PPLA_DRW_ACK_MAX_INDEXES) {
    PPLA_Log(PPLA_LOG_ABNORMAL, "Abnormal packet received!! Wrong NumberOfIndex = %d, close session\n", count);
    closeByPeer(s);
    counters.idle = counters.alive = 0;
    return;
  }
  uint16_t indexes[PPLA_DRW_ACK_MAX_INDEXES];
  // A count above the limit has closed the session already; a count that disagrees with the length
  // only drops this datagram and leaves the counters untouched.
  const int n = parseDrwAckIndexes(p, len, indexes, PPLA_DRW_ACK_MAX_INDEXES);
  if (n < 0) {
    // The count does not match the bytes received.
    PPLA_Log(PPLA_LOG_ABNORMAL, "MSG_DRW_ACK size error, NumberOfIndex = %d, Size=%d\n", count, int(len));
    return;
  }
  counters.idle = counters.alive = 0;
  Channel& c = s.ch[channel];
  PPLA_Log(PPLA_LOG_RECV_DRW, "Number Of Index: %d\n", n);
  // Grows when one acknowledgement covers more than 70 percent of the window: with a window of 10,
  // 8 indexes grow it and 7 do not. The extra rises by a fifth plus one, so 0 becomes 1 and 50
  // becomes 61; the plus one lets it leave zero. From 84 the result reaches 101 and the maximum is
  // used.
  if (10 * n > 7 * int(c.window())) {
    const unsigned extra = unsigned(c.windowExtra) * 12 / 10 + 1;
    if (extra >= 101) {
      c.windowExtra = PPLA_WINDOW_EXTRA_MAX;
    } else {
      c.windowExtra = uint16_t(extra);
      PPLA_Log(PPLA_LOG_WINDOW, "Increase SlidWindowSize to %d\n", c.window());
    }
  }
  for (int k = 0; k < n; ++k) {
    const uint16_t i = indexes[k];
    if (BlockNode* b = c.sent.removeByIndex(i)) {
      PPLA_Log(PPLA_LOG_RECV_DRW, "Remove from LL_Sent Channel: %d, Index: %d \n", channel, i);
      freeNode(b);
    }
    // The block may already be waiting for a resend when its acknowledgement arrives; removing it
    // here saves sending it again.
    if (BlockNode* b = c.toSend.removeByIndex(i)) {
      PPLA_Log(PPLA_LOG_RECV_DRW, "Remove from LL_ToSend Channel: %d, Index: %d \n", channel, i);
      freeNode(b);
    }
    PPLA_Log(PPLA_LOG_RECV_DRW, "Move previous ones to LL_ToSend \n");
    // Blocks before i that are still in sent were overtaken, so they are queued again. With 5, 6,
    // 7, 8 in sent and an acknowledgement of 7 alone, 7 is freed, 5 and 6 move to toSend, and 8
    // stays. Stopping at the first larger head relies on sent being in index order.
    while (c.sent.head()) {
      if (compare16(uint16_t(c.sent.head()->Idx), i) > 0) {
        PPLA_Log(PPLA_LOG_RECV_DRW, "LL_Sent Head Index is larger , so break\n");
        break;
      }
      PPLA_Log(PPLA_LOG_RECV_DRW, "LL_Sent Head Index is smaller , so move;\n");
      moveSentHeadToSend(c);
    }
  }
}

// Besides answering, this puts up to three blocks per channel back in toSend. Acknowledgements
// only requeue blocks older than themselves, so a lost final block needs this other way to be sent
// again.
void handleAlive(Session& s, RecvCounters& counters) {
  PPLA_Log(PPLA_LOG_MSG_TRACE, "MSG_ALIVE\n");
  sendAliveAck(s.Skt, s.RemoteAddr.get());
  for (Channel& c : s.ch) {
    int budget = 3;
    while (budget > 0 && c.sent.head()) {
      BlockNode* moved = c.sent.pop(0);
      const uint32_t movedIdx = moved->Idx;
      c.toSend.insert(moved);
      if (!c.sent.head()) break;
      if (movedIdx == c.sent.head()->Idx + 1) --budget;
      else budget /= 2;
    }
  }
  counters.alive = 0;
}

}  // namespace

// Wakes both those waiting on the session and those sleeping in the clock. It does not join, so
// the data threads can call it themselves; stopDataThreads does the joining.
void setDataExit(Session& s) {
  s.bExitData = 1;
  s.changed.notify_all();
  clock().wakeAll();
}

void drwHandleDatagram(Session& s, const sockaddr_in& from, uint8_t type, const uint8_t* payload, size_t len,
                       RecvCounters& c) {
  if (addrCompare(from, s.RemoteAddr.get()) != 0) {
    PPLA_Log(PPLA_LOG_ABNORMAL, "MsgType = %02X from %s:%d is not the peer, dropped\n", type, addrText(from).c_str(),
             ntohs(from.sin_port));
    return;
  }
  PPLA_Log(PPLA_LOG_RECV_DRW, "MsgType = %02X, Size=%d from %s:%d\n", type, int(len), addrText(from).c_str(),
           ntohs(from.sin_port));
  switch (type) {
    case MSG_DRW:
      handleDrw(s, payload, len, c);
      break;
    case MSG_DRW_ACK:
      handleDrwAck(s, payload, len, c);
      break;
    case MSG_ALIVE:
      handleAlive(s, c);
      break;
    case MSG_ALIVE_ACK:
      PPLA_Log(PPLA_LOG_MSG_TRACE, "MSG_ALIVE_ACK\n");
      // Only the probe count restarts. The idle count runs on until block or acknowledgement
      // traffic arrives, which keeps the probes evenly spaced.
      c.alive = 0;
      break;
    case MSG_CLOSE:
      PPLA_Log(PPLA_LOG_MSG_TRACE, "MSG_CLOSE\n");
      closeByPeer(s);
      break;
    default:
      break;
  }
}

// Probes on the first idle receive and then on every 25th. With no reply, alive goes from 1 at
// idle 0 to 7 at idle 150, and the session times out there. Failed receives count just like silent
// ones.
void drwHandleIdle(Session& s, int recvResult, RecvCounters& c) {
  if (c.idle % 25 == 0) {
    sendAlive(s.Skt, s.RemoteAddr.get());
    ++c.alive;
    PPLA_Log(PPLA_LOG_ALIVE, "Session AliveCounter = %d , TimeOutCounter=%d\n", c.alive, c.idle);
    if (c.alive >= 7) {
      PPLA_Log(PPLA_LOG_ALIVE, "Session is timeout!!, Due to %s\n",
               recvResult == -2 ? "socket recv Error" : "time out ");
      s.closedTimeout = 1;
      setDataExit(s);
    }
  }
  ++c.idle;
}

// For each channel the order is: queue gathered bytes, refill toSend, send one run of consecutive
// blocks, then flush acknowledgements. Refilling after the gather step lets fresh bytes leave in
// the same round.
void drwSendRound(Session& s, uint16_t round) {
  PPLA_Log(PPLA_LOG_SEND_DRW, "Enter DRW Period send\n");
  const int skt = s.Skt;
  const sockaddr_in to = s.RemoteAddr.get();
  // With 10 ms rounds this is about one alive message a second.
  if (round % 100 == 0) sendAlive(skt, to);
  for (uint8_t ch = 0; ch < PPLA_CHANNELS; ++ch) {
    Channel& c = s.ch[ch];
    if (c.gatherFill > 0) {
      const int32_t r = PPLA_Write_Block(int32_t(&s - state().sessions), ch, c.gather, c.gatherFill);
      if (r >= 0) {
        c.gatherFill = 0;
      } else if (r == -1) {
        PPLA_Log(PPLA_LOG_SEND_DRW, "PPLA_Write_Block failed, memory allocate failed\n");
        s.outOfMemory = 1;
        setDataExit(s);
      }  // a full queue keeps the bytes gathered for the next round
    }
    // Remembered before the refill, so blocked writers are woken only when a full queue gains
    // room, not every round.
    const bool wasFull = c.writeQueue.count() >= PPLA_WRITE_QUEUE_MAX;
    // The limit covers unsent and unacknowledged blocks together; anything beyond it waits in
    // writeQueue.
    while (c.toSend.count() + c.sent.count() < PPLA_IN_FLIGHT_MAX && c.writeQueue.head()) {
      c.toSend.insert(c.writeQueue.pop(0));
    }
    if (wasFull && c.writeQueue.count() < PPLA_WRITE_QUEUE_MAX) s.changed.notify_all();
    // Wider than an index, so -1 can mean that nothing was sent yet this round. After 65535, last
    // + 1 is 65536, so block 0 starts the next round's run.
    int64_t last = -1;
    while (BlockNode* h = c.toSend.head()) {
      const uint16_t H = uint16_t(h->Idx);
      // A gap in the run that also lies beyond the window is taken as loss and cuts the extra by a
      // fifth, for example from 20 to 16. With a window of 30 and 5, 6, 40 to send, 5 and 6 go
      // out, then 40 is 35 ahead of the sent head and stops the round.
      if (const BlockNode* sh = c.sent.head();
          sh && compare16(H, uint16_t(sh->Idx)) > 0 && uint16_t(H - uint16_t(sh->Idx)) > c.window() && last >= 0 &&
          last + 1 != H) {
        c.windowExtra = c.windowExtra > 0 ? uint16_t(c.windowExtra * 8 / 10) : 0;
        PPLA_Log(PPLA_LOG_WINDOW, "Decrease SlidWindowSize to %d ToSend Head:%d, Sent Head=%d, LastIndex=%d\n",
                 c.window(), H, int(sh->Idx), int(last));
        break;
      }
      // A gap inside the window ends the run without shrinking anything.
      if (last >= 0 && H != last + 1) break;
      BlockNode* n = c.toSend.pop(0);
      sendDrw(skt, to, ch, H, n->DataBuf, n->Size);
      PPLA_Log(PPLA_LOG_SEND_DRW, "PPLA_DRW_Send Channel=%d, Index=%d\n", ch, H);
      PPLA_Log(PPLA_LOG_SHORT_SEND, "S:%d-%d,%d, ", ch, H, int(n->Size));
      last = H;
      c.sent.insert(n);
      // Tested after the send, so at least one waiting block leaves each round even when the
      // window is already full.
      if (c.sent.count() > c.window()) {
        PPLA_Log(PPLA_LOG_SEND_DRW, "LL_Sent[%d].ListCount > %d, so stop send\n", ch, 10);
        break;
      }
    }
    if (c.pendingCount > 0) {
      PPLA_Log(PPLA_LOG_SEND_DRW, "PPLA_DRWAck_Send Channel=%d, NumberOfIndex=%d\n", ch, c.pendingCount);
      sendPendingAcks(s, ch);
    }
  }
  PPLA_Log(PPLA_LOG_SEND_DRW, "Exit DRW Period send\n");
}

void PPLA_thread_recv_DRW(int32_t handle) {
  Session& s = state().sessions[handle];
  PPLA_Log(PPLA_LOG_RECV_DRW, "PPLA_thread_recv_DRW Running.\n");
  RecvCounters counters;
  uint8_t payload[1600];
  while (!s.bExitData) {
    sockaddr_in from{};
    uint8_t type = 0;
    uint16_t len = 0;
    // Received without the mutex, so the send thread and callers can work while this one waits.
    const int r = PPLA_Proto_Recv_ALL(s.Skt, &from, 40, &type, &len, payload, sizeof payload);
    std::lock_guard<std::mutex> lock(state().mutex);
    // The session may have ended while this thread waited for the mutex; nothing may be handled
    // after that.
    if (s.bExitData) break;
    if (r == 0) {
      drwHandleDatagram(s, from, type, payload, len, counters);
    } else if (r <= -3) {
      PPLA_Log(PPLA_LOG_RECV_DRW, "%s\n", PPLA_Proto_ResultText(r));
    } else {
      drwHandleIdle(s, r, counters);
    }
  }
  PPLA_Log(PPLA_LOG_RECV_DRW, "PPLA_thread_recv_DRW Exit.\n");
}

void PPLA_thread_send_DRW(int32_t handle) {
  Session& s = state().sessions[handle];
  PPLA_Log(PPLA_LOG_SEND_DRW, "PPLA_thread_send_DRW Running.\n");
  uint16_t round = 0;
  // Rounds keep a 10 ms cadence: the time a round takes is not added to the period.
  Clock& clk = clock();
  int64_t next = clk.nowMs() + 10;
  while (!s.bExitData) {
    const int64_t now = clk.nowMs();
    if (next > now) clk.sleepMs(int(next - now));
    next += 10;
    // Delays up to 100 ms are made up by rounds without sleep. If next is 120 and the time is 300,
    // it becomes 310 and the missed rounds are skipped.
    if (next < clk.nowMs() - 100) next = clk.nowMs() + 10;  // after a stall, no burst of late rounds
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      if (s.bExitData) break;
      drwSendRound(s, round);
    }
    ++round;
  }
  PPLA_Log(PPLA_LOG_SEND_DRW, "PPLA_thread_send_DRW Exit.\n");
}

// The caller must have cleared bExitData, or both threads leave at once, and must not hold the
// mutex, which the receive thread needs in order to end if the second start fails.
bool startDataThreads(int32_t handle) {
  Session& s = state().sessions[handle];
  // A send round may put a whole window (up to 110 blocks) on the wire at
  // once. The system's default receive buffer holds about 90 such
  // datagrams, so the peer's full windows overflowed it, and each drop was
  // resent and shrank the window. A smaller buffer than asked still works.
  const int receiveBuffer = PPLA_DATA_RECEIVE_BUFFER;
  setsockopt(s.Skt, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  try {
    s.recvDrw = std::thread(PPLA_thread_recv_DRW, handle);
  } catch (const std::system_error&) {
    return false;
  }
  try {
    s.sendDrw = std::thread(PPLA_thread_send_DRW, handle);
  } catch (const std::system_error&) {
    // The receive thread already runs and must be joined here, because destroying a joinable
    // std::thread terminates the program.
    setDataExit(s);
    clock().joinThread(s.recvDrw);
    return false;
  }
  return true;
}

void stopDataThreads(Session& s) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    setDataExit(s);
  }
  // The mutex is released by now because both threads take it before they can see the flag and
  // leave. The joinable tests allow a repeated call or a session whose threads never started.
  if (s.recvDrw.joinable()) clock().joinThread(s.recvDrw);
  if (s.sendDrw.joinable()) clock().joinThread(s.sendDrw);
}

}  // namespace ppla

// The index advances only once the block is queued, so a failed call leaves no hole in the
// numbering that the receiver would wait on.
int32_t PPLA_Write_Block(int32_t handle, uint8_t channel, const uint8_t* data, uint32_t size) {
  using namespace ppla;
  if (handle < 0 || handle >= PPLA_MAX_SESSIONS || channel >= PPLA_CHANNELS || size > PPLA_DRW_BLOCK) return -1;
  Channel& c = state().sessions[handle].ch[channel];
  // Kept apart from -1 because it is temporary: drwSendRound keeps its bytes and tries again, but
  // ends the session on -1.
  if (c.writeQueue.count() >= PPLA_WRITE_QUEUE_MAX) return PPLA_ERR_WRITE_QUEUE_FULL;
  BlockNode* n = newNode(c.writeIndex, size);
  if (!n) {
    PPLA_Log(PPLA_LOG_CALLS, "PPLA_Write_Block() Failed.\n");
    return -1;
  }
  if (size) memcpy(n->DataBuf, data, size);
  if (c.writeQueue.insert(n) != 1) return -1;  // cannot happen below the queue bound
  ++c.writeIndex;
  return int32_t(size);
}
