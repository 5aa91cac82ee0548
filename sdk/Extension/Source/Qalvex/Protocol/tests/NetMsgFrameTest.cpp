/*
 * Checks the header codec, the XML printer and the message framing against bytes and texts written
 * out by hand. Small helpers build the expected words and a sample Extension element, and the
 * golden Extension text is shared by the printer, framing and body codec tests. The framing tests
 * write a message, then compare its bytes or decode and split it again. Limit cases sit on both
 * sides of each boundary, so a change by one byte fails.
 */
#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/NetMsgFrame.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/XmlPrinter.h"
#include "util/ByteOrder.h"

namespace {

// Lays the given words out as little-endian bytes. It uses putLE32 like the code under test, which
// is why the first header test spells out its expected bytes one by one instead.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> out(ws.size() * 4);
  size_t i = 0;
  for (uint32_t w : ws) qx::putLE32(out.data() + 4 * i++, w);
  return out;
}

// Built by hand with the XML library so the printer is checked, not assumed.
TiXmlElement channelExtension(const char* channel) {
  TiXmlElement ext("Extension");
  ext.SetAttribute("version", "1.1");
  TiXmlElement child("channelId");
  // InsertEndChild stores a copy of its argument, so the text must be in child before child goes
  // into ext.
  child.InsertEndChild(TiXmlText(channel));
  ext.InsertEndChild(child);
  return ext;
}

