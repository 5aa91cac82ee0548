/*
 * Exercises the path from a body's XML text to parameter records: the element table that maps a
 * name to a type and codec, the lookup that runs one codec, and the splitter that walks the
 * children of the body root. Each record is appended to a PARAM_BUF behind an eight-byte head
 * while a PARAM_DESC describes it, so the tests look at return code, descriptors and used count
 * together. Cases about whole bodies go through convertBody; those that depend on offsets or
 * leftovers build the buffers by hand.
 */
#include "Body/BodySplitter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Body/ElementRegistry.h"
#include "BodyTestUtil.h"
#include "util/ByteOrder.h"

namespace {

using bodytest::convertBody;

// The channel is not checked here, so a test can plant a failing child: 1 converts, while 64 makes
// the Preview codec refuse.
std::string preview(int channel) {
  return "<Preview version=\"1.1\"><channelId>" + std::to_string(channel) + "</channelId></Preview>";
}

TEST(ElementRegistry, OneRowPerElement) {
  size_t count = 0;
  const CGI_PARAM_ENTRY* rows = cgi_param_table(&count);
  ASSERT_EQ(count, size_t(CGI_PARAM_ROWS));
  // The rows pointer taken above is still read after this call, so a successful init must leave
  // the table where it was.
  EXPECT_EQ(cgi_param_table_init(), 0);
  std::set<std::string> names;
  // Names are unique in the table but type ids are not: two elements share 1501, so a type alone
  // does not identify a row.
  int with1501 = 0;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_LT(std::strlen(rows[i].name), 32u);
    EXPECT_EQ(rows[i].reserved, 0u);
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    if (rows[i].typeId == 1501) ++with1501;
  }
  EXPECT_EQ(with1501, 2);
  // A few fixed points of the table that peers depend on.
  const std::pair<const char*, uint64_t> fixed[] = {
      {"LoginUser", 1}, {"Encryption", 5}, {"Ntp", 901}, {"DeviceInfo", 1801}, {"StreamInfoList", 2801},
      {"PARAM_DATA_V20", 5201}, {"Support", 6201}, {"FileInfoList", 1401}, {"DayRecords", 5701}};
  for (const auto& [name, type] : fixed) {
    bool found = false;
    for (size_t i = 0; i < count; ++i)
      if (std::string(rows[i].name) == name) found = rows[i].typeId == type;
    EXPECT_TRUE(found) << name;
  }
}

TEST(ElementRegistry, EveryCodecAppendsItsOwnType) {
  size_t count = 0;
  const CGI_PARAM_ENTRY* rows = cgi_param_table(&count);
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].codec == nullptr) continue;
    TiXmlElement e(rows[i].name);
    bodytest::Buffer b;
    PARAM_DESC d{};
    // An element that is refused while empty, such as HeartBeat without sec and usec, skips the
    // argument checks below as well.
    if (rows[i].codec(nullptr, 0, &e, &d, &b.buf) != 0) continue;  // some need children
    EXPECT_EQ(d.typeId, rows[i].typeId) << rows[i].name;
    // The buffer is fresh for each row, so used covers exactly one record: the eight-byte head
    // plus the data length.
    EXPECT_EQ(b.buf.used, 8 + d.length) << rows[i].name;
    // And through the registry, by any case of the name.
    std::string lower(rows[i].name);
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : lower) ch = char(std::tolower((unsigned char)ch));
    TiXmlElement l(lower.c_str());
    bodytest::Buffer b2;
    EXPECT_EQ(cgi_param_x2s(nullptr, 0, &l, &d, &b2.buf), 0) << lower;
    // Every codec refuses bad arguments the same way.
    EXPECT_EQ(rows[i].codec(nullptr, 25, &e, &d, &b.buf), -1) << rows[i].name;
    EXPECT_EQ(rows[i].codec(nullptr, 0, nullptr, &d, &b.buf), -1) << rows[i].name;
    EXPECT_EQ(rows[i].codec(nullptr, 0, &e, nullptr, &b.buf), -1) << rows[i].name;
    EXPECT_EQ(rows[i].codec(nullptr, 0, &e, &d, nullptr), -1) << rows[i].name;
    // Seven bytes are one short of the record head, so not even an empty record would fit and used
    // has to stay 0.
    bodytest::Buffer tiny(7);
    EXPECT_EQ(rows[i].codec(nullptr, 0, &e, &d, &tiny.buf), -1) << rows[i].name;
    EXPECT_EQ(tiny.buf.used, 0u) << rows[i].name;
  }
}

TEST(ElementRegistry, LookupComparesWholeNamesAndSkipsRowsWithoutCodec) {
  bodytest::Buffer b;
  PARAM_DESC d{};
  TiXmlElement prev("Prev"), previews("Previews"), data("PARAM_DATA_V20"), ok("PREVIEW");
  // Prev is shorter and Previews longer than the registered name, so neither direction of a prefix
  // match is allowed. The result -2 means there is no codec to run, as opposed to -1 for bad
  // arguments.
  EXPECT_EQ(cgi_param_x2s(nullptr, 0, &prev, &d, &b.buf), -2);
  EXPECT_EQ(cgi_param_x2s(nullptr, 0, &previews, &d, &b.buf), -2);
  EXPECT_EQ(cgi_param_x2s(nullptr, 0, &data, &d, &b.buf), -2);  // registered without codec: never success
  EXPECT_EQ(b.buf.used, 0u);
  EXPECT_EQ(cgi_param_x2s(nullptr, 0, &ok, &d, &b.buf), 0);
  EXPECT_EQ(d.typeId, 401u);
  EXPECT_EQ(cgi_param_x2s(nullptr, 25, &ok, &d, &b.buf), -1);
  EXPECT_EQ(cgi_param_x2s(nullptr, 0, nullptr, &d, &b.buf), -1);
}

