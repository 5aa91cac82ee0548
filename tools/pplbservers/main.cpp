// qxpplbservers: the stand-in for library B's master, group and relay
// servers as a program.
//   qxpplbservers [--udp-port N] [--tcp-port N] [--ignore-udp] [--extended]
//                 [--unknown | --refused] [--no-punch] [--no-relay]
// Binds 127.0.0.1 only. Prints "udp PORT tcp PORT", then runs until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PplbServers.h"

namespace {

bool port(const char* text, uint16_t* out) {
  char* end = nullptr;
  const long v = text ? strtol(text, &end, 10) : -1;
  if (!text || !*text || *end || v < 0 || v > 65535) return false;
  *out = uint16_t(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pplbservers::PplbServers::Options o;
  o.tcp = true;
  for (int i = 1; i < argc; ++i) {
    const char* k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(k, "--udp-port") || !strcmp(k, "--tcp-port")) {
      if (!port(v, k[2] == 'u' ? &o.udpPort : &o.tcpPort)) {
        fprintf(stderr, "%s needs a port from 0 to 65535\n", k);
        return 2;
      }
      ++i;
    } else if (!strcmp(k, "--ignore-udp")) {
      o.ignoreUdp = true;
    } else if (!strcmp(k, "--extended")) {
      o.groupForm = pplbservers::PplbServers::GroupForm::Extended;
    } else if (!strcmp(k, "--unknown")) {
      o.uid = pplbservers::PplbServers::Uid::Unknown;
    } else if (!strcmp(k, "--refused")) {
      o.uid = pplbservers::PplbServers::Uid::Refused;
    } else if (!strcmp(k, "--no-punch")) {
      o.punch = false;
    } else if (!strcmp(k, "--no-relay")) {
      o.relay = false;
    } else {
      fprintf(stderr, "unknown option %s\n", k);
      return 2;
    }
  }
  pplbservers::PplbServers s(o);
  if (!s.ok()) {
    fprintf(stderr, "cannot bind the servers' sockets\n");
    return 1;
  }
  printf("udp %u tcp %u\n", s.address().port, s.tcpPort());
  fflush(stdout);
  char b[256];
  while (read(0, b, sizeof b) > 0) {
  }
  return 0;
}
