// The library B device program as a child process: it answers a LAN search
// with its name, and a client's stream reaches the TCP device behind it, over
// the LAN or through the server stand-in's relay.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "EngineTestSupport.h"
#include "PplbServers.h"
#include "Rls.h"

using namespace pplb;
using namespace pplb::testing;

namespace {

// A TCP device on 127.0.0.1 that echoes its one connection.
struct EchoDevice {
  // The socket is bound to port 0 and its real port read back before the thread starts, so the
  // port is valid as soon as the object exists.
  EchoDevice() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = toSockaddr(makeAddr("127.0.0.1", 0));
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = fromSockaddr(a).port;
    thread = std::thread([this] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      char b[4096];
      // The echo ends when the peer closes or an error comes. MSG_NOSIGNAL turns a send to a
      // closed peer into an error instead of a signal that would end the whole test program.
      for (ssize_t n; (n = recv(c, b, sizeof b, 0)) > 0;) send(c, b, size_t(n), MSG_NOSIGNAL);
      close(c);
    });
  }
  ~EchoDevice() {
    // The shutdown wakes a thread still blocked in accept, without which the join would hang when
    // nobody connected. The descriptor is closed only after the join, so the thread cannot touch a
    // number already reused.
    shutdown(fd, SHUT_RDWR);
    thread.join();
    close(fd);
  }
  int fd;
  uint16_t port;
  std::thread thread;
};

// Owns the child process and the parent's ends of two pipes. Closing the child's standard input is
// the only request to end; no signal is sent.
struct DeviceProgram {
  // False means a pipe or the fork failed. A program that could not be executed still gives true
  // and shows later as missing output and exit status 127.
  bool start(const std::string& program, uint16_t tcpPort, const std::string& masters = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // While the child held its own copy of this write end, it would never see the end of its
      // input when the parent closes the other.
      close(in[1]);
      close(out[0]);
      std::string tcp = std::to_string(tcpPort);
      if (masters.empty())
        execl(program.c_str(), program.c_str(), "--uid", kUid, "--tcp-port", tcp.c_str(), "--lan-port", "0",
              "--name", "Porch", static_cast<char*>(nullptr));
      else
        execl(program.c_str(), program.c_str(), "--uid", kUid, "--tcp-port", tcp.c_str(), "--lan-port", "0",
              "--masters", masters.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit skips the exit handlers and buffered output copied
      // from the parent.
      _exit(127);
    }
    close(in[0]);
    // With this end left open here, a child that died early would leave the fscanf in the tests
    // waiting forever.
    close(out[1]);
    toChild = in[1];
    fromChild = fdopen(out[0], "r");
    return pid > 0;
  }
  // Returns the raw waitpid status, or -1 without a child. Each member is reset, so the
  // destructor's second call does nothing. The child's output stays open until it has ended, so it
  // can still print on its way out.
  int stop() {
    if (toChild >= 0) close(toChild);
    toChild = -1;
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    if (fromChild) fclose(fromChild);
    fromChild = nullptr;
    return status;
  }
  ~DeviceProgram() { stop(); }
  pid_t pid = -1;
  int toChild = -1;
  FILE* fromChild = nullptr;
};

// 60000 bytes out on a stream of the session and the same back from the
// echoing TCP device; closes the session.
void echoThroughStream(Engine& client, int sid) {
  Rls streams(client);
  // A failed ASSERT leaves only this helper, not the calling test, which goes on to stop the
  // client and the child.
  ASSERT_GE(streams.initialize(false), 0);
  int id = streams.create(sid, 30000, 0);
  ASSERT_GE(id, 0);
  std::vector<uint8_t> sent(60000), got;
  // The bytes run 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at 37, so lost or
  // swapped pieces show in the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7 + 3);
  ASSERT_EQ(streams.write(id, sent.data(), int(sent.size())), int(sent.size()));
  std::vector<uint8_t> buf(65536);
  // A read may return any part of the stream, so the pieces are collected. A read that times out
  // after 2000 ms or fails ends the loop through the ASSERT.
  while (got.size() < sent.size()) {
    int n = streams.read(id, buf.data(), int(buf.size()), 2000);
    ASSERT_GT(n, 0) << "after " << got.size();
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(got, sent);
  streams.destroy(id);
  client.close(sid);
  streams.deinitialize();
}

}  // namespace

