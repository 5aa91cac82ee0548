// Small helpers for the body tests: parse a fixture, build a parameter buffer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Body/ParamList.h"
#include "Body/XmlChild.h"

namespace bodytest {

inline const TiXmlElement* root(TiXmlDocument& doc, const std::string& xml) {
  return qx_xml_parse(doc, xml.data(), xml.size());
}

// A parameter buffer over its own storage, empty (used 0) unless told.
struct Buffer {
  explicit Buffer(size_t capacity = 40000, size_t used = 0) : bytes(capacity + 1, 0xAB) {
    buf.capacity = capacity;
    buf.used = used;
    buf.base = bytes.data();
  }
  std::vector<uint8_t> bytes;
  PARAM_BUF buf{};
};

template <typename T>
T recordOf(const PARAM_DESC& d) {
  T t{};
  std::memcpy(&t, d.data, sizeof t);
  return t;
}

}  // namespace bodytest
