// Runs body codecs on small XML fixtures and writers into printed text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "Body/ParamList.h"
#include "Body/XmlChild.h"

namespace recordtest {

using s2x_fn = int (*)(TiXmlNode* parent, int flag, PARAM_DESC desc);

class CodecRun {
 public:
  explicit CodecRun(size_t capacity = 40000) : storage_(capacity + 1) {
    buf_ = {capacity, 0, storage_.data()};
  }

  // Parses `xml` and hands its root element to the codec.
  int run(cgi_x2s_fn codec, const std::string& xml) {
    const TiXmlElement* root = qx_xml_parse(doc_, xml.data(), xml.size());
    if (root == nullptr) {
      ADD_FAILURE() << "fixture does not parse: " << xml;
      return -100;
    }
    out_ = {};
    return codec(nullptr, 0, root, &out_, &buf_);
  }

  template <typename T>
  T record() const {
    T t{};
    EXPECT_EQ(out_.length, sizeof t);
    if (out_.length == sizeof t && out_.data != nullptr) std::memcpy(&t, out_.data, sizeof t);
    return t;
  }

  template <typename T>
  std::vector<T> items() const {
    std::vector<T> v;
    EXPECT_EQ(out_.length % sizeof(T), 0u);
    for (size_t i = 0; i + sizeof(T) <= out_.length; i += sizeof(T)) {
      T t;
      std::memcpy(&t, out_.data + i, sizeof t);
      v.push_back(t);
    }
    return v;
  }

  const PARAM_DESC& out() const { return out_; }
  const PARAM_BUF& buffer() const { return buf_; }
  // Bytes of the last record, for layout checks by offset.
  const uint8_t* bytes() const { return out_.data; }

 private:
  std::vector<uint8_t> storage_;
  PARAM_BUF buf_{};
  PARAM_DESC out_{};
  TiXmlDocument doc_;
};

inline PARAM_DESC descOf(const void* record, size_t size, uint32_t typeId = 0) {
  return {typeId, size, static_cast<uint8_t*>(const_cast<void*>(record))};
}

// The document a writer produces on its own, printed as devices receive it.
inline std::string printWriter(s2x_fn writer, int flag, const void* record, size_t size, int* rc = nullptr) {
  TiXmlDocument doc;
  qx_xml_start_document(doc);
  const int r = writer(&doc, flag, descOf(record, size));
  if (rc != nullptr) *rc = r;
  return qx_xml_print(doc);
}

// Wraps children in an element for a fixture: wrap("Norm", "<norm>PAL</norm>").
inline std::string wrap(const std::string& name, const std::string& children) {
  return "<" + name + " version=\"1.1\">" + children + "</" + name + ">";
}

inline std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace recordtest