// The lines are 40, 26, 25 and 13 bytes long with their newlines, together the 104 that the
// framing tests expect as body length and payload offset.
const char kChannel3Extension[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<Extension version=\"1.1\">\n"
    "<channelId>3</channelId>\n"
    "</Extension>\n";

TEST(NetMsgHeader, GoldenBytesOfBothGenerations) {
  // The payload offset is a marker that must not reach the wire in generation 1; byte 20 of the
  // zeroed buffer shows whether it did.
  const NET_MSG_HEADER h{QX_NET_MSG_MAGIC, 106, 8, 0x01000005u, QX_CLASS_V10, 0x77777777u};
  uint8_t v10[24] = {};
  qx::encodeNetMsgHeader(h, 1, v10);
  // Low byte first: 106 is 6A 00 00 00, the handle 0x01000005 is 05 00 00 01, and the class word
  // 0x190 is 90 01 00 00.
  const uint8_t wantV10[20] = {0xF0, 0xDE, 0xBC, 0x0A, 0x6A, 0, 0, 0, 0x08, 0, 0, 0,
                               0x05, 0,    0,    0x01, 0x90, 0x01, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(v10, v10 + 20), std::vector<uint8_t>(wantV10, wantV10 + 20));
  EXPECT_EQ(v10[20], 0) << "a generation-1 header is 20 bytes";

  const NET_MSG_HEADER h2{QX_NET_MSG_MAGIC, 44, 104, 0x02000003u, QX_CLASS_V20, 104};
  uint8_t v20[24];
  qx::encodeNetMsgHeader(h2, 2, v20);
  EXPECT_EQ(std::vector<uint8_t>(v20, v20 + 24),
            words({QX_NET_MSG_MAGIC, 44, 104, 0x02000003u, 0x64140000u, 104}));
}

TEST(NetMsgHeader, DecodesByGenerationAndRefusesShortInput) {
  const auto bytes = words({QX_NET_MSG_MAGIC, 3, 10, 0x105, 200, 7});
  NET_MSG_HEADER h{};
  ASSERT_TRUE(qx::decodeNetMsgHeader(bytes.data(), 24, 2, &h));
  EXPECT_EQ(h.msgId, 3u);
  EXPECT_EQ(h.bodyLen, 10u);
  EXPECT_EQ(h.msgHandle, 0x105u);
  EXPECT_EQ(h.rspCode, 200u);
  EXPECT_EQ(h.payloadOffset, 7u);
  // The same bytes and the same struct are used again, so the 7 left by the generation-2 decode
  // must be replaced by 0.
  ASSERT_TRUE(qx::decodeNetMsgHeader(bytes.data(), 20, 1, &h));
  EXPECT_EQ(h.payloadOffset, 0u) << "generation 1 has no payload offset";
  // Each refused length is one byte short of its header: 23 of 24, and 19 of 20.
  EXPECT_FALSE(qx::decodeNetMsgHeader(bytes.data(), 23, 2, &h));
  EXPECT_FALSE(qx::decodeNetMsgHeader(bytes.data(), 19, 1, &h));
  EXPECT_FALSE(qx::decodeNetMsgHeader(bytes.data(), 19, 0, &h)) << "unknown generation frames as 1";
}

// The near misses matter here: 0x66130000 is a negotiation answer that does not announce
// generation 2, 0x65140000 is no answer at all, and 0x6614FFFF shows that the low half is ignored.
TEST(NetMsgHeader, StatusWords) {
  struct Case {
    uint32_t rsp;
    bool done, negotiation, gen2;
  } cases[] = {
      {200, true, false, false},        {300, true, false, false},        {400, false, false, false},
      {401, false, false, false},       {0x66140000u, false, true, true}, {0x6614FFFFu, false, true, true},
      {0x66130000u, false, true, false}, {0x65140000u, false, false, false}, {0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rsp);
    EXPECT_EQ(qx::isDoneStatus(c.rsp), c.done);
    EXPECT_EQ(qx::isNegotiationAnswer(c.rsp), c.negotiation);
    EXPECT_EQ(qx::announcesGeneration2(c.rsp), c.gen2);
  }
}

TEST(XmlPrinter, PrintsTheFourLineChannelRead) {
  EXPECT_EQ(qx::printXml(channelExtension("3")), kChannel3Extension);
}

// Covers nesting, an empty element in its short form, and text whose ampersand and less-than sign
// must come out as entities. Escaping lengthens the text, so lengths have to be taken from the
// printed result.
TEST(XmlPrinter, EmptyElementsNestingAndEscapes) {
  TiXmlElement body("body");
  TiXmlElement ntp("Ntp");
  ntp.SetAttribute("version", "1.1");
  TiXmlElement server("server");
  server.InsertEndChild(TiXmlText("a&b<c"));
  ntp.InsertEndChild(server);
  ntp.InsertEndChild(TiXmlElement("empty"));
  body.InsertEndChild(ntp);
  EXPECT_EQ(qx::printXml(body),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<body>\n"
            "<Ntp version=\"1.1\">\n"
            "<server>a&amp;b&lt;c</server>\n"
            "<empty />\n"
            "</Ntp>\n"
            "</body>\n");
}

TEST(NetMsgFrame, ChannelReadRequestGoldenBytes) {
  const std::string ext = qx::printXml(channelExtension("3"));
  std::vector<uint8_t> buf(40000);
  const int n = qx::writeMessageV20(buf.data(), buf.size(), 44, 0x01000003u, ext, nullptr, 0);
  ASSERT_EQ(n, 24 + 104);
  // With no payload the body is the Extension alone, so body length and payload offset are both
  // 104.
  std::vector<uint8_t> want = words({QX_NET_MSG_MAGIC, 44, 104, 0x01000003u, QX_CLASS_V20, 104});
  want.insert(want.end(), kChannel3Extension, kChannel3Extension + 104);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + n), want);
}

TEST(NetMsgFrame, DeviceWideReadIsTheHeaderAlone) {
  uint8_t buf[24];
  // The buffer is exactly as long as the header, and a null payload is accepted because its length
  // is 0.
  ASSERT_EQ(qx::writeMessageV20(buf, sizeof buf, 106, 0x02FFFFFFu, {}, nullptr, 0), 24);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 24), words({QX_NET_MSG_MAGIC, 106, 0, 0x02FFFFFFu, QX_CLASS_V20, 0}));
}

