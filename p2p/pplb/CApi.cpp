// The C entry points of library B over one process-wide engine and stream
// layer, made on first use and kept for the life of the process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../PPLB.h"  // the SDK's declarations must agree with these definitions
#include "Engine.h"
#include "PplbLibrary.h"
#include "Rls.h"
#include "ServerList.h"

using pplb::Engine;
using pplb::Rls;

namespace {

// The first call builds the engine. C++ runs the initialiser of a local static once even when
// several threads arrive together, so no lock is needed here.
Engine& engine() {
  static Engine* e = new Engine(pplb::EngineConfig{});  // outlives every thread that may still call in
  return *e;
}

// Calls engine() while it is being built, so the engine always exists before the stream layer that
// works on it.
Rls& rls() {
  static Rls* r = new Rls(engine());
  return *r;
}

// Opening for reading is the test, so a file that exists but cannot be read counts as absent.
bool fileExists(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
    return true;
  }
  return false;
}

}  // namespace

namespace {

// A template because the entry structs of the search calls are separate types that share the
// fields uid, ip and port. snprintf cuts a text that is too long and still ends it with a zero.
template <class Entry>
void fillEntry(Entry& e, const pplb::Engine::LanFound& f) {
  std::snprintf(e.uid, sizeof e.uid, "%s", f.uid.c_str());
  std::snprintf(e.ip, sizeof e.ip, "%s", pplb::addrText(f.address).c_str());
  e.port = f.address.port;
}

}  // namespace

