// qxrelay: the lossy loopback relay as a program.
//   qxrelay --port-a N --port-b N [--peer-a N --peer-b N] [--drop S] [--dup S] [--reorder S] [--seed N]
// Shares are 0-1. Peers are ports on 127.0.0.1; unset ones are learnt from
// their first datagram. Prints the two bound ports, runs until stdin closes.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LossyRelay.h"

int main(int argc, char** argv) {
  udprelay::Options o;
  long portA = 0, portB = 0, peerA = 0, peerB = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* k = argv[i];
    const char* v = argv[i + 1];
    if (!strcmp(k, "--port-a")) portA = strtol(v, nullptr, 10);
    else if (!strcmp(k, "--port-b")) portB = strtol(v, nullptr, 10);
    else if (!strcmp(k, "--peer-a")) peerA = strtol(v, nullptr, 10);
    else if (!strcmp(k, "--peer-b")) peerB = strtol(v, nullptr, 10);
    else if (!strcmp(k, "--drop")) o.drop = strtod(v, nullptr);
    else if (!strcmp(k, "--dup")) o.duplicate = strtod(v, nullptr);
    else if (!strcmp(k, "--reorder")) o.reorder = strtod(v, nullptr);
    else if (!strcmp(k, "--seed")) o.seed = uint32_t(strtoul(v, nullptr, 10));
    else {
      fprintf(stderr, "unknown option %s\n", k);
      return 2;
    }
  }
  for (long p : {portA, portB, peerA, peerB}) {
    if (p < 0 || p > 65535) {
      fprintf(stderr, "bad port %ld\n", p);
      return 2;
    }
  }
  udprelay::LossyRelay relay(o);
  if (!relay.start(uint16_t(portA), uint16_t(portB))) {
    fprintf(stderr, "cannot bind the relay ports\n");
    return 1;
  }
  if (peerA || peerB) {
    sockaddr_in a{}, b{};
    a.sin_family = b.sin_family = AF_INET;
    a.sin_addr.s_addr = b.sin_addr.s_addr = htonl(peerA ? INADDR_LOOPBACK : 0);
    if (peerB) b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(peerA));
    b.sin_port = htons(uint16_t(peerB));
    relay.setEndpoints(a, b);
  }
  printf("%u %u\n", relay.portA(), relay.portB());
  fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  relay.stop();
  return 0;
}
