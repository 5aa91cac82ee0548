// qxpplbservers: the stand-in for library B's master, group and relay
// servers as a program.
//   qxpplbservers [--udp-port N] [--tcp-port N] [--ignore-udp] [--extended]
//                 [--unknown | --refused] [--no-punch] [--no-relay]
//                 [--relay-result N] [--relay-loss PCT] [--relay-duplicate PCT]
//                 [--relay-seed N]
// Binds 127.0.0.1 only. Prints "udp PORT tcp PORT", then runs until stdin
// closes. A line "loss-interval MS" on stdin loses every message for MS ms.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PplbServers.h"

namespace {

// The whole text must be a number: "80x" and "" fail and leave *out alone. 0 is accepted and means
// any free port.
bool port(const char* text, uint16_t* out) {
  char* end = nullptr;
  const long v = text ? strtol(text, &end, 10) : -1;
  if (!text || !*text || *end || v < 0 || v > 65535) return false;
  *out = uint16_t(v);
  return true;
}

bool number(const char* text, double lo, double hi, double* out) {
  char* end = nullptr;
  const double v = text ? strtod(text, &end) : 0;
  // Written as a negated range check so that NaN, which fails every comparison, is refused as
  // well.
  if (!text || !*text || *end || !(v >= lo && v <= hi)) return false;
  *out = v;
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
      // The letter after the two dashes tells the options apart: 'u' for UDP, 't' for TCP.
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
    } else if (!strcmp(k, "--relay-result") || !strcmp(k, "--relay-loss") || !strcmp(k, "--relay-duplicate") ||
               !strcmp(k, "--relay-seed")) {
      double x = 0;
      const bool share = !strcmp(k, "--relay-loss") || !strcmp(k, "--relay-duplicate");
      const bool result = !strcmp(k, "--relay-result");
      // Shares run from 0 to 100, the result over the int32 range and the seed over the uint32
      // range. A double holds these limits exactly, so the casts below cannot overflow; they cut
      // off fractions, so 7.9 becomes 7.
      if (!number(v, share ? 0 : result ? -2147483648.0 : 0, share ? 100 : result ? 2147483647.0 : 4294967295.0,
                  &x)) {
        fprintf(stderr, "%s needs a number\n", k);
        return 2;
      }
      if (result) o.relayResult = int32_t(x);
      else if (!strcmp(k, "--relay-loss")) o.relayLossPercent = x;
      else if (!strcmp(k, "--relay-duplicate")) o.relayDuplicatePercent = x;
      else o.relaySeed = uint32_t(x);
      ++i;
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
  // Stdout is fully buffered when it is a pipe, so without the flush a parent process would wait
  // for the ports.
  fflush(stdout);
  std::string line;
  char b[256];
  // A read can end in the middle of a line. The tail stays in `line` until its newline arrives; at
  // end of input an unfinished line is not run.
  for (ssize_t n; (n = read(0, b, sizeof b)) > 0;) {
    line.append(b, size_t(n));
    for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
      double ms = 0;
      std::string cmd = line.substr(0, end);
      // 14 is the length of the prefix with its space. Other lines, and values outside 0 to
      // 86400000, are skipped silently.
      if (cmd.rfind("loss-interval ", 0) == 0 && number(cmd.c_str() + 14, 0, 86400000, &ms))
        s.startLossInterval(uint64_t(ms));
    }
  }
  // Leaving main destroys `s`, which stops and joins the worker and closes the sockets.
  return 0;
}