extern "C" {

int32_t PPLB_Initialize2(int32_t udpPort) {
  // Tested before the port is set, so a refused second initialisation leaves the settings of the
  // running engine alone. Starting opens no UDP socket; that waits for openP2PSocket().
  if (engine().running()) return PPLB_RESULT_ALREADY_INITIALIZED;
  engine().setUdpPort(uint16_t(udpPort));
  return engine().start();
}

int32_t PPLB_Initialize(int32_t udpPort, const char* name1, const char* name2, const char* name3,
                        const char* name4) {
  if (engine().running()) return PPLB_RESULT_ALREADY_INITIALIZED;
  // Read no further than a name's buffer; one that fills it is refused.
  auto take = [](const char* n) { return n ? std::string(n, strnlen(n, Engine::kHostNameSize)) : std::string(); };
  engine().setUdpPort(uint16_t(udpPort));
  // A null name arrives as an empty string. startWithNames() skips empty names but refuses the
  // start when the first two are both empty.
  return engine().startWithNames({take(name1), take(name2), take(name3), take(name4)});
}

// Stopping an engine that is not running reports PPLB_RESULT_NOT_INITIALIZED and changes nothing.
int32_t PPLB_DeInitialize(void) { return engine().stop(); }

void PPLB_Get_Version(uint32_t* version) {
  if (version) *version = pplb::kLibraryVersion;
}

void PPLB_Set_Max_Session_Count(uint32_t count) { engine().setSessionCount(count); }

void PPLB_Set_Group_Option_Flag(uint32_t guard, uint32_t value) {
  // Without the guard word the call has no effect, and the caller is not told.
  if (guard == PPLB_GUARD_WORD) engine().setGroupOptionRequired(value != 0);
}

uint32_t PPLB_Get_Group_Option_Bit(uint32_t guard) {
  // A wrong guard word yields 1 whatever the engine holds.
  return guard == PPLB_GUARD_WORD ? uint32_t(engine().groupOptionBit()) : 1;
}

// The phase timings go to the engine's connect.
static uint32_t gLanPhaseMs = 1500, gPunchPhaseMs = 6000;
void PPLB_Set_LAN_Phase_Time(uint32_t ms) {
  gLanPhaseMs = ms;
  engine().setLanPhaseMs(ms);
}
void PPLB_Set_Punch_Phase_Time(uint32_t ms) {
  gPunchPhaseMs = ms;
  engine().setPunchPhaseMs(ms);
}
void PPLB_Set_Internet_Test_Wait(uint32_t ms) { engine().setInternetTestWaitMs(ms); }
void PPLB_Set_TCP_First(void) { engine().setTcpFirst(true); }

// 99999 lies outside the engine's own NAT types, which run from 0 to 3, so a wrong guard word can
// be told from an answer.
uint32_t PPLB_Get_NAT_Type(uint32_t guard) { return guard == PPLB_GUARD_WORD ? engine().natType() : 99999; }

int32_t PPLB_OpenUDP_P2PSocket(void) {
  // openP2PSocket() itself does not look at the engine state, so the test has to be made here.
  if (!engine().running()) return PPLB_RESULT_NOT_INITIALIZED;
  return engine().openP2PSocket();
}

int32_t PPLB_Session_Write(int32_t sid, const uint8_t* data, int32_t length, uint8_t channel) {
  return engine().write(sid, data, length, channel);
}

int32_t PPLB_Session_Read(int32_t sid, uint8_t* buffer, int32_t size, int32_t timeoutMs, uint8_t channel) {
  // The two null pointers tell read() that the caller wants neither the sequence word nor the
  // order flag.
  return engine().read(sid, buffer, size, timeoutMs, nullptr, nullptr, channel);
}

int32_t PPLB_Session_Read_Ex(int32_t sid, uint8_t* buffer, int32_t size, int32_t timeoutMs, uint16_t* word6,
                             uint8_t* outOfOrder, uint8_t channel) {
  return engine().read(sid, buffer, size, timeoutMs, word6, outOfOrder, channel);
}

int32_t PPLB_Session_Channel_On(int32_t sid, uint8_t channel) { return engine().channelOn(sid, channel); }
int32_t PPLB_Session_Channel_Off(int32_t sid, uint8_t channel) { return engine().channelOff(sid, channel); }
int32_t PPLB_Session_Get_Free_Channel(int32_t sid) { return engine().freeChannel(sid); }
int32_t PPLB_Session_Check(int32_t sid, st_PPLB_SessionInfo* info) { return engine().check(sid, info); }

int32_t PPLB_Session_Set_Status_Callback(int32_t sid, PPLB_StatusCallback callback) {
  // A null callback does not remove one that is set: the engine checks the session and keeps the
  // stored callback.
  if (!callback) return engine().setStatusCallback(sid, nullptr);
  return engine().setStatusCallback(sid, [callback](int32_t s, int32_t reason) { callback(s, reason); });
}

int32_t PPLB_Session_Set_Partial_Scrambling(int32_t sid, uint8_t on) {
  return engine().setPartialScrambling(sid, on != 0);
}

int32_t PPLB_Session_Get_Peer_Version(int32_t sid) { return engine().peerVersion(sid); }

int32_t PPLB_Session_Set_Channel_Callback(int32_t sid, uint8_t channel, PPLB_ChannelCallback callback,
                                          uint32_t guard) {
  // The guard word is tested before the session or channel, so a wrong one gives the general error
  // even for a session that does not exist.
  if (guard != PPLB_GUARD_WORD) return PPLB_RESULT_ERROR;
  // Left empty for a null callback. The engine stores the empty function, which takes the channel
  // back to queued packets for PPLB_Session_Read().
  pplb::ChannelCallback cb;
  if (callback)
    cb = [callback](int32_t s, uint8_t ch, const uint8_t* d, size_t n, int32_t st) {
      callback(s, ch, d, uint32_t(n), st);
    };
  return engine().setChannelCallback(sid, channel, std::move(cb));
}

int32_t PPLB_Lan_Search(st_PPLB_LanEntry* entries, int32_t count, uint32_t waitMs) {
  // A count of 0 must be refused here because lanSearch() reads a limit of 0 as "no limit from the
  // caller". The code matches the one lanSearch() gives for a wait of 0.
  if (!entries || count < 1) return -46;
  std::vector<pplb::Engine::LanFound> found;
  int r = engine().lanSearch(count, waitMs, found);
  if (r < 0) return r;
  // Cleared only after the search has succeeded, so a failed call leaves the caller's array as it
  // was. Entries past the last device found stay zero.
  std::memset(entries, 0, sizeof *entries * size_t(count));
  for (size_t i = 0; i < found.size() && i < size_t(count); ++i) fillEntry(entries[i], found[i]);
  return r;
}

int32_t PPLB_Lan_Search_Named(st_PPLB_LanEntryNamed* entries, int32_t count, uint32_t waitMs) {
  if (!entries || count < 1) return -46;
  std::vector<pplb::Engine::LanFound> found;
  int r = engine().lanSearch(count, waitMs, found);
  // Negative results go back before the array is touched, as in PPLB_Lan_Search().
  if (r < 0) return r;
  std::memset(entries, 0, sizeof *entries * size_t(count));
  for (size_t i = 0; i < found.size() && i < size_t(count); ++i) {
    fillEntry(entries[i], found[i]);
    // The name is cut to its field if need be and always ends with a zero; a device that sent none
    // gets an empty string.
    std::snprintf(entries[i].name, sizeof entries[i].name, "%s", found[i].name.c_str());
  }
  return r;
}

// Searches for two seconds without a limit from the caller and returns an array sized to the
// result. The array comes from calloc and belongs to the caller. Null means a wrong guard word, a
// failed search, no device found or no memory; with a wrong guard word *count is not written.
st_PPLB_LanEntryListed* PPLB_Lan_Search_Count(uint32_t* count, uint32_t guard) {
  if (guard != PPLB_GUARD_WORD) return nullptr;
  std::vector<pplb::Engine::LanFound> found;
  int r = engine().lanSearch(0, 2000, found);
  if (count) *count = r > 0 ? uint32_t(r) : 0;
  if (r <= 0) return nullptr;
  auto* list = static_cast<st_PPLB_LanEntryListed*>(std::calloc(found.size(), sizeof(st_PPLB_LanEntryListed)));
  if (!list) {
    // *count already held the number of devices found and must not promise entries that were never
    // allocated.
    if (count) *count = 0;
    return nullptr;
  }
  for (size_t i = 0; i < found.size(); ++i) fillEntry(list[i], found[i]);
  return list;
}

int32_t PPLB_Set_LAN_Search_Destinations(const char* list) {
  auto t = pplb::parseServerList(list ? list : "", 32761, 16);
  if (!t) return PPLB_RESULT_ERROR;
  // When the engine's target list is empty, broadcast() works out the broadcast addresses of the
  // interfaces instead.
  engine().setLanSearchTargets(*t);
  return 0;
}

void PPLB_Set_Device_Name(const char* name) { engine().setDeviceName(name); }

int32_t PPLB_Set_Servers(const char* masters, const char* reportServer) {
  // Both texts are parsed before either is stored, so an error in one leaves the masters and the
  // report server unchanged.
  auto m = pplb::parseServerList(masters ? masters : "", 10240, 5);
  auto r = pplb::parseServerList(reportServer ? reportServer : "", 21047, 1);
  if (!m || !r) return PPLB_RESULT_ERROR;
  // An empty report list becomes nullopt, and sendUsageReport() then sends nothing.
  engine().setServers(*m, r->empty() ? std::nullopt : std::optional<pplb::PeerAddr>(r->front()));
  engine().setMasterNames(pplb::splitServerList(masters ? masters : ""));
  return 0;
}

int32_t PPLB_Set_TCP_Fallback(const char* ports, const char* internetTestAddresses) {
  // Holds no value when the text is not a usable port list. That is kept apart from a null or
  // empty argument, which selects the built-in ports below.
  std::optional<std::vector<uint16_t>> p;
  if (!ports || !*ports) {
    p = std::vector<uint16_t>{21047, 8080, 80, 443, 8000};
  } else {
    p = pplb::parsePortList(ports, 5);
    if (p && p->empty()) p = std::nullopt;  // blanks only: not a port list
  }
  auto t = pplb::parseServerList(internetTestAddresses ? internetTestAddresses : "", 80, 4);
  // Both arguments have to be usable before anything is stored.
  if (!p || !t) return PPLB_RESULT_ERROR;
  engine().setTcpFallback(*p, *t);
  return 0;
}

int32_t PPLB_Connect_ByUID(const char* uid) { return engine().connectByUid(uid); }
int32_t PPLB_Connect_ByUID_Session(const char* uid, int32_t sid) {
  // connectByUid() takes a negative sid as a request to pick a slot itself, so a negative number
  // must not get through from a caller who meant a reserved one.
  if (sid < 0) return PPLB_RESULT_INVALID_SESSION;
  return engine().connectByUid(uid, sid);
}

void PPLB_Session_Close(int32_t sid) { engine().close(sid); }
int32_t PPLB_Session_Alloc(void) { return engine().alloc(); }
int32_t PPLB_Connect_Stop_Session(int32_t sid) { return engine().connectStopSession(sid); }
// Reaches connects that picked their own slot. A connect on a reserved slot watches its own flag,
// which PPLB_Connect_Stop_Session() sets.
void PPLB_Connect_Stop(void) { engine().connectStop(); }

int32_t PPLB_Test_Connect_Peer(const char* uid, const char* ipv4, uint16_t port, int32_t timeoutMs) {
  if (!ipv4) return PPLB_RESULT_ERROR;
  // A negative time-out counts as 0. With 0 the deadline has already passed on the first look, so
  // the call times out without sending a knock.
  return engine().connectToPeer(uid, pplb::makeAddr(ipv4, port), uint32_t(timeoutMs < 0 ? 0 : timeoutMs));
}

int32_t PPLB_Test_Listen(const char* uid, const char* peerIpv4, uint16_t peerPort) {
  if (!engine().running()) return PPLB_RESULT_NOT_INITIALIZED;
  // The UID must have its exact length here, since listenAsDevice() takes up to that many
  // characters and refuses nothing.
  if (!uid || !peerIpv4 || std::strlen(uid) != pplb::kUidLength) return PPLB_RESULT_INVALID_UID;
  // A peer port of 0 registers the UID but allows no peer to knock yet.
  engine().listenAsDevice(uid, pplb::makeAddr(peerIpv4, peerPort));
  return 0;
}

// Returns each accepted session once, and -1 when none is waiting.
int32_t PPLB_Test_Accept(void) { return engine().takeUnreported(); }
uint16_t PPLB_Test_Local_Port(void) { return engine().localPort(); }

static char gLoginString1[24], gLoginString2[24];  // kept, read by nothing

int32_t PPLB_Device_Login(const char* uid, const char* string1, const char* string2) {
  int r = engine().deviceLogin(uid);
  if (r == 0 && string1 && string2) {
    std::snprintf(gLoginString1, sizeof gLoginString1, "%s", string1);
    std::snprintf(gLoginString2, sizeof gLoginString2, "%s", string2);
  }
  return r;
}

int32_t PPLB_Get_Login_Status(uint32_t* flags) {
  if (!engine().running()) return PPLB_RESULT_NOT_INITIALIZED;
  // The flags are written only while the engine runs; a caller that wants just the status may pass
  // null.
  if (flags) *flags = engine().loginFlags();
  return int32_t(engine().loginStatus());
}

void PPLB_Set_Login_Status_Callback(PPLB_LoginStatusCallback callback) {
  // A null callback is ignored, so one set earlier stays in force.
  if (callback) engine().setLoginStatusCallback([callback](uint32_t s) { callback(s); });
}

int32_t PPLB_Listen(uint32_t timeoutMs) { return engine().listen(timeoutMs); }
void PPLB_Listen_Exit(void) { engine().listenExit(); }
void PPLB_Set_LAN_Search_Port(uint16_t port) { engine().setLanSearchPort(port); }
uint16_t PPLB_Get_LAN_Socket_Port(void) { return engine().lanSocketPort(); }

// The file is looked for again at this call, so the stream layer's setting can differ from what
// the engine found when it started.
int32_t RLS_Initialize(void) { return rls().initialize(fileExists(engine().noTimeoutFile())); }
int32_t RLS_DeInitialize(void) { return rls().deinitialize(); }
int32_t RLS_Create(int32_t sid, uint32_t timeoutMs, uint8_t channel) { return rls().create(sid, timeoutMs, channel); }
int32_t RLS_Write(int32_t rlsId, const uint8_t* data, int32_t size) { return rls().write(rlsId, data, size); }
int32_t RLS_Read(int32_t rlsId, uint8_t* buffer, int32_t size, uint32_t timeoutMs) {
  return rls().read(rlsId, buffer, size, timeoutMs);
}
int32_t RLS_Destroy(int32_t rlsId) { return rls().destroy(rlsId); }
int32_t RLS_Abort(int32_t rlsId) { return rls().abort(rlsId); }
int32_t RLS_Create_Exit(int32_t sid, uint8_t channel) { return rls().createExit(sid, channel); }
int32_t RLS_Status_Check(int32_t rlsId, st_RLS_Status* status) { return rls().statusCheck(rlsId, status); }
int32_t RLS_Private_Status_Check(uint32_t access, int32_t rlsId, st_RLS_PrivateStatus* status) {
  return rls().privateStatusCheck(access, rlsId, status);
}
void RLS_Write_Urgent(uint32_t access, int32_t rlsId, const uint8_t* data, int32_t size) {
  rls().writeUrgent(access, rlsId, data, size);
}
uint32_t RLS_Get_Version(void) { return pplb::kRlsLibraryVersion; }
void RLS_Set_Max_Count(uint32_t n) { rls().setMaxCount(n); }
uint32_t RLS_Set_Max(uint32_t n) { return rls().setMax(n); }

int32_t PPLB_Listen_Auth(uint32_t timeoutMs, const char* key, uint32_t mode) {
  return engine().listenAuth(timeoutMs, key, mode);
}

int32_t PPLB_Connect_ByUID_Auth(const char* uid, const char* key, uint32_t mode) {
  return engine().connectByUidAuth(uid, key, mode);
}

int32_t PPLB_Session_Get_Retry_Interval(int32_t sid, uint32_t guard) {
  // 99999 is the answer to a wrong guard word; the session is then not looked at.
  return guard == PPLB_GUARD_WORD ? engine().retryInterval(sid) : 99999;
}

int32_t PPLB_Session_Get_Missed_Keepalives(int32_t sid, uint32_t guard) {
  return guard == PPLB_GUARD_WORD ? engine().missedKeepAlives(sid) : 255;
}

int32_t PPLB_Query_Local_Device(const char* name, st_PPLB_DeviceInfo* info, uint32_t guard) {
  // -9999 marks a wrong guard word, and info is left unwritten.
  return guard == PPLB_GUARD_WORD ? engine().queryLocalDevice(name, info) : -9999;
}

void PPLB_Set_Local_Query_Port(uint16_t port) { engine().setLocalQueryPort(port); }

}  // extern "C"
