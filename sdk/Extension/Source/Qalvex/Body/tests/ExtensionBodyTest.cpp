/*
 * Checks the Extension element in both directions: a record written as exact XML text, and XML
 * text read into a record. Records start from qx_extension_empty(), so a test sets just the fields
 * it is about, and an id left unset shows up as QX_EXTENSION_NO_ID. The first test feeds the
 * writer's output straight to the reader; the second drives the reader alone with good and bad
 * texts. Reader and writer both return 0 for success and -1 for refusal, also for a null argument.
 */
#include "Body/ExtensionBody.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ExtensionWriter, PerChannelReadRequest) {
  EXTENSION_PARAM e = qx_extension_empty();
  e.channelId = 3;
  std::string text;
  ASSERT_EQ(cgi_extension_s2x(e, &text), 0);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<Extension version=\"1.1\">\n"
            "<channelId>3</channelId>\n"
            "</Extension>\n");

  EXTENSION_PARAM all = qx_extension_empty();
  all.outputId = 2;
  all.binaryData = 1;
  std::strcpy(all.userName, "admin");
  std::strcpy(all.token, "t0k");
  ASSERT_EQ(cgi_extension_s2x(all, &text), 0);
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
            "<Extension version=\"1.1\">\n"
            "<outputId>2</outputId>\n"
            "<binaryData>1</binaryData>\n"
            "<userName>admin</userName>\n"
            "<token>t0k</token>\n"
            "</Extension>\n");
  // What we write, we read back.
  EXTENSION_PARAM back = qx_extension_empty();
  ASSERT_EQ(cgi_extension_x2s(text.c_str(), &back), 0);
  // The byte comparison takes in the unused tails of userName and token too, so the reader must
  // leave those bytes as qx_extension_empty() set them.
  EXPECT_EQ(0, std::memcmp(&back, &all, sizeof all));

  EXTENSION_PARAM unterminated = qx_extension_empty();
  // Fills the whole field and leaves no NUL, so the writer has to notice the missing end instead
  // of reading on into the next field.
  std::memset(unterminated.userName, 'a', sizeof unterminated.userName);
  EXPECT_EQ(cgi_extension_s2x(unterminated, &text), -1);
  EXPECT_EQ(cgi_extension_s2x(e, nullptr), -1);
}

TEST(ExtensionReader, RootNamesAndChildren) {
  struct Case {
    const char* xml;
    int rc;
    uint32_t channelId;
    uint32_t inputId;
  } cases[] = {
      {"<Extension version=\"1.1\"><CHANNELID>5</CHANNELID></Extension>", 0, 5, QX_EXTENSION_NO_ID},
      {"<Ext><ch>7</ch></Ext>", 0, 7, QX_EXTENSION_NO_ID},  // prefixes of root and child
      {"<extension><inputId>4</inputId><junk>x</junk></extension>", 0, QX_EXTENSION_NO_ID, 4},
      {"<Extensions><channelId>1</channelId></Extensions>", -1, 0, 0},
      {"<body><channelId>1</channelId></body>", -1, 0, 0},
      {"<Extension><channelId>64</channelId></Extension>", -1, 0, 0},
      {"<Extension><channelId>-1</channelId></Extension>", -1, 0, 0},
      {"<Extension><inputId>-1</inputId></Extension>", -1, 0, 0},
      {"<Extension><outputId>x</outputId></Extension>", -1, 0, 0},
      {"<Extension><binaryData>2</binaryData></Extension>", -1, 0, 0},
      {"<Extension><userName>0123456789012345678901234567890123</userName></Extension>", -1, 0, 0},
      {"<Extension>", -1, 0, 0},
      {"", -1, 0, 0},
  };
  for (const auto& c : cases) {
    EXTENSION_PARAM e = qx_extension_empty();
    EXPECT_EQ(cgi_extension_x2s(c.xml, &e), c.rc) << c.xml;
    // Rows with rc -1 carry 0 as a filler for both ids; what a refused read leaves in the record
    // is not checked.
    if (c.rc == 0) {
      EXPECT_EQ(e.channelId, c.channelId) << c.xml;
      EXPECT_EQ(e.inputId, c.inputId) << c.xml;
      EXPECT_EQ(e.outputId, QX_EXTENSION_NO_ID) << c.xml;
    }
  }
  EXTENSION_PARAM e = qx_extension_empty();
  EXPECT_EQ(cgi_extension_x2s(nullptr, &e), -1);
  EXPECT_EQ(cgi_extension_x2s("<Extension/>", nullptr), -1);

  // A length-bounded text: nothing past length is read.
  const std::string bytes = "<Extension><channelId>2</channelId></Extension><garbage";
  // The tail "<garbage" is 8 characters long, so this length ends exactly after the closing
  // Extension tag.
  EXPECT_EQ(cgi_extension_x2s(bytes.data(), bytes.size() - 8, &e), 0);
  EXPECT_EQ(e.channelId, 2u);

  // 255 characters of token fit, 256 do not.
  std::string tok(255, 't');
  EXPECT_EQ(cgi_extension_x2s(("<Extension><token>" + tok + "</token></Extension>").c_str(), &e), 0);
  EXPECT_EQ(std::string(e.token), tok);
  EXPECT_EQ(cgi_extension_x2s(("<Extension><token>" + tok + "t</token></Extension>").c_str(), &e), -1);
}

}  // namespace
