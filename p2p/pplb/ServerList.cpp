/*
 * Turns settings text into lists of ports or IPv4 addresses. Both parsers take their entries from
 * one splitter, check them in turn and give up the whole list at the first bad entry or the first
 * one past the limit. Text without entries gives an empty list, not nullopt.
 */
#include "ServerList.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdlib>
#include <sstream>

namespace pplb {

std::vector<std::string> splitServerList(const std::string& text) {
  std::string norm = text;
  for (auto& c : norm)
    if (c == ',') c = ' ';
  std::istringstream in(norm);
  std::vector<std::string> out;
  std::string entry;
  while (in >> entry) out.push_back(entry);
  return out;
}

std::optional<std::vector<uint16_t>> parsePortList(const std::string& text, size_t limit) {
  std::vector<uint16_t> out;
  for (const std::string& e : splitServerList(text)) {
    // At most five digits keep strtol far from overflow; the range check then rejects values such
    // as 0 and 70000.
    if (out.size() >= limit || e.size() > 5 || e.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    long v = std::strtol(e.c_str(), nullptr, 10);
    if (v < 1 || v > 65535) return std::nullopt;
    out.push_back(uint16_t(v));
  }
  return out;
}

std::optional<std::vector<PeerAddr>> parseServerList(const std::string& text, uint16_t defaultPort, size_t limit) {
  std::vector<PeerAddr> out;
  for (const std::string& entry : splitServerList(text)) {
    if (out.size() >= limit) return std::nullopt;
    std::string host = entry;
    uint16_t port = defaultPort;
    size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
      host = entry.substr(0, colon);
      std::string p = entry.substr(colon + 1);
      char* end = nullptr;
      long v = std::strtol(p.c_str(), &end, 10);
      if (p.empty() || *end != 0 || v < 1 || v > 65535) return std::nullopt;
      port = uint16_t(v);
    }
    if (host.empty() || host.size() > 128) return std::nullopt;
    PeerAddr a = makeAddr(host.c_str(), port);
    // A zero address from makeAddr() sends the host to the resolver, which can block; AF_INET is
    // what makes the cast to sockaddr_in valid.
    if (a.ip == 0) {
      addrinfo hints{}, *res = nullptr;
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
      a = fromSockaddr(*reinterpret_cast<sockaddr_in*>(res->ai_addr));
      // getaddrinfo() was given no service name, so the port has to be put in here.
      a.port = port;
      freeaddrinfo(res);
    }
    if (a.ip == 0 || a.ip == 0xFFFFFFFFu) return std::nullopt;
    out.push_back(a);
  }
  return out;
}

}  // namespace pplb
