// Library B's session engine: the session table, the receive, tick and
// periodic-sender threads, the dispatcher of received messages and the
// session services built on them.
//
// Threads: start() starts the three threads and stop() joins them; the
// caller of start() owns the engine. Every other member may be called from
// any thread.
//
// Locks, in the only order they are taken: callbackMutex_ (held by the
// receive or tick thread from collecting callbacks until they ran, so that
// quiesceCallbacks() also waits for collected ones), then the reliable-stream lock
// (Rls), then mainMutex_ (session table and every dispatch), then groupMutex_
// (group and UID tables). The call-wide locks (certMutex_, connectMutex_,
// lanSearchMutex_, queryMutex_) are taken before any of these. Callbacks (status, channel data) are collected
// under mainMutex_ and run after it is released, so a callback may call any
// session service.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "PplbLibrary.h"
#include "TcpFramer.h"
#include "Wire.h"

namespace pplb {

using StatusCallback = std::function<void(int32_t sid, int32_t reason)>;
using ChannelCallback =
    std::function<void(int32_t sid, uint8_t channel, const uint8_t* data, size_t length, int32_t status)>;
// Sees every outgoing message before it is scrambled; returning true keeps it
// from the network (tests use it to watch and to stop traffic).
using SendHook = std::function<bool(const PeerAddr& to, const uint8_t* message, size_t length)>;
// Resolves one "host[:port]" master-server entry (default port 10240).
using Resolver = std::function<std::optional<PeerAddr>(const std::string& entry)>;
// The local IPv4 address (host order) this host sends from toward a server;
// 0 when it cannot be told.
using LocalAddressLookup = std::function<uint32_t(const PeerAddr& toward)>;

// One TCP connection to a server, shared by the receive thread and whoever
// sends on it. shutdown() ends it for every holder; the descriptor is closed
// only when the last holder lets go, so nobody sends on a reused one.
struct TcpLink {
  TcpLink(int fd, PeerAddr peer) : fd(fd), peer(peer) {}
  ~TcpLink();
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;
  void shutdown();
  bool isShut() const { return shut.load(); }
  const int fd;
  const PeerAddr peer;
  std::atomic<bool> shut{false};
};
using TcpLinkPtr = std::shared_ptr<TcpLink>;

struct EngineConfig {
  uint16_t udpPort = 0;
  uint32_t sessionCount = 128;
  std::shared_ptr<Clock> clock;          // null: real time
  std::string noTimeoutFile = "notimeout";  // its presence switches time-outs off
  std::vector<PeerAddr> masterServers;   // at most five; group answers count only from these
  std::optional<PeerAddr> reportServer;  // usage reports go only here, and only when set
  uint32_t punchPhaseMs = 6000;
  uint16_t lanSearchPort = 32761;
  // Where LAN searches go; empty: the broadcast address of every interface.
  std::vector<PeerAddr> lanSearchTargets;
  // TCP fallback: master server i is tried on tcpPorts[i] (the list repeats
  // when it is shorter); the internet test connects to these addresses
  // (none: no test, which counts as not reachable).
  std::vector<uint16_t> tcpPorts = {21047, 8080, 80, 443, 8000};
  std::vector<PeerAddr> internetTest;
  uint32_t internetTestWaitMs = 10000;
  Resolver resolver;  // null: the system resolver
  LocalAddressLookup localAddress;  // null: what a UDP socket connected toward the server is bound to
};

// Counts of the helper threads the TCP fallback started (tests).
struct TcpStats {
  int reachabilityTests = 0, internetTests = 0, addressQueries = 0, masterLinks = 0;
};

class Engine {
 public:
  static constexpr size_t kMaxQueuedPackets = 4096;  // per channel
  static constexpr uint16_t kKnockCountdown = 150;
  static constexpr uint8_t kMaxMissedKeepAlives = 8;
  static constexpr size_t kMaxGroupServers = 32;  // servers kept per group

