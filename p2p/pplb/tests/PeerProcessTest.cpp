// A session and a stream to the peer program in its own process, through
// the C entry points.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "EngineTestSupport.h"
#include "PplbLibrary.h"

using namespace pplb::testing;

namespace {

struct Child {
  pid_t pid = -1;
  int toChild = -1;
  FILE* fromChild = nullptr;

  // Wires two pipes to the program's stdin and stdout and passes it the client's port as an
  // argument, so the client socket must be open before this runs.
  bool start(const std::string& program, uint16_t clientPort) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // A write end left open in the child would keep its own stdin from ever reaching end of
      // file, which stop() relies on.
      close(in[1]);
      close(out[0]);
      std::string port = std::to_string(clientPort);
      execl(program.c_str(), program.c_str(), kUid, "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
      // the test process.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    fromChild = fdopen(out[0], "r");
    return pid > 0;
  }

  // Closes the child's stdin before waiting, because end of file is the only signal to quit it
  // gets from here. Returns the raw wait status, or -1 if no child was started.
  int stop() {
    if (toChild >= 0) close(toChild);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    if (fromChild) fclose(fromChild);
    return status;
  }
};

}  // namespace

TEST(PeerProcess, EchoesAStreamAcrossProcesses) {
  const char* build = std::getenv("TESSARIN_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/p2p/pplb/pplbpeer";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << program;
  int before = threadCount();
  ASSERT_EQ(PPLB_Initialize2(0), 0);
  ASSERT_GE(RLS_Initialize(), 0);
  ASSERT_EQ(PPLB_OpenUDP_P2PSocket(), 0);
  Child child;
  ASSERT_TRUE(child.start(program, PPLB_Test_Local_Port()));
  unsigned port = 0;
  // Blocks until the child has printed its port, which the connect below needs.
  ASSERT_EQ(fscanf(child.fromChild, "port %u", &port), 1);
  int sid = PPLB_Test_Connect_Peer(kUid, "127.0.0.1", uint16_t(port), 3000);
  ASSERT_GE(sid, 0);
  st_PPLB_SessionInfo info;
  ASSERT_EQ(PPLB_Session_Check(sid, &info), 0);
  EXPECT_EQ(info.role, 0);
  EXPECT_EQ(info.peerPort, port);
  int id = RLS_Create(sid, 30000, 0);
  ASSERT_GE(id, 0);
  std::vector<uint8_t> sent(100000), got;
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 13 + 1);
  ASSERT_EQ(RLS_Write(id, sent.data(), int(sent.size())), int(sent.size()));
  std::vector<uint8_t> buf(65536);
  // A read may return any part of the stream, so the pieces are joined until all 100000 bytes are
  // in.
  while (got.size() < sent.size()) {
    int n = RLS_Read(id, buf.data(), int(buf.size()), 1000);
    ASSERT_GT(n, 0) << "after " << got.size();
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(RLS_Destroy(id), 0);
  PPLB_Session_Close(sid);
  int status = child.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(RLS_DeInitialize(), 0);
  EXPECT_EQ(PPLB_DeInitialize(), 0);
  EXPECT_EQ(settledThreadCount(before), before);
}
