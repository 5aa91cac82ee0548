// qxp2pdevice: a device reached by library A, for trying the client on one
// machine. Listens under a device ID and bridges each session to a TCP device
// (such as qxsim) on 127.0.0.1.
//   qxp2pdevice --did ABCD-000042-WXYZ --servers <encoded list> --tcp-port N
//               [--lan-port N] [--no-login]
// Runs until stdin closes.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "P2PDeviceBridge.h"
#include "PPLA.h"
#include "PPLA_Connect.h"

int main(int argc, char** argv) {
  std::string did, servers;
  long tcpPort = 0, lanPort = 0;
  uint8_t internet = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (k == "--did") did = v, ++i;
    else if (k == "--servers") servers = v, ++i;
    else if (k == "--tcp-port") tcpPort = strtol(v, nullptr, 10), ++i;
    else if (k == "--lan-port") lanPort = strtol(v, nullptr, 10), ++i;
    else if (k == "--no-login") internet = 0;
    else {
      fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (did.empty() || tcpPort <= 0 || tcpPort > 65535 || lanPort < 0 || lanPort > 65535) {
    fprintf(stderr, "usage: qxp2pdevice --did ID --servers LIST --tcp-port N [--lan-port N] [--no-login]\n");
    return 2;
  }
  if (lanPort) ppla::setLanSearchPort(uint16_t(lanPort));
  if (PPLA_Initialize(servers.c_str()) != 0) return 1;
  p2pdevice::P2PDeviceBridge bridge;
  bridge.start(did, uint16_t(tcpPort), internet);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  bridge.stop();
  PPLA_DeInitialize();
  return 0;
}