  explicit Engine(EngineConfig config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // 0, -3 already running, -4 no table, -5 a thread did not start (then
  // nothing is left running).
  int start();
  // Starts with master-server host names instead of the server settings,
  // which they stand in for until stop(): names 0 and 1 are the servers',
  // 2 and 3 more names for the resolver ("host[:port]", default port 10240;
  // empty: not given). 0, start()'s codes, -28 names 0 and 1 both missing,
  // -1 a name of 128 characters or more. Unless name 0 or 1 is "127.0.0.1"
  // or "0.0.0.0" (a device on the LAN only), a resolver thread, which
  // stop() joins, resolves them into the master servers; connects and the
  // device login wait for it.
  int startWithNames(const std::array<std::string, 4>& names);
  static constexpr size_t kHostNameSize = 128;  // with the terminating NUL
  // 0, or -12 when not running.
  int stop();
  bool running() const {
    int s = state_.load();
    return s == 1 || s == 2;
  }
  // The master servers' names have been resolved (always so without names).
  bool namesResolved() const { return namesResolved_.load(); }
  Clock& clock() { return *clock_; }
  bool noTimeout() const { return noTimeout_; }

  // Before start(): the local UDP port (0: any).
  void setUdpPort(uint16_t port) { config_.udpPort = port; }
  const std::string& noTimeoutFile() const { return config_.noTimeoutFile; }
  void setSessionCount(uint32_t count);
  int sessionCount() const { return int(count_.load()); }
  void setSendHook(SendHook hook);

  // The one UDP socket: 0 or -6/-7/-8.
  int openP2PSocket();
  uint16_t localPort() const { return localPort_.load(); }
  // The own address toward the servers, with the P2P socket's port, as punch
  // requests and device logins carry it: learnt from the first NAT probe
  // answer over UDP or from the first TCP connection to an outside address;
  // 0.0.0.0 until then.
  PeerAddr localAddress() const { return PeerAddr{localIp_.load(), localPort()}; }
  // Sends a message to every LAN-search destination; the number reached.
  int broadcast(uint8_t* msg, size_t size);
  // Hands a connected TCP link to the receive thread.
  bool addTcpConnection(const TcpLinkPtr& link);

  // TCP fallback (EngineTcp.cpp). Settings: the fallback ports (1 to 5),
  // the internet-test addresses (at most 4), the internet-test wait, and
  // TCP-first (connects skip the UDP group query).
  void setTcpFallback(std::vector<uint16_t> ports, std::vector<PeerAddr> internetTest);
  void setInternetTestWaitMs(uint32_t ms);
  void setTcpFirst(bool on) { tcpFirst_ = on; }
  // Group answers without route-flag bit 0x0400 fail the connect (or the
  // device's group query) with -40 while this is set.
  void setGroupOptionRequired(bool on) { groupOptionRequired_ = on; }
  // Route-flag bit 0x0800 of the last group answer that counted.
  bool groupOptionBit() const { return groupOptionBit_.load(); }
  // The configured master-server entries as text, resolved again by the
  // fallback's name-resolution steps; empty: the addresses need none.
  void setMasterNames(std::vector<std::string> names);
  // Servers are reached over TCP: entered by a reachability test, kept for
  // the engine's life.
  bool tcpMode() const { return tcpMode_.load(); }
  void setTcpModeForTest(bool on) { tcpMode_ = on; }
  TcpStats tcpStats();

  // Session services.
  int write(int sid, const uint8_t* data, int length, uint8_t channel);
  int read(int sid, uint8_t* buffer, int size, int timeoutMs, uint16_t* word6, uint8_t* outOfOrder,
           uint8_t channel);
  int channelOn(int sid, uint8_t channel);
  int channelOff(int sid, uint8_t channel);
  int freeChannel(int sid);
  int check(int sid, st_PPLB_SessionInfo* info);
  int setStatusCallback(int sid, StatusCallback cb);
  int setChannelCallback(int sid, uint8_t channel, ChannelCallback cb);
  int setPartialScrambling(int sid, bool on);
  int peerVersion(int sid);
  void close(int sid);
  int alloc();
  int connectStopSession(int sid);
  void connectStop();

  // Certification of authenticated sessions: the process-wide state (0 idle,
  // 3 waiting, 2 and 1 in progress, -1 refused) and the configured key.
  void setCertification(int32_t state, const char* key32);
  int32_t certificationState() const;
  // Sends one certification step on a connected session.
  int sendCertify(int sid, uint16_t step, const uint8_t* data32);
  // The connect procedure asked the group servers for the device's address.
  int expectAddressAnswer(int sid);
  // Switches the session's cipher on with this 32-byte key.
  int setSessionKey(int sid, const uint8_t* key32);

  // Authenticated calls (EngineAuth.cpp). Security modes: 0 plain, 1
  // certification required, 2 certification when the peer offers it; the
  // own mode travels in knocks and relay requests while a call runs. A call
  // that does not return a session id leaves no session open.
  // Device side: the next session (as listen()), certified as the modes say.
  // -12, -38 mode above 2, listen()'s codes, -34 the client does not certify
  // but mode 1 needs it, -35 the client needs it but mode 0 refuses it, -29
  // refused or out of rounds.
  int listenAuth(uint32_t timeoutMs, const char* key, uint32_t mode);
  // Client side: connectByUid() and its certification, one such call at a
  // time. -12, -38, connectByUid()'s codes, -36 the device does not certify
  // but mode 1 needs it or it ran out of rounds, -37 the device needs it but
  // mode 0 refuses it, -29 refused, -27 stopped.
  int connectByUidAuth(const char* uid, const char* key, uint32_t mode);
  // The certification after the connect or listen, on a session in state 2
  // whose peer's mode is known; public for tests. `ownSlot`: the connect
  // took its slot itself, so the global stop ends it.
  int certifyAsClient(int sid, const char* key, uint32_t mode, bool ownSlot);
  int certifyAsDevice(int sid, const char* key, uint32_t mode);
  // The step interval of the certification in ms: 0 while the session's
  // connect time is not measured, else 500 above 1000 ms, 10 below 3 ms,
  // else the connect time + 10. Or a session check's code.
  int retryInterval(int sid);
  // Keep-alives the peer has not answered, or a session check's code.
  int missedKeepAlives(int sid);
  // Device check and device information (EngineDeviceQueries.cpp). Asks the
  // device on this host (its LAN socket on 127.0.0.1) about `name` and
  // waits 1 s for the answer: 0 with `info` filled as the answer says (left
  // as it is without one), -12, or a socket error.
  int queryLocalDevice(const char* name, st_PPLB_DeviceInfo* info);
  // Where that query goes on 127.0.0.1 (default 32761).
  void setLocalQueryPort(uint16_t port) { localQueryPort_ = port; }
  bool listening() const { return listenRunning_.load(); }

  // Connects a session to a peer at a known address by the knock exchange;
  // sid -1 takes a free slot, else the slot reserved by alloc(). The session
  // id, or -10 (UID), -12, -14, -18, -24 refused, -27 stopped, -13 no answer.
  int connectToPeer(const char* uid, const PeerAddr& peer, uint32_t timeoutMs, int sid = -1);
  // Connects to the device with this UID: the LAN phase (searches to the
  // LAN-search destinations, knocks from the devices that answer). The
  // server phases need configured master servers; with none the connect
  // contacts no server and ends with -41 after the LAN phase. sid -1 takes a
  // free slot under the connect lock; else the slot reserved by alloc(),
  // which runs beside other connects and ends early only by
  // connectStopSession(). Every failure frees the slot.
  int connectByUid(const char* uid, int sid = -1);
  void setLanPhaseMs(uint32_t ms) { lanPhaseMs_ = ms; }
  // How long later connects punch before they ask for the relay; 0 skips
  // punching.
  void setPunchPhaseMs(uint32_t ms);
  // Master servers (at most five) and the usage-report server; none are
  // built in.
  void setServers(std::vector<PeerAddr> masters, std::optional<PeerAddr> report);
  // LAN search: one search to the LAN-search destinations, answers gathered
  // for `waitMs` (each UID once, at most `limit`; limit 0 gathers up to
  // kMaxLanResults). The count found, or -46, -12, a socket error.
  // Searches run one at a time.
  struct LanFound {
    std::string uid, name;
    PeerAddr address;
  };
  static constexpr size_t kMaxLanResults = 1024;
  int lanSearch(int limit, uint32_t waitMs, std::vector<LanFound>& out);
  void setLanSearchTargets(std::vector<PeerAddr> targets) {
    std::lock_guard lock(mainMutex_);
    config_.lanSearchTargets = std::move(targets);
  }
  // Device side: the name sent in LAN search answers.
  void setDeviceName(const char* name);
  // Device side for `uid`: knocks from the allowed peers get sessions.
  void listenAsDevice(const char* uid, const PeerAddr& allowedPeer = PeerAddr{});
  // A device-side session not handed out yet, or -1.
  int takeUnreported();

  // Device role (EngineDevice.cpp). Logs `uid` in to its group servers and
  // starts the server thread, which stop() joins. 0, or -10 a UID that is
  // not 20 letters and digits (and every call after three of them), -11
  // already logged in, -12, -6/-7/-8 socket errors, -41 no master server
  // answered, -1 no NAT probe answer,
  // -5 the thread did not start. With no master servers configured the
  // device stays on the LAN and no server is contacted.
  int deviceLogin(const char* uid);
  // Bits 2 (4) login answered, 3 (8) the server's state bit, 1 (2) the UID
  // is known to its servers (cleared when one says it is not).
  uint32_t loginStatus() const { return loginStatus_.load(); }
  // Called with the new bits on each change, from the thread that saw it.
  void setLoginStatusCallback(std::function<void(uint32_t)> cb);
  // The next device-side session: its id, -12, -17 a listen already runs,
  // -18 no free slot, -39 listenExit(), -13 past the time-out (0: none).
  int listen(uint32_t timeoutMs);
  void listenExit();
  // The device's LAN search socket's port, 0 before the login opened it.
  uint16_t lanSocketPort() const { return lanPort_.load(); }
  // Bit 0: the LAN search socket is open; bit 1: the server thread runs.
  uint32_t loginFlags() const { return loginFlags_.load(); }
  // Before the login: the port LAN searches go to and devices answer on.
  void setLanSearchPort(uint16_t port) {
    std::lock_guard lock(mainMutex_);
    config_.lanSearchPort = port;
  }
  // Work turns of the server thread: one every `ms` (default 40 s).
  void setDeviceWorkIntervalMs(uint32_t ms) { deviceWorkMs_ = ms; }
  // Returns once no callback collected before the call is still running.
  void quiesceCallbacks() { std::lock_guard lock(callbackMutex_); }

  // The receive path below the socket, public for tests and fuzzing: a raw
  // (scrambled) datagram, and a plain message that has passed descrambling.
  void receiveDatagram(uint8_t* raw, size_t size, const PeerAddr& from);
  void injectMessage(const uint8_t* message, size_t size, const PeerAddr& from);

  // Test views of one session.
  struct View {
    int state, mode, role, missed;
    uint16_t knockCountdown;
    PeerAddr peer;
  };
  std::optional<View> view(int sid);
  void setNextTagForTest(uint32_t tag) {
    std::lock_guard lock(mainMutex_);
    tagCounter_ = tag;
  }

 private:
  struct Packet {
    std::vector<uint8_t> data;
    uint16_t word6;
  };
  struct TcpConnectState;
  struct Session {
    uint8_t state = 0, mode = 0, role = 0, missed = 0;
    char uid[21] = {};
    uint32_t tag = 0, addressWord = 0;
    PeerAddr peer;
    uint32_t sendSeq[32] = {}, recvCount[32] = {};
    bool chanOpen[32] = {};
    uint16_t readSeq[32] = {};
    std::deque<Packet> queue[32];
    ChannelCallback chanCb[32];
    StatusCallback statusCb;
    uint8_t deviceNat = 0;
    bool enciphered = false;
    std::optional<std::array<uint8_t, 32>> sessionKey;
    uint8_t connectTimeState = 0;
    uint64_t connectStartMs = 0;
    int32_t connectTimeMs = 0;
    uint16_t relayTag = 0;
    uint8_t connectState = 0;
    bool refused = false, abort = false, reservedInAdvance = false, mayKnock = false;
    bool uidUnknown = false, uidRefused = false;
    bool groupOptionMissing = false;  // a group answer lacked the option bit that is required
    uint16_t knockCountdown = 0, peerWord6 = 0;
    bool peerPartial = false, partial = false, returned = false;
    uint8_t peerVersion = 0;
    uint64_t epoch = 0;  // counts releases, so waiting readers notice one
    std::vector<PeerAddr> named;  // addresses this session may be connected from
    bool certifyDoneAgain = false;  // the second CERTIFY_DONE goes out with the periodic sender
    uint16_t peerSecurity = 0;      // the peer's security mode as its knocks or relay answer said
    bool awaitingAddressAnswer = false, deviceUnreachable = false, relayUnavailable = false;
    bool peerAddressReceived = false, lanExtended = false;
    uint16_t lanSteps = 0;
    PeerAddr answeringServer;
    std::shared_ptr<TcpConnectState> tcp;  // the connect's TCP tests and queries
    TcpLinkPtr serverLink;                 // TCP mode: the link to the chosen group server
  };
  using Deferred = std::vector<std::function<void()>>;

  void receiveLoop();
  void tickLoop();
  void periodicLoop();
  void keepAliveRound(Deferred& after);
  void runDeferred(Deferred& after);
  void readUdp(int fd);
  void readTcp(size_t index);
  void closeTcp(size_t index);
  void wake();

  void dispatch(const uint8_t* msg, size_t size, const PeerAddr& from, Deferred& after);
  size_t decapsulate(const PplbHeader& outer, const uint8_t* message, size_t size, const PeerAddr& from,
                     uint8_t* out);
  void onKnock(const PplbHeader& h, const uint8_t* p, const PeerAddr& from);
  void onKnockAnswer(const PplbHeader& h, const uint8_t* p, const PeerAddr& from);
  void onDeviceKnock(const PplbHeader& h, const uint8_t* p, const PeerAddr& from);
  void onDeviceRelayReady(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);
  bool relayReadyKnown(const PeerAddr& from, uint16_t relayTag, const PeerAddr& named) const;
  void onData(const PplbHeader& h, const uint8_t* p, const PeerAddr& from, bool relay, Deferred& after);
  void onClose(const PplbHeader& h, const PeerAddr& from, bool relay, Deferred& after);
  void onKeepAlive(const PplbHeader& h, const PeerAddr& from, bool relay);
  void onCertify(int sid, const uint8_t* p, size_t n);
  void sendCertifyLocked(Session& s, uint16_t step, const uint8_t* data32);
  int serverPhases(int sid, const char* uid, bool ownSlot);
  int groupQuery(int sid, const char* uid, bool ownSlot);
  std::vector<PeerAddr> groupServersOf(const char* uid) const;
  void sendUsageReport(const char* uid);
  bool abortedLocked(int sid, bool ownSlot) const;
  void onConnectAnswer(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);
  void onGroupAnswer(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);

  int findReserved(const char* uid) const;
  int findConnected(const char* uid) const;
  int findDirect(uint16_t tag, const PeerAddr& from, bool allowAddressFallback) const;
  int findRelay(const PeerAddr& from, uint16_t relayTag) const;
  int takeFreeSlot();
  void releaseSlot(int sid);
  void resetSlot(Session& s);
  void connectOnKnock(int sid, const PplbHeader& h, const uint8_t* p, const PeerAddr& from);
  void peerClosed(int sid, int reason, Deferred& after);
  void stampStart(Session& s);
  void stampConnected(Session& s);
  uint16_t nextTag();
  int commonChecks(int sid) const;

  // Sending: builds on `msg` (header already written), scrambles, sends.
  int sendMessage(uint8_t* msg, size_t size, const PeerAddr& to);
  void sendKnock(uint16_t command, const char* uid, uint32_t tag, uint16_t word6, uint8_t subKind,
                 const PeerAddr& to);
  void sendSessionControl(Session& s, bool close);

  EngineConfig config_;
  std::shared_ptr<Clock> clock_;
  std::atomic<int> state_{0};
  std::atomic<bool> stop_{false};
  bool noTimeout_ = false;
  std::atomic<uint32_t> count_;
  std::atomic<bool> globalAbort_{false};

  mutable std::recursive_mutex mainMutex_;
  std::mutex callbackMutex_;
  std::vector<Session> table_;
  uint32_t tagCounter_ = 1;
  SendHook sendHook_;

  int32_t certState_ = 0;
  std::array<uint8_t, 32> challenge_{}, certKey_{};
  int certSid_ = -1;  // the session being certified; -1: any (set by setCertification alone)
  std::atomic<uint32_t> securityMode_{0};  // the running authenticated call's mode
  uint16_t peerSecurityMode_ = 0;  // under mainMutex_: the last peer mode a knock or check carried
  std::mutex certMutex_;           // one authenticated connect at a time
  // EngineAuth.cpp.
  void beginCertification(int sid, const char* key);
  void endCertification();
  int connectedOrClosed(int sid, uint16_t* peerMode);

  // Device queries (EngineDeviceQueries.cpp), under mainMutex_.
  void onDeviceCheck(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);
  void onDeviceInfoQuery(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);
  void onDeviceInfo(const PplbHeader& h, const uint8_t* p, size_t n, const PeerAddr& from);
  std::array<uint8_t, 7> deviceNatRecord_{};  // under groupMutex_
  std::array<uint8_t, 8> loginWords_{};       // the two words after the UID in the login record
  std::mutex queryMutex_;                     // local device queries one at a time
  std::atomic<uint16_t> localQueryPort_{32761};
  bool queryOpen_ = false;                    // under mainMutex_, while a query waits
  std::array<uint8_t, 28> queryName_{};       // under mainMutex_
  int32_t queryResult_ = 0;                   // under mainMutex_
  std::array<uint8_t, 32> queryRecord_{};     // under mainMutex_: UID, two words, result
  std::array<uint8_t, 7> queryNat_{};         // under mainMutex_

  // Device side (tests).
  std::string ownUid_;
  std::deque<PeerAddr> allowedPeers_;  // announced peers and LAN searchers, newest last
  static constexpr size_t kMaxAllowedPeers = 16;
  void allowPeer(const PeerAddr& a);
  std::mutex connectMutex_;  // connects without a reserved slot run one at a time
  std::atomic<uint32_t> lanPhaseMs_{1500};
  std::mutex lanSearchMutex_;  // searches share one result list, so they never overlap
  bool lanOpen_ = false;
  size_t lanLimit_ = 0;
  std::vector<LanFound> lanResults_;
  std::string deviceName_;

  // Device login (EngineDevice.cpp).
  void deviceServerLoop();
  int deviceGroupQuery();
  void sendDeviceLogins();
  void changeLoginStatus(uint32_t set, uint32_t clear, Deferred& after);
  bool fromServerOfOwnGroup(const PeerAddr& from) const;
  std::atomic<uint32_t> loginStatus_{0};
  std::function<void(uint32_t)> loginCb_;  // under mainMutex_
  int rejectedUids_ = 0;                  // under mainMutex_; three lock the login out
  bool loginRunning_ = false;             // under mainMutex_
  std::atomic<bool> deviceStop_{false};   // a server said the own UID is unknown
  std::atomic<int> loginCountdown_{0};    // work turns since the last login answer
  std::atomic<bool> listenRunning_{false}, listenExit_{false};
  std::atomic<uint32_t> deviceWorkMs_{40000};
  int lanSocket_ = -1;
  std::atomic<uint16_t> lanPort_{0};
  std::atomic<uint32_t> loginFlags_{0};
  std::thread deviceThread_;

  int p2pSocket_ = -1;
  std::atomic<uint16_t> localPort_{0};
  std::atomic<uint32_t> localIp_{0};  // 0: not learnt yet
  // Takes the own address toward `server` unless one is known already.
  void learnLocalAddress(const PeerAddr& server);
  // Keeps `ip` (0: none) as the own address unless one is known already.
  void keepLocalIp(uint32_t ip);
  int wakeFd_ = -1;
  struct TcpConn {
    TcpLinkPtr link;
    TcpFramer framer;
  };
  // The receive thread's, which changes it only under mainMutex_: other
  // threads count it there. pendingTcp_ under mainMutex_.
  std::vector<TcpConn> tcp_;
  std::vector<TcpConn> pendingTcp_;

  // Group servers of the UIDs asked about (under groupMutex_).
  struct Group {
    uint16_t key[3] = {};
    std::vector<PeerAddr> servers;  // empty: free slot
  };
  bool fromGroupOf(const char* uid, const PeerAddr& from) const;
  void mergeGroup(const uint16_t key[3], const uint8_t* addresses, size_t n);
  void storeUidRecord(const uint8_t* record);
  void updateNat(const PeerAddr& view);
  mutable std::recursive_mutex groupMutex_;
  std::array<std::array<uint8_t, 84>, 64> uidTable_{};
  unsigned uidCounter_ = 0;
  std::array<Group, 64> groups_;
  uint32_t natType_ = 0, natCompanion_ = 0;
  uint16_t lastExternalPort_ = 0;
  bool serverAnswered_ = false;

 public:
  uint32_t natType() const;

 private:
  // TCP fallback (EngineTcp.cpp). A query returns the group (>= 0), -1
  // unanswered, or a negative result.
  using GroupQueryFn = std::function<int()>;
  using AbortFn = std::function<bool()>;
  int tcpFallback(TcpConnectState& t, const GroupQueryFn& query, const AbortFn& aborted);
  int tcpReachabilityTest(TcpConnectState& t, const AbortFn& aborted);
  int internetTest(TcpConnectState& t, const AbortFn& aborted);
  int resolveMasterNames();
  // Waits up to `rounds` x 200 ms on the clock for the names; false when
  // they were not resolved by then or the engine stops.
  bool waitForNames(int rounds);
  int startAs(int state, bool resolveNames);
  // Group queries go over UDP, or in TCP mode over the test links that are
  // up (the device's master link when there are none). False when nothing
  // could carry them.
  bool sendGroupQueries(const char* uid, TcpConnectState* t);
  void closeTestLinks(TcpConnectState& t);
  std::shared_ptr<TcpConnectState> tcpStateOf(int sid);
  static std::shared_ptr<TcpConnectState> newTcpState();
  int tcpAddressQuery(int sid, const char* uid, bool ownSlot);
  void sendConnectionReport(Session& s);
  bool isMasterSource(const PeerAddr& from) const;
  bool acceptAddressAnswer(Session& s, const char* uid, const PeerAddr& from);
  // One of the UID's group servers: by address and port over UDP, by
  // address over a TCP link (whose port is the fallback port).
  bool fromGroupServer(const char* uid, const PeerAddr& from) const;
  void onTcpClosed(const TcpLinkPtr& link);
  uint16_t tcpPortFor(size_t master) const;
  void forgetUid(const char* uid);
  void resetTcpOnStop();
  // Sending over a TCP link: only when it is writable at once, whole or not
  // at all (a short send breaks the stream, so the link is shut).
  int sendOnLink(const TcpLinkPtr& link, uint8_t* msg, size_t size);
  // Where a session's messages go: to the peer over UDP, or in TCP mode
  // (not LAN) over the session's server link, else the device's master link.
  struct Route {
    PeerAddr to;
    TcpLinkPtr link;
    bool tcp = false;
  };
  Route routeOf(const Session& s);
  int sendRouted(const Route& r, uint8_t* msg, size_t size);
  // Server messages of a connect: over the session's server link in TCP mode.
  int sendToServer(Session& s, uint8_t* msg, size_t size, const PeerAddr& to);
  // Device side: the master link (hello to every group server, the first
  // 16-byte answer wins).
  bool openMasterLink();
  bool masterLinkUp();
  bool isMasterLinkPeer(const PeerAddr& from) const;
  int deviceFindGroup();

  std::atomic<bool> tcpMode_{false}, tcpFirst_{false}, namesResolved_{false};
  std::atomic<bool> groupOptionRequired_{false}, groupOptionBit_{false};
  // The device's own group answer lacked the required bit; its query takes it.
  std::atomic<bool> deviceGroupOptionMissing_{false};
  std::atomic<uint16_t> tcpPort_{0};  // the port that won the reachability test
  std::vector<std::string> masterNames_;  // under mainMutex_
  // Started with host names (state 1): the server settings wait here until
  // stop() puts them back; lanOnlyNames_: a name was "127.0.0.1" or
  // "0.0.0.0". Under mainMutex_.
  bool namedStart_ = false, lanOnlyNames_ = false;
  std::vector<PeerAddr> savedMasters_;
  std::vector<std::string> savedNames_;
  std::thread resolverThread_;  // the host names' resolver, joined by stop()
  std::mutex sendMutex_;                  // one TCP send at a time
  mutable std::mutex linkMutex_;          // the device's master link
  TcpLinkPtr masterLink_;
  int masterLinkState_ = 0;  // 0 none, 1 up, 2 lost
  std::shared_ptr<TcpConnectState> deviceTcp_;
  std::mutex statsMutex_;
  TcpStats stats_;

  std::thread receiveThread_, tickThread_, periodicThread_;
};

}  // namespace pplb