TEST(BodySplitter, RootChildrenAndLimits) {
  // rc is the number of records made, 0 for a body that yields none and -1 for a failure; types
  // lists them in document order. The root name is matched more loosely than the children: Bo
  // passes as a prefix of body, ignoring case.
  struct Case {
    const char* what;
    std::string text;
    int rc;
    std::vector<uint32_t> types;
  } cases[] = {
      {"BODY root, unknown child skipped", "<BODY>" + preview(1) + "<Unknown><a>1</a></Unknown></BODY>", 1, {401}},
      {"root prefix", "<Bo>" + preview(1) + "</Bo>", 1, {401}},
      {"root not a prefix", "<bodyx>" + preview(1) + "</bodyx>", -1, {}},
      {"other root", "<Extension>" + preview(1) + "</Extension>", -1, {}},
      {"declaration and comments", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body><!-- c -->" + preview(2) +
                                       "text" + preview(3) + "</body>",
       2, {401, 401}},
      {"registered without codec, binary data",
       "<body><PARAM_DATA_V20><a>x</a></PARAM_DATA_V20><PARAM_DATA_V20/></body>", 0, {}},
      {"a bad child fails the body", "<body>" + preview(1) + preview(64) + "</body>", -1, {}},
      {"empty text", "", 0, {}},
      {"broken XML", "<body><Preview>", -1, {}},
      {"no root element", "<!-- only -->", -1, {}},
  };
  for (const auto& c : cases) {
    const auto r = convertBody(c.text);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    // After rc -1 the helper copies nothing, so types is empty even when a good child was
    // converted before the bad one.
    std::vector<uint32_t> types;
    for (const auto& p : r.params) types.push_back(p.type);
    EXPECT_EQ(types, c.types) << c.what;
  }
}

TEST(BodySplitter, StopsAtMaxOutWithoutReadingTheRest) {
  std::string text = "<body>";
  for (int i = 0; i < 30; ++i) text += preview(i < 24 ? i : 99);  // 25th on would fail if read
  text += "</body>";
  auto r = convertBody(text, 24);
  ASSERT_EQ(r.rc, 24);
  EXPECT_EQ(qx::getLE32(r.params[23].bytes.data()), 23u);
  EXPECT_EQ(convertBody(text, 5).rc, 5);
  EXPECT_EQ(convertBody(text, 25).rc, -1);  // more than a descriptor array holds
}

TEST(BodySplitter, BufferAndTextBounds) {
  // Each Preview takes 8 + 12 bytes; room for one only.
  const std::string two = "<body>" + preview(1) + preview(2) + "</body>";
  EXPECT_EQ(convertBody(two, 24, 20).rc, -1);
  // Two records of 20 bytes fill 40 exactly, and an exact fit counts as room.
  EXPECT_EQ(convertBody(two, 24, 40).rc, 2);

  bodytest::Buffer b(20);
  PARAM_DESC out[24];
  // For a text, used carries the length to read and capacity is 0, since nothing is appended to
  // it.
  PARAM_BUF t{0, two.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(two.data()))};
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, out, 24, &b.buf, t), -1);
  EXPECT_EQ(b.buf.used, 0u);  // the first, converted before the failure, is taken back

  // The text is read within its length and never written to.
  std::string padded = two + "<trailing";
  const std::string copy = padded;
  bodytest::Buffer b2;
  // The length ends before the unclosed tag; reading on would meet broken XML and return -1
  // instead of 2.
  PARAM_BUF t2{0, two.size(), reinterpret_cast<uint8_t*>(padded.data())};
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, out, 24, &b2.buf, t2), 2);
  EXPECT_EQ(padded, copy);

  std::string big(QX_BODY_TEXT_MAX, ' ');
  PARAM_BUF t3{0, big.size(), reinterpret_cast<uint8_t*>(big.data())};
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, out, 24, &b2.buf, t3), -1);
  PARAM_BUF nullText{0, 5, nullptr};
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, out, 24, &b2.buf, nullText), -1);
  EXPECT_EQ(cgi_body_x2s(nullptr, 25, out, 24, &b2.buf, t2), -1);
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, nullptr, 24, &b2.buf, t2), -1);
  EXPECT_EQ(cgi_body_x2s(nullptr, 0, out, 24, nullptr, t2), -1);
}

TEST(BodySplitter, ReceivedMessageBufferSplitsBack) {
  // As the receive path does it: the message head first, the records after it.
  const std::string text = "<body>" + preview(7) + "<Snap><channelId>3</channelId></Snap></body>";
  // used starts at 24, so the first record lands behind the space kept for the message head.
  bodytest::Buffer b(40024, 24);
  PARAM_DESC out[24];
  PARAM_BUF t{0, text.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()))};
  ASSERT_EQ(cgi_body_x2s(nullptr, 0, out, 24, &b.buf, t), 2);
  PARAM_DESC split[24];
  ASSERT_EQ(cgi_param_list_split(b.bytes.data() + 24, uint32_t(b.buf.used - 24), split, 24), 2);
  // The result is an index into the array, 1 here because Snap is the second child.
  EXPECT_EQ(cgi_param_list_find(split, 2, 5101), 1);
  EXPECT_EQ(split[1].length, 144u);
  // Equal pointers show that both arrays point into the storage of b, so the descriptors are valid
  // only as long as that buffer.
  EXPECT_EQ(split[0].data, out[0].data);
}

}  // namespace
