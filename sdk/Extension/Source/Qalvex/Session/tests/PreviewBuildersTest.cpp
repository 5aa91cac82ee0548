// Preview start and stop messages of both generations, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgHeader.h"
#include "Session/ConfigBuilders.h"
#include "Session/PreviewBuilders.h"
#include "Session/SessionBuf.h"
#include "util/ByteOrder.h"

namespace {

// Skips the 24-byte header of a generation 2 message. Generation 1 messages have 20 bytes before
// their payload, so this does not suit them.
std::string bodyText(const std::vector<uint8_t>& m) { return std::string(m.begin() + 24, m.end()); }

// Sends each stream kind through both composers. Kinds 3 and 6 exist only for generation 1, and 5
// for neither. The handle in the body is the kind shifted up by 8 with channel 3 in the low byte:
// kind 1 gives 259, kind 2 gives 515 and kind 4 gives 1027.
TEST(PreviewBuildersTest, StartMessagesPerGenerationAndKind) {
  struct Case {
    uint32_t kind, preRecord;
    bool v10Sent, v20Sent;
    const char* v20Body;
  } cases[] = {
      {0, 0, true, true,
       "<body>\n<Preview version=\"1.1\">\n<channelId>3</channelId>\n<handle>3</handle>\n"
       "<streamType>mainStream</streamType>\n</Preview>\n</body>\n"},
      {1, 1, true, true,
       "<body>\n<Preview version=\"1.1\">\n<channelId>3</channelId>\n<handle>259</handle>\n"
       "<streamType>subStream</streamType>\n<preRec>6</preRec>\n</Preview>\n</body>\n"},
      {2, 0x100, true, true,  // only the low byte of the pre-record flag counts
       "<body>\n<Preview version=\"1.1\">\n<channelId>3</channelId>\n<handle>515</handle>\n"
       "<streamType>mobileStream</streamType>\n</Preview>\n</body>\n"},
      {4, 0, true, true,
       "<body>\n<Preview version=\"1.1\">\n<channelId>3</channelId>\n<handle>1027</handle>\n"
       "<streamType>externStream</streamType>\n</Preview>\n</body>\n"},
      {3, 0, true, false, nullptr},
      {5, 0, false, false, nullptr},
      {6, 0, true, false, nullptr},
  };
  for (const Case& c : cases) {
    const qx::PreviewRequest r{3, c.kind, ((c.kind << 8) & 0xFFFF) | 3, c.preRecord};
    std::vector<uint8_t> m;
    const int n1 = qx::composePreviewStartV10(r, 0x05000103u, &m);
    // Asserted, not just expected, because the checks below read fixed offsets of a message that
    // must exist.
    ASSERT_EQ(n1 >= 0, c.v10Sent) << c.kind;
    if (c.v10Sent) {
      // A 20-byte header and three payload words: channel, handle and kind.
      ASSERT_EQ(m.size(), 32u);
      EXPECT_EQ(qx::getLE32(m.data()), QX_NET_MSG_MAGIC);
      EXPECT_EQ(qx::getLE32(m.data() + 4), 3u);
      EXPECT_EQ(qx::getLE32(m.data() + 8), 12u);
      // The message handle from the caller passes through unchanged and is separate from the
      // preview handle in the payload.
      EXPECT_EQ(qx::getLE32(m.data() + 12), 0x05000103u);
      EXPECT_EQ(qx::getLE32(m.data() + 16), QX_CLASS_V10);
      EXPECT_EQ(qx::getLE32(m.data() + 20), 3u);
      EXPECT_EQ(qx::getLE32(m.data() + 24), r.handle);  // handle before kind
      EXPECT_EQ(qx::getLE32(m.data() + 28), c.kind);
    }
    const int n2 = qx::composePreviewStartV20(r, 0x05000103u, &m);
    ASSERT_EQ(n2 >= 0, c.v20Sent) << c.kind;
    if (c.v20Sent) {
      EXPECT_EQ(qx::getLE32(m.data() + 4), 3u);
      EXPECT_EQ(qx::getLE32(m.data() + 16), QX_CLASS_V20);
      EXPECT_EQ(qx::getLE32(m.data() + 20), 0u);  // no Extension
      // The length field counts what follows the 24-byte header, not the whole message.
      EXPECT_EQ(qx::getLE32(m.data() + 8), m.size() - 24);
      EXPECT_EQ(bodyText(m), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n") + c.v20Body);
    }
  }
}

// The caller's record is four words with the channel in the first and the handle in the third. The
// legacy body packs these into 12 bytes and ends with a zero word. The XML body prints the handle
// 0x107 as 263.
TEST(PreviewBuildersTest, StopBodies) {
  uint8_t record[16];
  qx::putLE32(record, 7);
  qx::putLE32(record + 4, 0);
  qx::putLE32(record + 8, 0x107);
  qx::putLE32(record + 12, 0);
  uint8_t device[12] = {0xFF};
  ASSERT_EQ(qx::encodePreviewStopV10(record, 7, device, sizeof device), 0);
  EXPECT_EQ(qx::getLE32(device), 7u);
  EXPECT_EQ(qx::getLE32(device + 4), 0x107u);
  EXPECT_EQ(qx::getLE32(device + 8), 0u);
  // Eight bytes cannot hold the three words, so the encoder fails instead of writing a part of
  // them.
  EXPECT_EQ(qx::encodePreviewStopV10(record, 7, device, 8), -1);
  std::string payload;
  ASSERT_EQ(qx::encodePreviewStopV20(record, 7, &payload), 0);
  EXPECT_EQ(payload,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Preview version=\"1.1\">\n<channelId>7</channelId>\n"
            "<handle>263</handle>\n</Preview>\n</body>\n");
}

TEST(PreviewBuildersTest, BuilderStepsAndSizeChecks) {
  // A slot whose record has the wrong size sends nothing.
  std::vector<uint8_t> buf(24 + 16, 0);
  // Declares 12 bytes of input where the start record needs 16.
  qx::putLE64(buf.data() + 8, 12);
  SESSION_BUF slot{};
  slot.qxCmd = 2089;
  slot.step = 1;
  slot.data = buf.data();
  slot.capacity = buf.size();
  EXPECT_EQ(_QX_PreviewContinueV10(nullptr, &slot, 1), -1);
  // The count stays at 1, so a refused request is not taken for a sent one.
  EXPECT_EQ(slot.step, 1u);
  // Any step other than 1 sends nothing and lowers the count.
  slot.step = 2;
  NetMsgClient client;  // never connected
  // Returning 0 with a client that has no connection shows that no send was tried at this step.
  EXPECT_EQ(_QX_PreviewContinueV20(&client, &slot, 2), 0);
  EXPECT_EQ(slot.step, 1u);
  // The count is now 1, so this call does try to build the message, and the declared size of 12
  // stops it.
  EXPECT_EQ(_QX_PreviewContinueV10(&client, &slot, 1), -1);  // inSize 12
}

}  // namespace

namespace {

// The stop goes through the configuration write builders with the record the device object queues.
TEST(PreviewBuildersTest, StopThroughTheConfigurationWriteBuilder) {
  std::vector<uint8_t> buf(24 + 16, 0);
  qx::putLE64(buf.data() + 8, 16);
  // The channel is at byte 0 of the record and the handle at byte 8, both behind the slot's
  // 24-byte header.
  qx::putLE32(buf.data() + 24, 2);
  qx::putLE32(buf.data() + 32, 0x102);
  SESSION_BUF slot{};
  slot.qxCmd = 2090;
  slot.handle = 0x09FFFFFFu;
  slot.step = 1;
  slot.data = buf.data();
  slot.capacity = slot.length = buf.size();
  std::vector<uint8_t> m;
  ASSERT_EQ(qx::buildConfigMessage(qx::ConfigBuilderKind::SetV10, &slot, &m), 32);
  EXPECT_EQ(qx::getLE32(m.data() + 4), 4u);
  EXPECT_EQ(qx::getLE32(m.data() + 8), 12u);
  // The channel 2 comes from the record. The slot's own handle, with its low 24 bits all set, does
  // not replace it.
  EXPECT_EQ(qx::getLE32(m.data() + 20), 2u);
  EXPECT_EQ(qx::getLE32(m.data() + 24), 0x102u);
  EXPECT_EQ(qx::getLE32(m.data() + 28), 0u);
  ASSERT_GT(qx::buildConfigMessage(qx::ConfigBuilderKind::SetV20, &slot, &m), 0);
  EXPECT_EQ(qx::getLE32(m.data() + 4), 4u);
  // In generation 2 this word is the length of the Extension, so the payload starts at 24 plus
  // that many bytes. In generation 1 the same offset already holds the first payload word.
  const uint32_t ext = qx::getLE32(m.data() + 20);
  EXPECT_GT(ext, 0u);  // an Extension leads the stop, unlike the start
  const std::string payload(m.begin() + 24 + ext, m.end());
  EXPECT_NE(payload.find("<Preview version=\"1.1\">\n<channelId>2</channelId>\n<handle>258</handle>\n</Preview>"),
            std::string::npos);
  // A record of the wrong size is refused.
  qx::putLE64(buf.data() + 8, 12);
  EXPECT_EQ(qx::buildConfigMessage(qx::ConfigBuilderKind::SetV10, &slot, &m), -1);
}

}  // namespace