TEST(DeviceProgram, AnswersTheLanSearchAndBridgesAStreamToItsTcpDevice) {
  const char* build = std::getenv("TESSARIN_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/tools/qxpplbdevice";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
  // Declared before the child, so on an early exit the child is ended first and its TCP connection
  // is gone when the echo thread is joined.
  EchoDevice tcpDevice;
  DeviceProgram child;
  ASSERT_TRUE(child.start(program, tcpDevice.port));
  unsigned udp = 0, lan = 0;
  // Blocks until the child has printed its ports. They have to be read from it, since it was
  // started with LAN port 0.
  ASSERT_EQ(fscanf(child.fromChild, "udp %u lan %u", &udp, &lan), 2);

  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  cc.lanSearchTargets = {makeAddr("127.0.0.1", uint16_t(lan))};
  Engine client(cc);
  ASSERT_EQ(client.start(), 0);
  std::vector<Engine::LanFound> found;
  ASSERT_EQ(client.lanSearch(4, 1000, found), 1);
  EXPECT_EQ(found[0].uid, kUid);
  EXPECT_EQ(found[0].name, "Porch");
  EXPECT_EQ(found[0].address.port, udp) << "answered from the session socket";

  int sid = client.connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(client.view(sid)->mode, 2);
  echoThroughStream(client, sid);
  client.stop();
  // An exit code of 0 is expected from closing the child's input alone.
  int status = child.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Logged in to the stand-in, the program's listen returns the relayed end,
// and its stream is bridged like any other.
TEST(DeviceProgram, BridgesARelayedStreamToItsTcpDevice) {
  const char* build = std::getenv("TESSARIN_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/tools/qxpplbdevice";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
  pplbservers::PplbServers::Options o;
  o.punch = false;
  // With 2 percent of the relayed messages lost, the stream has to repair the gaps for all 60000
  // bytes to come back in order.
  o.relayLossPercent = 2;
  pplbservers::PplbServers servers(o);
  ASSERT_TRUE(servers.ok());
  EchoDevice tcpDevice;
  DeviceProgram child;
  ASSERT_TRUE(child.start(program, tcpDevice.port, "127.0.0.1:" + std::to_string(servers.address().port)));
  unsigned udp = 0, lan = 0;
  ASSERT_EQ(fscanf(child.fromChild, "udp %u lan %u", &udp, &lan), 2);
  // The UDP port the child printed is the one the server must see. Connecting before this login
  // arrives would ask for a device the server does not know yet.
  ASSERT_TRUE(waitFor([&] { return servers.loggedIn(kUid).port == udp; }));

  EngineConfig cc;
  cc.noTimeoutFile = "/nonexistent/notimeout";
  // With no time for punching, and none for the LAN phase below, the connect goes on to the relay,
  // mode 1.
  cc.punchPhaseMs = 0;
  Engine client(cc);
  client.setServers({servers.address()}, std::nullopt);
  client.setLanPhaseMs(0);
  ASSERT_EQ(client.start(), 0);
  int sid = client.connectByUid(kUid);
  ASSERT_GE(sid, 0);
  EXPECT_EQ(client.view(sid)->mode, 1);
  echoThroughStream(client, sid);
  // At 1400 bytes, the most one engine write takes, 60000 bytes need 43 messages each way, 86 in
  // all, so a count above 90 shows the whole stream went through the relay.
  EXPECT_GT(servers.relayStats().forwarded, 90u);
  client.stop();
  int status = child.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
