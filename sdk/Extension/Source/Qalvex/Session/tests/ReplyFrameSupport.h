// The reply frame around a request slot, for the command-case tests: an
// answer of either generation run through QXResponsedProc, so status and size
// checks apply; and readers of the printed bodies the write cases send.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Body/BodySplitter.h"
#include "Body/tests/BodyTestUtil.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/QXResponsedProc.h"
#include "Session/tests/SessionTestSupport.h"
#include "util/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// This is a view and not a copy: the pointer is good only while t lives, so a temporary must not
// be passed if the pointer is kept beyond that expression.
template <typename T>
const uint8_t* bytes(const T& t) {
  return reinterpret_cast<const uint8_t*>(&t);
}

// The children of the first element named `root` in a printed document, as "name=text" in order.
std::vector<std::string> children(const std::string& xml, const char* root) {
  // The document owns the elements that the pointers below refer to, so it has to outlive the
  // walk; the strings returned are copies.
  TiXmlDocument doc;
  const TiXmlElement* body = bodytest::root(doc, xml);
  std::vector<std::string> out;
  if (body == nullptr) return out;
  const TiXmlElement* e = body->FirstChildElement(root);
  // A missing element and one without children both give an empty list, so a test that expects no
  // children cannot tell them apart.
  if (e == nullptr) return out;
  EXPECT_STREQ(e->Attribute("version"), "1.1");
  for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    out.push_back(std::string(c->Value()) + "=" + (c->GetText() ? c->GetText() : ""));
  return out;
}

// A request slot and the reply frame around it.
class Replies : public ::testing::Test {
 protected:
  // The queue counts as running although its thread is not started, so answers are handled on the
  // test's own thread.
  Replies() : queue(commands, clock) { queue.setRunningForTest(true); }

  struct Slot {
    std::vector<uint8_t> mem;
    SESSION_BUF buf{};
    uint64_t inSize() const { return qx::getLE64(buf.data + 8); }
    uint64_t outSize() const { return qx::getLE64(buf.data + 16); }
    const uint8_t* result() const { return buf.data + 24 + inSize(); }
    template <typename T>
    T record() const {
      // A size mismatch is reported but does not stop the copy, because a fatal assertion cannot
      // be used in a function that returns a value. T must be a plain record that can be filled
      // byte by byte.
      T t;
      EXPECT_EQ(outSize(), sizeof t);
      std::memcpy(static_cast<void*>(&t), result(), sizeof t);
      return t;
    }
  };

  // buf.data points into mem. Returning the Slot by value keeps that valid, since a moved vector
  // keeps its storage, but a copy would still point at the original's bytes.
  static Slot request(uint32_t cmd, uint32_t step, const Bytes& data = {}) {
    Slot s;
    s.mem.assign(40020, 0);
    s.buf.handle = 0xFFFFFFFFu;
    s.buf.qxCmd = cmd;
    s.buf.step = step;
    s.buf.capacity = s.mem.size();
    s.buf.data = s.mem.data();
    qx::putLE64(s.buf.data + 8, data.size());
    if (!data.empty()) std::memcpy(s.buf.data + 24, data.data(), data.size());
    s.buf.length = 24 + data.size();
    return s;
  }

  // Runs one answer through the frame; the request's result.
  uint32_t answerV10(Slot& req, uint32_t msgId, const Bytes& body, uint32_t status = QX_STATUS_DONE) {
    // The generation is set on each call, so one test can feed answers of both kinds to the same
    // queue.
    queue.QXSessionSetNetVersion(1);
    Bytes m(20, 0);
    const uint32_t w[5] = {QX_NET_MSG_MAGIC, msgId, uint32_t(body.size()), req.buf.handle, status};
    for (int i = 0; i < 5; ++i) qx::putLE32(m.data() + 4 * i, w[i]);
    m.insert(m.end(), body.begin(), body.end());
    return run(req, m);
  }
  uint32_t answerV20(Slot& req, uint32_t msgId, const std::string& xml, uint32_t status = QX_STATUS_DONE) {
    queue.QXSessionSetNetVersion(2);
    // The buffer starts at the largest size so that the parser has room, and is cut to buf.used
    // afterwards. The message therefore carries the parsed records, not the XML text, and its
    // length word counts those. With an empty xml nothing is parsed and only the 24-byte header is
    // sent.
    Bytes records(PARAM_LIST_MAX_BYTES);
    PARAM_BUF buf{records.size(), 0, records.data()};
    PARAM_DESC descs[PARAM_DESC_MAX] = {};
    PARAM_BUF text{0, xml.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(xml.data()))};
    if (!xml.empty()) {
      EXPECT_GE(cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, text), 0) << xml;
    }
    records.resize(buf.used);
    Bytes m(24, 0);
    const uint32_t w[6] = {QX_NET_MSG_MAGIC, msgId, uint32_t(records.size()), req.buf.handle, status, 0};
    for (int i = 0; i < 6; ++i) qx::putLE32(m.data() + 4 * i, w[i]);
    m.insert(m.end(), records.begin(), records.end());
    return run(req, m);
  }

  FakeClock clock;
  FakeCommands commands;
  QXSessionQueue queue;

 private:
  // The message is wrapped in the same 24-byte record layout as a request, with its size at 8.
  // That memory is gone when this returns, so whatever a test reads must be in the request's slot
  // by then.
  uint32_t run(Slot& req, const Bytes& message) {
    std::vector<uint8_t> mem(24 + message.size(), 0);
    qx::putLE64(mem.data() + 8, message.size());
    std::memcpy(mem.data() + 24, message.data(), message.size());
    SESSION_BUF reply{};
    reply.handle = req.buf.handle;
    reply.capacity = reply.length = mem.size();
    reply.data = mem.data();
    uint32_t state = 0;
    // A result that is still 77 after the call was never written by the frame.
    req.buf.result = 77;
    EXPECT_EQ(QXResponsedProc(&queue, &req.buf, &reply, &state), 0);
    return req.buf.result;
  }
};

// The elements go in as they are, so the caller has to escape any special characters.
std::string xmlBody(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n" + elements + "\n</body>\n";
}

// Each word is laid out low byte first: 0x01020304 becomes 04 03 02 01.
Bytes words(std::initializer_list<uint32_t> ws) {
  Bytes b;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
  return b;
}

}  // namespace
