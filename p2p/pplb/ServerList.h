// Parsing of library B's server settings: "host[:port]" entries separated by
// commas or spaces. Host names are resolved to their first IPv4 address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Wire.h"

namespace pplb {

// At most `limit` entries; nullopt when an entry is malformed or does not
// resolve, so a bad setting is reported instead of half applied.
std::optional<std::vector<PeerAddr>> parseServerList(const std::string& text, uint16_t defaultPort, size_t limit);

// The entries of such a list as written ("host[:port]"), for resolving later.
std::vector<std::string> splitServerList(const std::string& text);

// Port numbers 1..65535 separated by commas or spaces, at most `limit`;
// nullopt for anything else.
std::optional<std::vector<uint16_t>> parsePortList(const std::string& text, size_t limit);

}  // namespace pplb
