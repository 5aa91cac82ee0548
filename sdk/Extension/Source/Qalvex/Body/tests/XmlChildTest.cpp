/*
 * Pins the contract of the XML helpers: value readers that refuse bad text, name comparison,
 * writers, printed layout and the parser's depth limit. Most cases build a small XML string, let
 * root parse it into a TiXmlDocument and hand the resulting element to the function under test.
 * The readers signal success with 0 and refusal with -1, storing the value through a pointer; a
 * refused parse shows as a null element.
 */
#include "Body/XmlChild.h"

#include <gtest/gtest.h>

#include <string>

#include "BodyTestUtil.h"

namespace {

using bodytest::root;

// The value is compared only when rc is 0, so the 0 in a refused row is just a filler.
struct IntCase {
  const char* text;
  int rc;
  int value;
};

// A lone minus sign is accepted and reads as 0, while a plus sign, a trailing letter and empty
// text are refused. Length alone cannot decide: -2147483648 and 99999999999 both have 11
// characters, yet only the first fits an int.
TEST(XmlValueReaders, IntegersRefuseWhatWouldWrap) {
  const IntCase cases[] = {
      {"-12", 0, -12},           {"0", 0, 0},
      {"2147483647", 0, 2147483647}, {"-2147483648", 0, INT32_MIN},
      {"-", 0, 0},               {"1a", -1, 0},
      {"", -1, 0},               {"1234567890123", -1, 0},  // 13 characters
      {"2147483648", -1, 0},     {"99999999999", -1, 0},
      {"-2147483649", -1, 0},    {"+5", -1, 0},
      {"4294967297", -1, 0},  // would wrap to 1
  };
  for (const auto& c : cases) {
    TiXmlDocument doc;
    const TiXmlElement* e = root(doc, std::string("<v>") + c.text + "</v>");
    ASSERT_NE(e, nullptr) << c.text;
    int v = 0;
    EXPECT_EQ(get_int_from_xmlnode(&v, e, nullptr), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A minus sign is not refused for unsigned values: -1 wraps to 4294967295, the same result as the
// largest accepted number. 4294967296 is one too many and fails.
TEST(XmlValueReaders, UnsignedBoolAndExpectedName) {
  struct Case {
    const char* text;
    int rc;
    uint32_t value;
  } cases[] = {{"4294967295", 0, 4294967295u}, {"-1", 0, 4294967295u}, {"4294967296", -1, 0},
               {"12345678901", -1, 0},         {"7", 0, 7}};
  for (const auto& c : cases) {
    TiXmlDocument doc;
    const TiXmlElement* e = root(doc, std::string("<v>") + c.text + "</v>");
    uint32_t v = 0;
    EXPECT_EQ(get_uint_from_xmlnode(&v, e, nullptr), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }

  TiXmlDocument doc;
  int b = -1;
  EXPECT_EQ(get_bool_from_xmlnode(&b, root(doc, "<enable>2</enable>"), nullptr), -1);
  EXPECT_EQ(b, 2);  // stored before the range check fails
  EXPECT_EQ(get_bool_from_xmlnode(&b, root(doc, "<enable>1</enable>"), "enable"), 0);
  EXPECT_EQ(b, 1);
  // The element's name must be a prefix of the expected one.
  EXPECT_EQ(get_bool_from_xmlnode(&b, root(doc, "<ENA>0</ENA>"), "enable"), 0);
  EXPECT_EQ(get_bool_from_xmlnode(&b, root(doc, "<enabled>0</enabled>"), "enable"), -1);
}

TEST(XmlValueReaders, StringsAreBoundedByTheirField) {
  TiXmlDocument doc;
  char dst[8];
  // The x filling proves that the terminator and the cleared bytes come from the reader.
  std::memset(dst, 'x', sizeof dst);
  EXPECT_EQ(get_string_from_xmlnode(dst, sizeof dst, root(doc, "<n>1234567</n>"), nullptr), 0);
  EXPECT_STREQ(dst, "1234567");
  std::memset(dst, 'x', sizeof dst);
  // Eight characters fill the field and leave no room for the NUL, so the limit is seven.
  EXPECT_EQ(get_string_from_xmlnode(dst, sizeof dst, root(doc, "<n>12345678</n>"), nullptr), -1);
  EXPECT_EQ(std::string(dst, sizeof dst), std::string(8, '\0'));  // cleared, never overrun
  EXPECT_EQ(get_string_from_xmlnode(dst, sizeof dst, root(doc, "<n/>"), nullptr), 0);
  EXPECT_STREQ(dst, "");
  // The expected name is compared whole here.
  EXPECT_EQ(get_string_from_xmlnode(dst, sizeof dst, root(doc, "<name>a</name>"), "name"), 0);
  EXPECT_EQ(get_string_from_xmlnode(dst, sizeof dst, root(doc, "<na>a</na>"), "name"), -1);
  EXPECT_EQ(get_string_from_xmlnode(nullptr, 8, root(doc, "<n>a</n>"), nullptr), -1);
  EXPECT_EQ(get_string_from_xmlnode(dst, 0, root(doc, "<n>a</n>"), nullptr), -1);
}

TEST(XmlNames, PrefixAndWholeComparison) {
  EXPECT_TRUE(qx_name_is_prefix("CHANNELID", "channelId"));
  EXPECT_TRUE(qx_name_is_prefix("ch", "channelId"));
  EXPECT_TRUE(qx_name_is_prefix("", "channelId"));
  EXPECT_FALSE(qx_name_is_prefix("channelIds", "channelId"));
  EXPECT_TRUE(qx_name_equals("ntp", "Ntp"));
  EXPECT_FALSE(qx_name_equals("Nt", "Ntp"));
  EXPECT_FALSE(qx_name_equals("NtpX", "Ntp"));
}

TEST(XmlWriters, PrintedFormIsWhatDevicesExpect) {
  TiXmlDocument doc;
  qx_xml_start_document(doc);
  // InsertEndChild stores a copy of the temporary and returns that copy, so later children must go
  // through the returned pointer.
  TiXmlElement* body = doc.InsertEndChild(TiXmlElement("body"))->ToElement();
  TiXmlElement* p = qx_xml_add_versioned(body, "Ntp");
  EXPECT_EQ(add_text_to_xmlnode(p, "server", "pool", 0, 0), 0);
  EXPECT_EQ(add_int_to_xmlnode(p, "offset", -5, 0, 0), 0);
  EXPECT_EQ(add_uint_to_xmlnode(p, "port", 4294967295u, 0, 0), 0);
  EXPECT_EQ(add_text_to_xmlnode(p, "left", "out", 1, 1), 0);  // both flags: leave it out
  EXPECT_EQ(add_text_to_xmlnode(p, "kept", "in", 1, 0), 0);
  // A missing parent, name or text is refused with -1 and adds nothing, as the printed result
  // below shows.
  EXPECT_EQ(add_text_to_xmlnode(nullptr, "x", "y", 0, 0), -1);
  EXPECT_EQ(add_text_to_xmlnode(p, nullptr, "y", 0, 0), -1);
  EXPECT_EQ(add_text_to_xmlnode(p, "x", nullptr, 0, 0), -1);
  p->InsertEndChild(TiXmlElement("empty"));
  EXPECT_EQ(qx_xml_print(doc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<body>\n"
            "<Ntp version=\"1.1\">\n"
            "<server>pool</server>\n"
            "<offset>-5</offset>\n"
            "<port>4294967295</port>\n"
            "<kept>in</kept>\n"
            "<empty />\n"
            "</Ntp>\n"
            "</body>\n");
}

TEST(XmlParse, DeviceBytesPassThroughAndNestingIsBounded) {
  // GB18030 for a two-character name, then a 2-byte character whose second
  // byte would make a UTF-8 reader swallow the "<" after it.
  const std::string name = "\xD6\xD0\xCE\xC4\xE4\xB8";
  TiXmlDocument doc;
  const TiXmlElement* e = root(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><n>" + name + "</n>");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(qx_xml_text(e)), name);

  std::string deep;
  for (int i = 0; i < QX_XML_MAX_DEPTH; ++i) deep += "<a>";
  for (int i = 0; i < QX_XML_MAX_DEPTH; ++i) deep += "</a>";
  EXPECT_NE(root(doc, deep), nullptr);
  EXPECT_EQ(root(doc, "<a>" + deep + "</a>"), nullptr);

  // Closings hidden where the parser does not see them must not hide depth.
  auto hidden = [](int levels) {
    std::string s;
    // Each level opens one element but shows four false closings; a count that believed them would
    // fall by three per level and never reach the limit.
    for (int i = 0; i < levels; ++i) s += "<a x=\"</a></a>\"><!-- </a></a> -->";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
  };
  EXPECT_NE(root(doc, hidden(QX_XML_MAX_DEPTH)), nullptr);
  EXPECT_EQ(root(doc, hidden(QX_XML_MAX_DEPTH + 1)), nullptr);
  // Markup the parser ends at its first '>' while a quote seems open.
  auto pi = [](int levels) {
    // The instruction ends right after the quote opens, so the a elements are real children of r.
    // With QX_XML_MAX_DEPTH - 1 of them, r makes the nesting exactly the limit.
    std::string s = "<r><?pi x='>";
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s + "'?></r>";
  };
  EXPECT_NE(root(doc, pi(QX_XML_MAX_DEPTH - 1)), nullptr);
  EXPECT_EQ(root(doc, pi(QX_XML_MAX_DEPTH + 8)), nullptr);
  std::string siblings;
  // Depth is what counts, not the number of elements: 200 siblings nest only three deep.
  for (int i = 0; i < 200; ++i) siblings += "<a><b/></a>";
  EXPECT_NE(root(doc, "<r>" + siblings + "</r>"), nullptr);

  EXPECT_EQ(root(doc, "<a><b></a>"), nullptr);
  EXPECT_EQ(root(doc, ""), nullptr);
  EXPECT_EQ(qx_xml_parse(doc, nullptr, 0), nullptr);
  // Bytes after an embedded NUL are not read.
  const std::string withNul("<a>1</a>\0<b", 11);
  EXPECT_NE(root(doc, withNul), nullptr);
}

}  // namespace
