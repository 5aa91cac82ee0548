// qxpplbdevice: a device reached by library B, for trying the client on one
// machine. Logs a UID in (to the master servers when given, else on the LAN
// only), answers LAN searches and bridges each session to a TCP device (such
// as qxsim) on 127.0.0.1.
//   qxpplbdevice --uid UID --tcp-port N [--masters host:port,...]
//                [--lan-port N] [--name NAME]
// Prints "udp PORT lan PORT" once it listens; runs until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PplbDeviceBridge.h"
#include "PplbLibrary.h"

namespace {

bool port(const char* text, long* out) {
  char* end = nullptr;
  const long v = text ? strtol(text, &end, 10) : -1;
  if (!text || !*text || *end || v < 0 || v > 65535) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string uid, masters, name;
  long tcpPort = 0, lanPort = 32761;
  for (int i = 1; i < argc; i += 2) {
    const std::string k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr;
    if (k == "--uid" && ok) uid = v;
    else if (k == "--masters" && ok) masters = v;
    else if (k == "--name" && ok) name = v;
    else if (k == "--tcp-port" && ok) ok = port(v, &tcpPort);
    else if (k == "--lan-port" && ok) ok = port(v, &lanPort);
    else ok = false;
    if (!ok) {
      fprintf(stderr, "usage: qxpplbdevice --uid UID --tcp-port N [--masters LIST] [--lan-port N] [--name NAME]\n");
      return 2;
    }
  }
  if (uid.empty() || tcpPort == 0) {
    fprintf(stderr, "usage: qxpplbdevice --uid UID --tcp-port N [--masters LIST] [--lan-port N] [--name NAME]\n");
    return 2;
  }
  if (PPLB_Initialize2(0) != 0 || RLS_Initialize() < 0) return 1;
  if (!masters.empty() && PPLB_Set_Servers(masters.c_str(), "") != 0) {
    fprintf(stderr, "bad master server list\n");
    return 2;
  }
  PPLB_Set_LAN_Search_Port(uint16_t(lanPort));
  if (!name.empty()) PPLB_Set_Device_Name(name.c_str());
  pplbdevice::PplbDeviceBridge bridge;
  if (int r = bridge.start(uid, uint16_t(tcpPort))) {
    fprintf(stderr, "device login failed: %d\n", r);
    return 1;
  }
  printf("udp %u lan %u\n", unsigned(PPLB_Test_Local_Port()), unsigned(PPLB_Get_LAN_Socket_Port()));
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  bridge.stop();
  RLS_DeInitialize();
  PPLB_DeInitialize();
  return 0;
}
