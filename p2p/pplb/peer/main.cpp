// pplbpeer: the far end of a library B session for tests. It plays the
// device side for one UID, grants a session only to the one peer address it
// is given, opens a stream on every session and echoes what it reads.
// Prints "port <n>" once it listens; ends when its standard input closes.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "PplbLibrary.h"

namespace {

std::atomic<bool> stopping{false};

void echo(int sid) {
  int id = RLS_Create(sid, 10000, 0);
  if (id < 0) return;
  std::vector<uint8_t> buf(65536);
  while (!stopping) {
    int n = RLS_Read(id, buf.data(), int(buf.size()), 200);
    if (n == RLS_RESULT_TIMEOUT) continue;
    if (n <= 0) break;
    if (RLS_Write(id, buf.data(), n) != n) break;
  }
  RLS_Destroy(id);
  PPLB_Session_Close(sid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pplbpeer <uid> <peer-ipv4> <peer-port>\n");
    return 2;
  }
  if (PPLB_Initialize2(0) != 0 || RLS_Initialize() < 0) return 1;
  if (PPLB_Test_Listen(argv[1], argv[2], uint16_t(std::atoi(argv[3]))) != 0) return 1;
  std::printf("port %u\n", unsigned(PPLB_Test_Local_Port()));
  std::fflush(stdout);
  std::vector<std::thread> sessions;
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 20) > 0) {
      char c;
      if (read(0, &c, 1) <= 0) break;
    }
    int sid = PPLB_Test_Accept();
    if (sid >= 0) sessions.emplace_back(echo, sid);
  }
  stopping = true;
  for (auto& t : sessions) t.join();
  RLS_DeInitialize();
  PPLB_DeInitialize();
  return 0;
}
