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

#include "Body/BodySplitter.h"

namespace bodytest {

struct Param {
  uint32_t type;
  std::vector<uint8_t> bytes;
};

// Runs a body text through the splitter; rc is its result.
struct Converted {
  int rc = 0;
  std::vector<Param> params;
};

inline Converted convertBody(const std::string& text, uint32_t maxOut = PARAM_DESC_MAX, size_t capacity = 40000) {
  Buffer b(capacity, 0);
  PARAM_DESC out[PARAM_DESC_MAX] = {};
  PARAM_BUF t{0, text.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()))};
  Converted c;
  c.rc = cgi_body_x2s(nullptr, 0, out, maxOut, &b.buf, t);
  for (int i = 0; i < c.rc; ++i) c.params.push_back({out[i].typeId, {out[i].data, out[i].data + out[i].length}});
  return c;
}

// One element wrapped in a body; the parameter it became, or rc -1 / 0.
inline Converted convertOne(const std::string& element) { return convertBody("<body>" + element + "</body>"); }

}  // namespace bodytest
