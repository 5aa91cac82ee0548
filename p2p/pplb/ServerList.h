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

}  // namespace pplb
