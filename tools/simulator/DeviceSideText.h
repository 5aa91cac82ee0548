#pragma once
// Small readers and writers shared by the simulated device sides: the
// little-endian words of generation-1 bodies and the flat XML documents of
// generation 2 (the simulator writes and reads only what it serves itself).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qxsim::text {

inline constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The text inside the first <tag>...</tag> at or after `from`; found tells whether it was there.
inline std::string tagText(const std::string& xml, const std::string& tag, bool* found = nullptr, size_t from = 0) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const size_t at = xml.find(open, from);
  const size_t end = at == std::string::npos ? at : xml.find(close, at + open.size());
  if (found) *found = end != std::string::npos;
  if (end == std::string::npos) return {};
  return xml.substr(at + open.size(), end - at - open.size());
}

inline long tagNumber(const std::string& xml, const std::string& tag, long fallback) {
  bool found = false;
  const std::string t = tagText(xml, tag, &found);
  return found ? std::strtol(t.c_str(), nullptr, 10) : fallback;
}

// Every <tag>...</tag> block in order.
inline std::vector<std::string> blocks(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  size_t at = 0;
  while ((at = xml.find(open, at)) != std::string::npos) {
    const size_t end = xml.find(close, at);
    if (end == std::string::npos) break;
    out.push_back(xml.substr(at + open.size(), end - at - open.size()));
    at = end + close.size();
  }
  return out;
}

}  // namespace qxsim::text