TEST(NetMsgFrame, ChannelWriteCarriesTwoDeclarations) {
  const std::string ext = qx::printXml(channelExtension("2"));
  TiXmlElement body("body");
  body.InsertEndChild(TiXmlElement("OsdDatetime"));
  const std::string payload = qx::printXml(body);
  std::vector<uint8_t> buf(40000);
  const int n = qx::writeMessageV20(buf.data(), buf.size(), 45, 1, ext, payload.data(), payload.size());
  // A failure of -1 turns into a huge size_t in this comparison, so it cannot pass as a length.
  ASSERT_EQ(size_t(n), 24 + ext.size() + payload.size());
  NET_MSG_HEADER h{};
  ASSERT_TRUE(qx::decodeNetMsgHeader(buf.data(), size_t(n), 2, &h));
  EXPECT_EQ(h.payloadOffset, ext.size());
  EXPECT_EQ(h.bodyLen, ext.size() + payload.size());
  const std::string text(reinterpret_cast<const char*>(buf.data() + 24), h.bodyLen);
  EXPECT_EQ(text.find("<?xml"), 0u);
  // The search starts at 1 to step over the first declaration; the second must begin exactly where
  // payloadOffset points.
  EXPECT_EQ(text.find("<?xml", 1), ext.size());
}

// A file chunk: Extension with binaryData, then raw bytes that may hold NULs.
TEST(NetMsgFrame, RawPayloadRoundTrip) {
  TiXmlElement ext("Extension");
  ext.SetAttribute("version", "1.1");
  TiXmlElement flag("binaryData");
  flag.InsertEndChild(TiXmlText("1"));
  ext.InsertEndChild(flag);
  const std::string text = qx::printXml(ext);
  // The bytes include NULs and the magic word in wire order, so the payload has to be carried by
  // length, neither cut at a zero nor searched for a header.
  const uint8_t raw[] = {0x00, 0xFF, 0x00, 0xF0, 0xDE, 0xBC, 0x0A};
  std::vector<uint8_t> buf(1024);
  const int n = qx::writeMessageV20(buf.data(), buf.size(), 67, 9, text, raw, sizeof raw);
  ASSERT_EQ(size_t(n), 24 + text.size() + sizeof raw);
  NET_MSG_HEADER h{};
  ASSERT_TRUE(qx::decodeNetMsgHeader(buf.data(), size_t(n), 2, &h));
  qx::NetMsgBodyV20 parts;
  ASSERT_EQ(qx::splitBodyV20(h, buf.data() + 24, size_t(n) - 24, &parts), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parts.extension), parts.extensionLen), text);
  EXPECT_EQ(std::vector<uint8_t>(parts.payload, parts.payload + parts.payloadLen),
            std::vector<uint8_t>(raw, raw + sizeof raw));
}

TEST(NetMsgFrame, Generation1MessageAndClassWord) {
  const auto body = words({106, 0});
  uint8_t buf[64];
  // Two words make an 8-byte body, and 8 + 20 gives 28.
  ASSERT_EQ(qx::writeMessageV10(buf, sizeof buf, 106, 0x03000000u, body.data(), body.size()), 28);
  auto want = words({QX_NET_MSG_MAGIC, 106, 8, 0x03000000u, QX_CLASS_V10, 106, 0});
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 28), want);
  ASSERT_EQ(qx::writeMessageV10(buf, sizeof buf, 1, 0, nullptr, 0, QX_CLASS_LOGIN_FIRST), 20);
  EXPECT_EQ(qx::getLE32(buf + 16), 0x6514DC00u);
}

