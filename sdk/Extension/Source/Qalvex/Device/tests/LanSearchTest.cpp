// LAN search against a UDP responder on the loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/LanSearchReply.h"
#include "Device/QalvexDeviceSearch.h"
#include "device/LanSearch.h"
#include "device/SdkListeners.h"
#include "simulator/LanSearchResponder.h"
#include "util/ByteOrder.h"

namespace {

// In host byte order, as the parser expects the sender: 0x0A000009 in the refusal test stands for
// 10.0.0.9.
uint32_t loopback() { return INADDR_LOOPBACK; }

// Builds a full reply in which the text fields follow each other without a gap: address at 108 (20
// bytes), port at 128, name at 132 (96 bytes) and UID at 228 (160 bytes). Tests change one
// argument or overwrite bytes to spoil a single property.
std::vector<uint8_t> makeReply(const char* ip, const char* name, uint32_t marker = qx::kLanSearchMarker) {
  std::vector<uint8_t> r(qx::kLanSearchReplySize, 0);
  r[51] = 0xFE;  // device type -2
  r[52] = 16;
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xff};
  std::memcpy(&r[80], mac, 6);
  qx::putLE32(&r[104], marker);
  std::strncpy(reinterpret_cast<char*>(&r[108]), ip, 20);
  qx::putLE32(&r[128], 34567);
  std::strncpy(reinterpret_cast<char*>(&r[132]), name, 96);
  std::strncpy(reinterpret_cast<char*>(&r[228]), "UID-0001", 160);
  return r;
}

TEST(LanSearchReply, DecodesEveryField) {
  auto r = makeReply("127.0.0.1", "front door");
  DEVICE_LOCATION_DESC d;
  ASSERT_EQ(qx::parseLanSearchReply(r.data(), r.size(), loopback(), &d), qx::kLanReplyOk);
  EXPECT_STREQ(d.name, "front door");
  EXPECT_STREQ(d.ip, "127.0.0.1");
  EXPECT_EQ(d.port, 34567);
  EXPECT_STREQ(d.uid, "UID-0001");
  EXPECT_STREQ(d.mac, "00:1a:2b:c3:d4:ff");
  EXPECT_EQ(d.deviceType, -2);
  EXPECT_EQ(d.channelCount, 16);
}

TEST(LanSearchReply, RefusesWhatItMustNotTrust) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t length;
    uint32_t sender;
    int expected;
  };
  auto good = makeReply("127.0.0.1", "cam");
  // Each case breaks one thing in an otherwise good reply, so the expected code names the check
  // that must catch it. The marker 0x0100AAAA is stored low byte first and differs from the right
  // one only in its last byte.
  std::vector<Case> cases = {
      {"one byte short", good, qx::kLanSearchReplySize - 1, loopback(), qx::kLanReplyShort},
      {"empty", good, 0, loopback(), qx::kLanReplyShort},
      {"marker AA AA 00 01", makeReply("127.0.0.1", "cam", 0x0100AAAA), good.size(), loopback(),
       qx::kLanReplyBadMarker},
      {"names another host", makeReply("192.168.7.20", "cam"), good.size(), loopback(), qx::kLanReplyWrongSender},
      {"sent by another host", good, good.size(), 0x0A000009, qx::kLanReplyWrongSender},
      {"address is not IPv4", makeReply("camera.local", "cam"), good.size(), loopback(), qx::kLanReplyBadAddress},
  };
  for (const auto& c : cases) {
    DEVICE_LOCATION_DESC d;
    // A known fill makes writes visible: the port must still read 0x5A5A5A5A after a refusal, so
    // callers never see a half-filled description.
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(qx::parseLanSearchReply(c.bytes.data(), c.length, c.sender, &d), c.expected) << c.what;
    EXPECT_EQ(d.port, 0x5A5A5A5A) << c.what << ": output touched";
  }
}

TEST(LanSearchReply, UnterminatedTextStaysInsideItsField) {
  auto r = makeReply("127.0.0.1", "");
  std::memset(&r[132], 'N', 96);  // name runs into the UID field
  std::memset(&r[228], 'U', 160);  // UID runs to the end of the datagram
  DEVICE_LOCATION_DESC d;
  ASSERT_EQ(qx::parseLanSearchReply(r.data(), r.size(), loopback(), &d), qx::kLanReplyOk);
  EXPECT_EQ(std::string(d.name), std::string(96, 'N'));
  // The two texts end differently: the name's 96 bytes fit whole with a terminator added, while
  // the UID's 160 bytes are cut to 127 plus the terminator.
  EXPECT_EQ(std::string(d.uid), std::string(127, 'U'));
}

