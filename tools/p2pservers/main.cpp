// qxp2pservers: makes the library A server-list setting from plain entries.
//   qxp2pservers "host[:port],host[:port],host[:port],"
// prints the encoded form for TESSARIN_P2P_SERVERS / sdkSetP2PServerList,
// or with -d decodes one back to its entries.
#include <cstdio>
#include <cstring>

#include "PPLA_Did.h"

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-d") == 0) {
    ppla::ServerEntry e[3];
    const int n = ppla::decodeServerString(argv[2], e);
    for (int i = 0; i < n; ++i) printf("%s:%u\n", e[i].host, unsigned(e[i].port));
    return n > 0 ? 0 : 1;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: qxp2pservers \"host[:port],...,\" | qxp2pservers -d <encoded>\n");
    return 2;
  }
  char out[1024];
  if (!ppla::encodeServerString(argv[1], out, sizeof out)) {
    fprintf(stderr, "list too long\n");
    return 1;
  }
  ppla::ServerEntry e[3];
  if (ppla::decodeServerString(out, e) == 0) {
    fprintf(stderr, "no usable entry: each is host[:port] followed by a comma\n");
    return 1;
  }
  if (strlen(out) > 83) fprintf(stderr, "warning: %zu characters, more than the 83 the setting field holds\n", strlen(out));
  printf("%s\n", out);
  return 0;
}
