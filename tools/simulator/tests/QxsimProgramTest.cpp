// The qxsim program: starts, names its port, answers a request, stops on SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "simulator/DeviceSimulator.h"
#include "util/ByteOrder.h"

// POSIX leaves this declaration to the program; it is used to hand the test's environment to the
// child.
extern char** environ;

namespace {

// Spawns the built program with its stdout on a pipe, learns the port from the line it prints,
// exchanges one message over TCP, then asks it to stop. Without the build directory or the
// executable the test is skipped, not failed.
TEST(QxsimProgram, AnswersAndStops) {
  const char* buildDir = std::getenv("TESSARIN_BUILD_DIR");
  if (buildDir == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string exe = std::string(buildDir) + "/tools/qxsim";
  if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "qxsim not built";

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so stdout is the pipe before the program starts.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits early gives end-of-file, so the loop
  // below ends at once instead of waiting out its 5 seconds.
  close(out[1]);

  // "qxsim listening on 127.0.0.1:PORT\n"
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1) line += c;
  const auto colon = line.rfind(':');
  ASSERT_NE(colon, std::string::npos) << line;
  // atoi stops at the newline and gives 0 when no digits follow the colon, which the next check
  // rejects.
  const int port = std::atoi(line.c_str() + colon + 1);
  ASSERT_GT(port, 0);

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const qxsim::Bytes req = qxsim::frameV10(106, 0x01000000u, QX_CLASS_V10, {106, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  uint8_t reply[20];
  size_t got = 0;
  pollfd q{fd, POLLIN, 0};
  // TCP may deliver the 20 bytes in pieces, so they are gathered until the buffer is full.
  while (got < sizeof reply && poll(&q, 1, 5000) > 0) {
    const ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  ASSERT_EQ(got, sizeof reply);
  EXPECT_EQ(qx::getLE32(reply + 4), 106u);
  EXPECT_EQ(qx::getLE32(reply + 16), 200u);
  close(fd);

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A process killed by the signal's default action fails WIFEXITED, so the program has to handle
  // SIGTERM and return 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}

}  // namespace
