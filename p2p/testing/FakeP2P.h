// A scriptable in-process stand-in for both P2P libraries, for tests only.
// Each connected session is a byte pipe: the test plays the device with
// peerSend()/written(), scripts results and watches the calls made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace p2pfake {

enum class Lib { A, B };

// Forgets every session, script and count; libraries become uninitialised.
void reset();

// Scripted results, used once each in order; when none is queued the call
// behaves like a healthy library (init succeeds once, then reports "already").
void queueInitA(int32_t result);
void queueInitB(int32_t result);
void queueInitRls(int32_t result);
// A negative value fails the connect; otherwise a new session is made.
void queueConnectA(int32_t result);
void queueConnectB(int32_t result);
void queueRlsCreate(int32_t result);

// Library B's reserved-slot connects (PPLB_Session_Alloc, then
// PPLB_Connect_ByUID_Session). Slots are the lowest ids not reserved or
// connected. While held, such a connect waits until its own slot is stopped
// (-27) or finishConnectB() gives its result; a failure frees the slot.
void holdConnectsB(bool on);
// Waits (at most timeoutMs of real time) until n session connects are held.
bool waitForHeldConnectsB(int n, int timeoutMs = 5000);
// Ends the held connect into that slot: negative fails it, else it succeeds.
void finishConnectB(int32_t sid, int32_t result);
// Called on the connecting thread once a session connect has its result
// (a failed connect's slot is already free), before the call returns, outside
// the fake's lock.
using ConnectReturnHook = std::function<void(int32_t sid, int32_t result)>;
void setConnectReturnHook(ConnectReturnHook hook);
// Whether a stop reached that slot since it was reserved.
bool slotStoppedB(int32_t sid);
bool slotReservedB(int32_t sid);

// Every read hands over at most this many bytes (0: no limit).
void setReadChunk(size_t maxBytes);
// A non-zero value is returned by every write instead of taking the bytes.
void setWriteResult(int32_t result);
// Each following write takes at most the next count of bytes (0: the queue is
// full, nothing taken); once they are used up, writes take everything.
void setWriteAccepts(std::vector<int32_t> limits);
// Called after bytes were written to a session, outside the fake's lock.
using WriteHook = std::function<void(Lib, int32_t id, const uint8_t* data, size_t size)>;
void setWriteHook(WriteHook hook);

// The device side of a session (id: library A session handle, library B stream id).
void peerSend(Lib lib, int32_t id, const void* data, size_t size);
void peerClose(Lib lib, int32_t id);
std::vector<uint8_t> written(Lib lib, int32_t id);
// The newest session of that library, -1 when none was made.
int32_t lastSession(Lib lib);
bool sessionOpen(Lib lib, int32_t id);

// Reads of either library blocked now for the peer's bytes.
int waitingReads();

// How often the named call was made, e.g. callCount("QXP2P_Initialize").
int callCount(const std::string& function);
// Arguments seen by the last connect or init.
std::string lastUid();
std::string lastServerList();
// The last library B setting passed: "masters", "report", "tcpPorts" or
// "internetTest"; empty when never set.
std::string lastPplbSetting(const std::string& name);
uint32_t lastMaxSessionCount();

}  // namespace p2pfake
