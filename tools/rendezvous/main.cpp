// qxrendezvous: the stand-in for library A's rendezvous servers as a program.
//   qxrendezvous [--servers N] [--port-1 N --port-2 N --port-3 N]
//                [--mapped-1 N --mapped-2 N --mapped-3 N] [--login-answer N]
//                [--p2p-answer N] [--no-hello] [--no-p2p] [--no-punch]
//                [--no-relay] [--relay-drop S] [--seed N]
// Binds 127.0.0.1 only. Prints the plain server list (the form the encoder
// qxp2pservers takes) and the relay port, then runs until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RendezvousSim.h"

namespace {

bool number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  rendezvous::Options o;
  long servers = 3;
  uint16_t ports[3] = {0, 0, 0};
  for (int i = 1; i < argc; ++i) {
    const char* k = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    auto takes = [&](long lo, long hi) {
      if (!v || !number(v, lo, hi, &n)) {
        fprintf(stderr, "%s needs a number from %ld to %ld\n", k, lo, hi);
        exit(2);
      }
      ++i;
      return n;
    };
    if (!strcmp(k, "--servers")) servers = takes(1, 3);
    else if (!strncmp(k, "--port-", 7) && k[7] >= '1' && k[7] <= '3' && !k[8]) ports[k[7] - '1'] = uint16_t(takes(0, 65535));
    else if (!strncmp(k, "--mapped-", 9) && k[9] >= '1' && k[9] <= '3' && !k[10]) o.mappedPort[k[9] - '1'] = uint16_t(takes(0, 65535));
    else if (!strcmp(k, "--login-answer")) o.loginAnswer = int8_t(takes(-128, 127));
    else if (!strcmp(k, "--p2p-answer")) o.p2pAnswer = int8_t(takes(-128, 127));
    else if (!strcmp(k, "--seed")) o.seed = uint32_t(takes(0, 0x7fffffff));
    else if (!strcmp(k, "--no-hello")) o.answerHello = false;
    else if (!strcmp(k, "--no-p2p")) o.answerP2P = false;
    else if (!strcmp(k, "--no-punch")) o.punch = false;
    else if (!strcmp(k, "--no-relay")) o.relay = false;
    else if (!strcmp(k, "--relay-drop")) {
      char* end = nullptr;
      o.relayDrop = v ? strtod(v, &end) : -1;
      if (!v || !*v || *end || o.relayDrop < 0 || o.relayDrop > 1) {
        fprintf(stderr, "--relay-drop needs a share from 0 to 1\n");
        return 2;
      }
      ++i;
    } else {
      fprintf(stderr, "unknown option %s\n", k);
      return 2;
    }
  }
  rendezvous::RendezvousSim sim;
  sim.setOptions(o);
  if (!sim.start(int(servers), ports)) {
    fprintf(stderr, "cannot bind the server ports\n");
    return 1;
  }
  printf("%s %u\n", sim.serverList().c_str(), sim.relayPort());
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  sim.stop();
  return 0;
}