// A request stays below 40000 bytes with its header; one that would not is
// refused before anything is written.
TEST(NetMsgFrame, RequestLimitAndCapacity) {
  std::vector<uint8_t> big(40000, 'x');
  // The buffer is larger than the request limit, so the cases with cap 40100 are refused by the
  // limit and not by the capacity.
  std::vector<uint8_t> buf(40100, 0xEE);
  // In generation 1, 39979 + 20 = 39999 passes and 39980 + 20 = 40000 does not; in generation 2
  // the edge is 39975 + 24. The small cases test the capacity: 24 + 10 + 10 fits 44 but not 43.
  struct Case {
    int gen;
    size_t ext, payload, cap;
    int want;
  } cases[] = {
      {1, 0, 39979, 40100, 39999}, {1, 0, 39980, 40100, -1}, {1, 0, 100, 119, -1}, {1, 0, 100, 120, 120},
      {2, 0, 39975, 40100, 39999}, {2, 0, 39976, 40100, -1}, {2, 39975, 0, 40100, 39999},
      {2, 39976, 0, 40100, -1},    {2, 20000, 19975, 40100, 39999}, {2, 20000, 19976, 40100, -1},
      {2, 10, 10, 43, -1},         {2, 10, 10, 44, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gen " << c.gen << " ext " << c.ext << " payload " << c.payload);
    // A successful case overwrites the buffer, so it is filled again before each case; otherwise
    // the untouched check after a failure would look at old bytes.
    std::fill(buf.begin(), buf.end(), 0xEE);
    const int n = c.gen == 1 ? qx::writeMessageV10(buf.data(), c.cap, 7, 0, big.data(), c.payload)
                             : qx::writeMessageV20(buf.data(), c.cap, 7, 0,
                                                   std::string_view(reinterpret_cast<char*>(big.data()), c.ext),
                                                   big.data(), c.payload);
    EXPECT_EQ(n, c.want);
    if (n < 0) {
      EXPECT_EQ(buf[0], 0xEE) << "nothing written on failure";
    }
  }
  EXPECT_EQ(qx::writeMessageV10(buf.data(), buf.size(), 7, 0, nullptr, 4), -1);
  EXPECT_EQ(qx::writeMessageV20(buf.data(), buf.size(), 7, 0, {}, nullptr, 4), -1);
  EXPECT_EQ(qx::writeMessageV10(nullptr, 100, 7, 0, nullptr, 0), -1);
}

TEST(NetMsgFrame, SplitsGeneration2Bodies) {
  const uint8_t body[10] = {'e', 'e', 'e', 'p', 'p', 'p', 'p', 'p', 'p', 'p'};
  // An offset equal to the body length is valid and leaves an empty payload, while 11 of 10 is
  // refused. An offset of 0xFFFFFFFF would make a 32-bit subtraction from 10 wrap to 11, so it has
  // to be compared before it is subtracted.
  struct Case {
    uint32_t bodyLen, offset;
    size_t available;
    int want;
    size_t extLen, payloadLen;
  } cases[] = {
      {10, 3, 10, 0, 3, 7},  {10, 0, 10, 0, 0, 10}, {10, 10, 10, 0, 10, 0}, {0, 0, 0, 0, 0, 0},
      {10, 11, 10, -1, 0, 0}, {10, 0xFFFFFFFFu, 10, -1, 0, 0}, {10, 3, 9, -1, 0, 0},
      {0xFFFFFFFFu, 3, 10, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bodyLen << "/" << c.offset << "/" << c.available);
    NET_MSG_HEADER h{QX_NET_MSG_MAGIC, 5, c.bodyLen, 0, 200, c.offset};
    // A fresh result for each case, so the zero lengths expected after a refusal also show that
    // nothing was stored.
    qx::NetMsgBodyV20 parts;
    ASSERT_EQ(qx::splitBodyV20(h, body, c.available, &parts), c.want);
    EXPECT_EQ(parts.extensionLen, c.extLen);
    EXPECT_EQ(parts.payloadLen, c.payloadLen);
    // Pointers are compared only for parts that hold bytes; the test leaves open what an empty
    // part points to.
    if (c.want == 0 && c.payloadLen) {
      EXPECT_EQ(parts.payload, body + c.offset);
    }
    if (c.want == 0 && c.extLen) {
      EXPECT_EQ(parts.extension, body);
    }
  }
}

}  // namespace

// The request as the session layer writes it: the Extension printed by the
// body codecs, framed here; both must give the golden four-line request.
#include "Body/ExtensionBody.h"

namespace {

TEST(NetMsgFrame, ExtensionWriterAndFramingGiveTheGoldenRequest) {
  // Starting from the empty value and setting one field leaves channelId as the only child in the
  // expected text.
  EXTENSION_PARAM ext = qx_extension_empty();
  ext.channelId = 3;
  std::string text;
  ASSERT_EQ(cgi_extension_s2x(ext, &text), 0);
  EXPECT_EQ(text, kChannel3Extension);
  uint8_t buf[256];
  ASSERT_EQ(qx::writeMessageV20(buf, sizeof buf, 44, 0x01000003u, text, nullptr, 0), 128);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 24), 104), kChannel3Extension);
  EXPECT_EQ(qx::getLE32(buf + 20), 104u);
}

}  // namespace