// Collects what the search reports.
class Found : public OnDeviceFoundListener {
 public:
  // Copies the name under the lock, because the report comes from the search's thread while the
  // test waits or reads the list.
  void onDeviceFound(DEVICE_LOCATION_DESC* d) override {
    std::lock_guard<std::mutex> l(m);
    names.push_back(d->name);
    cv.notify_all();
  }
  // Waits until a device of this name was reported; false after 5 s.
  bool waitFor(const std::string& name) {
    std::unique_lock<std::mutex> l(m);
    // The list is checked before the first wait, so a device reported earlier is found at once and
    // no wake-up can be missed.
    return cv.wait_for(l, std::chrono::seconds(5), [&] {
      for (auto& n : names)
        if (n == name) return true;
      return false;
    });
  }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> l(m);
    return names;
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> names;
};

// A device side bound to 127.0.0.1 on a free port.
class Responder {
 public:
  Responder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The bind used port 0, so the system chose one; it has to be read back before anyone can be
    // told where to send probes.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Responder() { ::close(fd_); }
  uint16_t port() const { return port_; }
  // The next probe's bytes, empty after 5 s.
  std::vector<uint8_t> probe() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    // Larger than the 4-byte probe, so surplus bytes would show up in the comparison instead of
    // being cut off.
    std::vector<uint8_t> b(64);
    ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
    b.resize(n > 0 ? size_t(n) : 0);
    return b;
  }
  // The separate length lets a test send a truncated datagram from a complete reply.
  void send(const std::vector<uint8_t>& bytes, size_t length, uint16_t toPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, bytes.data(), length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  void send(const std::vector<uint8_t>& bytes, uint16_t toPort) { send(bytes, bytes.size(), toPort); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

LanSearchSettings loopbackSettings(uint16_t probePort) {
  LanSearchSettings s;
  s.bindAddress = "127.0.0.1";
  // Port 0 lets the system pick a free one, so tests do not collide. Replies must then be sent to
  // localPort(), which is known only after open().
  s.listenPort = 0;
  s.probeAddress = "127.0.0.1";
  s.probePort = probePort;
  return s;
}

// The order of the members matters: the search takes its probe port from the responder when it is
// constructed. TearDown closes the search while the listener still exists.
class LanSearchTest : public ::testing::Test {
 protected:
  Responder device;
  Found found;
  QalvexDeviceSearch search{loopbackSettings(device.port())};
  void TearDown() override { search.close(); }
};

TEST_F(LanSearchTest, ProbeIsTheMarkerAndEachValidReplyIsReportedOnce) {
  ASSERT_EQ(search.open(nullptr, &found), 0);
  ASSERT_EQ(search.search(), 0);
  EXPECT_EQ(device.probe(), (std::vector<uint8_t>{0xAA, 0xAA, 0x00, 0x00}));
  uint16_t to = search.localPort();
  device.send(makeReply("127.0.0.1", "first"), to);
  device.send(makeReply("127.0.0.1", "bad marker", 0x0100AAAA), to);
  device.send(makeReply("127.0.0.1", "short"), qx::kLanSearchReplySize - 1, to);
  device.send(makeReply("10.1.2.3", "wrong sender"), to);
  device.send(makeReply("127.0.0.1", "first"), to);  // the same device answering twice
  device.send(makeReply("127.0.0.1", "last"), to);
  // The valid reply sent last serves as the end mark. Once it is reported, the refused ones sent
  // before it have been dealt with, and their absence from the list means something.
  ASSERT_TRUE(found.waitFor("last"));
  EXPECT_EQ(found.taken(), (std::vector<std::string>{"first", "first", "last"}));
}

TEST_F(LanSearchTest, RepliesAfterStopAreDroppedUntilTheNextProbe) {
  ASSERT_EQ(search.open(nullptr, &found), 0);
  uint16_t to = search.localPort();
  device.send(makeReply("127.0.0.1", "before any probe"), to);
  ASSERT_EQ(search.search(), 0);
  // Waiting for the probe makes sure it has gone out before the search is stopped.
  ASSERT_FALSE(device.probe().empty());
  search.stopSearch();
  device.send(makeReply("127.0.0.1", "after stop"), to);
  // However far the thread got with it, that reply answers no current probe.
  ASSERT_EQ(search.search(), 0);
  device.send(makeReply("127.0.0.1", "again"), to);
  ASSERT_TRUE(found.waitFor("again"));
  EXPECT_EQ(found.taken(), (std::vector<std::string>{"again"}));
}

TEST_F(LanSearchTest, BusyPortFailsTheOpen) {
  ASSERT_EQ(search.open(nullptr, &found), 0);
  LanSearchSettings s = loopbackSettings(device.port());
  s.listenPort = search.localPort();
  QalvexDeviceSearch second(s);
  EXPECT_EQ(second.open(nullptr, &found), E_QX_ERR_ADDRESS_IN_USE);
  EXPECT_FALSE(second.isRunning());
  // The application's call says the same, and which port it wanted.
  QalvexDeviceSearch::setDefaultSettings(s);
  EXPECT_EQ(lanSearchOpen([](DEVICE_LOCATION_DESC*, void*) {}, nullptr), E_QX_ERR_ADDRESS_IN_USE);
  EXPECT_FALSE(lanSearchIsOpened());
  EXPECT_EQ(lanSearchReplyPort(), int32_t(search.localPort()));
  // The default settings are shared by the whole process, so they are put back for the tests that
  // follow.
  QalvexDeviceSearch::setDefaultSettings(LanSearchSettings{});
}

// The reply socket may get any descriptor number: 0 when standard input is
// closed, or one above the select() limit in a busy process.
TEST_F(LanSearchTest, WorksWhateverTheSocketDescriptor) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low";
  rlimit raised = lim;
  // Descriptor 1100 needs a soft limit above it. Only the soft limit is raised, up to what the
  // hard limit allows, and it is restored at the end.
  raised.rlim_cur = std::max<rlim_t>(lim.rlim_cur, 1200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

  for (int target : {0, 1100}) {
    SCOPED_TRACE(target);
    int savedStdin = ::dup(0);
    std::vector<int> fillers;
    if (target == 0) {
      ::close(0);
    } else {
      // The system hands out the lowest free number, so filling everything up to 1099 pushes the
      // next descriptor to at least 1100. Closing descriptor 0 in the other case works by the same
      // rule.
      for (;;) {
        int f = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(f, 0);
        fillers.push_back(f);
        if (f >= target - 1) break;
      }
    }
    Found seen;
    QalvexDeviceSearch s(loopbackSettings(device.port()));
    ASSERT_EQ(s.open(nullptr, &seen), 0);
    ASSERT_EQ(s.search(), 0);
    ASSERT_FALSE(device.probe().empty());
    device.send(makeReply("127.0.0.1", "numbered"), s.localPort());
    EXPECT_TRUE(seen.waitFor("numbered"));
    // Must come before descriptor 0 is restored: dup2 would otherwise replace the socket the
    // search is still using.
    s.close();
    for (int f : fillers) ::close(f);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
  }
  setrlimit(RLIMIT_NOFILE, &lim);
}

std::vector<std::string> gAppSeen;
std::mutex gAppMutex;
std::condition_variable gAppCv;
void appCallback(DEVICE_LOCATION_DESC* d, void* context) {
  std::lock_guard<std::mutex> l(gAppMutex);
  // The context is put in front of the name, so the list shows which of the two lanSearchOpen
  // calls the callback belongs to.
  gAppSeen.push_back(std::string(static_cast<const char*>(context)) + ":" + d->name);
  gAppCv.notify_all();
}

TEST(LanSearchApi, OneProcessWideSearchKeepsItsFirstCallback) {
  uint16_t listenPort = 0;
  {
    // Its destructor at the end of the block frees the port again. The simulated devices need the
    // number before the search has bound it.
    Responder spare;  // a port that was free a moment ago, for the search to bind
    listenPort = spare.port();
  }
  qxsim::LanSearchResponder devices;
  qxsim::SimLanDevice a, b;
  a.name = "hall";
  b.name = "yard";
  devices.setDevices({a, b});
  ASSERT_EQ(devices.start(listenPort), 0);
  LanSearchSettings settings = loopbackSettings(devices.port());
  settings.listenPort = listenPort;
  QalvexDeviceSearch::setDefaultSettings(settings);

  EXPECT_EQ(lanSearchStart(), -1);  // nothing open yet
  static char first[] = "first", second[] = "second";
  ASSERT_EQ(lanSearchOpen(appCallback, first), 0);
  EXPECT_TRUE(lanSearchIsOpened());
  // Returns 0 because a search is already open, but the new context is not taken: both devices are
  // still reported with "first".
  EXPECT_EQ(lanSearchOpen(appCallback, second), 0);
  ASSERT_EQ(lanSearchStart(), 0);
  {
    std::unique_lock<std::mutex> l(gAppMutex);
    // The result of the wait is not checked, since a timeout shows up as a shorter list in the
    // last comparison.
    gAppCv.wait_for(l, std::chrono::seconds(5), [] { return gAppSeen.size() >= 2; });
  }
  lanSearchClose();
  EXPECT_FALSE(lanSearchIsOpened());
  QalvexDeviceSearch::setDefaultSettings(LanSearchSettings{});
  EXPECT_EQ(devices.probes(), 1);
  std::lock_guard<std::mutex> l(gAppMutex);
  EXPECT_EQ(gAppSeen, (std::vector<std::string>{"first:hall", "first:yard"}));
}

}  // namespace
