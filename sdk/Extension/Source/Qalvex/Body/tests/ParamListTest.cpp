/*
 * Checks how length-prefixed parameter records are split, searched and appended, and the small
 * helpers that codecs start from. The split tests build raw bytes with records(), while the buffer
 * tests write through the append functions and then read the same bytes back. Both sides share one
 * layout: a little-endian type, a little-endian length, then that many payload bytes. Failures are
 * checked for their side effects too, since a refused append or an abandoned list must leave the
 * used count as it was.
 */
#include "Body/ParamList.h"

#include <gtest/gtest.h>

#include <vector>

#include "BodyTestUtil.h"
#include "util/ByteOrder.h"

namespace {

// Record i gets type 100 + i and a payload filled with the byte i. With the default length each
// record takes 12 bytes, so record 23 starts at offset 276.
std::vector<uint8_t> records(int count, uint32_t len = 4) {
  std::vector<uint8_t> b;
  for (int i = 0; i < count; ++i) {
    uint8_t head[8];
    qx::putLE32(head, uint32_t(100 + i));
    qx::putLE32(head + 4, len);
    b.insert(b.end(), head, head + 8);
    b.insert(b.end(), len, uint8_t(i));
  }
  return b;
}

TEST(ParamListSplit, CountsAndBounds) {
  PARAM_DESC out[PARAM_DESC_MAX + 1] = {};
  auto r24 = records(24);
  ASSERT_EQ(cgi_param_list_split(r24.data(), uint32_t(r24.size()), out, 24), 24);
  EXPECT_EQ(out[23].typeId, 123u);
  EXPECT_EQ(out[23].length, 4u);
  // The descriptor points into the input rather than at a copy, so the input bytes must outlive
  // it.
  EXPECT_EQ(out[23].data, r24.data() + 23 * 12 + 8);
  auto r25 = records(25);
  // One record too many fails the split; it does not return the first 24.
  EXPECT_EQ(cgi_param_list_split(r25.data(), uint32_t(r25.size()), out, 24), -1);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int maxOut;
    int rc;
  } cases[] = {
      {"empty", {}, 24, 0},
      {"zero-length record", records(1, 0), 24, 1},
      {"short head", std::vector<uint8_t>(7, 0), 24, -1},
      {"maxOut 0", records(1), 0, -1},
      {"maxOut 25", records(1), 25, -1},
      {"maxOut negative", records(1), -1, -1},
  };
  for (auto& c : cases) {
    // An empty vector's data() may be null, and a null input is expected to fail. The dummy byte
    // keeps the empty case about size alone.
    static uint8_t dummy;
    const uint8_t* p = c.bytes.empty() ? &dummy : c.bytes.data();
    EXPECT_EQ(cgi_param_list_split(p, uint32_t(c.bytes.size()), out, c.maxOut), c.rc) << c.what;
  }

  // A length running past the bytes, or "negative", fails the whole split.
  auto r2 = records(2);
  // Offset 16 is the second record's length field. It now claims 5 bytes where only 4 remain.
  qx::putLE32(r2.data() + 12 + 4, 5);
  EXPECT_EQ(cgi_param_list_split(r2.data(), uint32_t(r2.size()), out, 24), -1);
  // Adding the 8-byte head to this length wraps to 0 in 32 bits, so a bounds check done by plain
  // addition would let it through.
  qx::putLE32(r2.data() + 12 + 4, 0xFFFFFFF8u);
  EXPECT_EQ(cgi_param_list_split(r2.data(), uint32_t(r2.size()), out, 24), -1);
  std::vector<uint8_t> big(40001, 0);
  EXPECT_EQ(cgi_param_list_split(big.data(), uint32_t(big.size()), out, 24), -1);
  EXPECT_EQ(cgi_param_list_split(nullptr, 8, out, 24), -1);
  EXPECT_EQ(cgi_param_list_split(r2.data(), 8, nullptr, 24), -1);
}

TEST(ParamListFind, FirstMatchAndBadCounts) {
  PARAM_DESC list[3] = {{5, 0, nullptr}, {7, 0, nullptr}, {7, 1, nullptr}};
  EXPECT_EQ(cgi_param_list_find(list, 3, 7), 1);
  EXPECT_EQ(cgi_param_list_find(list, 3, 9), -1);
  EXPECT_EQ(cgi_param_list_find(list, 0, 5), -1);
  // The array has only three entries, so a count of 25 has to be refused before the search walks
  // past them.
  EXPECT_EQ(cgi_param_list_find(list, 25, 5), -1);
  EXPECT_EQ(cgi_param_list_find(nullptr, 3, 5), -1);
}

TEST(ParamBuffer, AppendChecksCapacityAndSplitsBack) {
  // Capacity is 46 with 24 already used. The first append takes 12 and reaches 36, a second of 12
  // would need 48, and one with a 2-byte payload ends exactly at 46.
  bodytest::Buffer b(24 + 8 + 4 + 8 + 2, 24);  // a message head, then room for two records
  PARAM_DESC d{};
  const uint32_t v = 0x11223344;
  ASSERT_EQ(param_buf_append(&b.buf, 901, &v, 4, &d), 0);
  EXPECT_EQ(d.data, b.bytes.data() + 32);
  EXPECT_EQ(param_buf_append(&b.buf, 902, &v, 4, &d), -1);  // 2 bytes short
  EXPECT_EQ(b.buf.used, 36u);
  ASSERT_EQ(param_buf_append(&b.buf, 903, &v, 2, &d), 0);
  EXPECT_EQ(b.buf.used, b.buf.capacity);

  PARAM_DESC out[24];
  ASSERT_EQ(cgi_param_list_split(b.bytes.data() + 24, uint32_t(b.buf.used - 24), out, 24), 2);
  EXPECT_EQ(out[0].typeId, 901u);
  EXPECT_EQ(qx::getLE32(out[0].data), v);
  EXPECT_EQ(out[1].typeId, 903u);
  EXPECT_EQ(out[1].length, 2u);
  EXPECT_EQ(b.bytes[b.buf.capacity], 0xAB);  // nothing written past the buffer
}

TEST(ParamBuffer, ListAppenderGrowsInPlaceAndTakesBackOnFailure) {
  // Room for one 8-byte list head and three 10-byte items, 38 bytes in all.
  bodytest::Buffer b(8 + 3 * 10);
  PARAM_DESC d{};
  {
    // The inner scope matters: the appender's destructor takes the list back unless commit() ran,
    // so the used count is checked again after the block.
    ParamListAppender list(&b.buf, 1401);
    ASSERT_TRUE(list.ok());
    const char item[10] = "abcdefghi";
    EXPECT_EQ(list.add(item, 10), 0);
    EXPECT_EQ(list.add(item, 10), 0);
    EXPECT_EQ(b.buf.used, 28u);
    ASSERT_EQ(list.commit(&d), 0);
  }
  EXPECT_EQ(d.length, 20u);
  EXPECT_EQ(qx::getLE32(b.bytes.data() + 4), 20u);
  EXPECT_EQ(b.buf.used, 28u);  // kept once committed

  const uint64_t before = b.buf.used;
  {
    // Ten bytes are left. The head takes 8 and the first addZeroed takes 2, so even one more byte
    // fails.
    ParamListAppender list(&b.buf, 1402);
    (void)list.addZeroed(2);
    EXPECT_EQ(list.addZeroed(1), nullptr);
    // Abandoned: the partial list leaves the buffer.
  }
  EXPECT_EQ(b.buf.used, before);
  // Seven bytes cannot hold the list head, so the appender is unusable from construction and later
  // calls on it just fail.
  bodytest::Buffer full(7);
  ParamListAppender none(&full.buf, 1403);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.add("x", 1), -1);
  EXPECT_EQ(none.commit(&d), -1);
}

TEST(CodecHelpers, ArgumentsAndDefaults) {
  bodytest::Buffer b;
  TiXmlElement e("x");
  PARAM_DESC out{};
  EXPECT_TRUE(cgi_codec_args_ok(nullptr, 0, &e, &out, &b.buf));
  EXPECT_TRUE(cgi_codec_args_ok(nullptr, 24, &e, &out, &b.buf));
  EXPECT_FALSE(cgi_codec_args_ok(nullptr, 25, &e, &out, &b.buf));
  EXPECT_FALSE(cgi_codec_args_ok(nullptr, 0, nullptr, &out, &b.buf));
  EXPECT_FALSE(cgi_codec_args_ok(nullptr, 0, &e, nullptr, &b.buf));
  EXPECT_FALSE(cgi_codec_args_ok(nullptr, 0, &e, &out, nullptr));

  uint8_t deflt[4] = {1, 2, 3, 4};
  // Both defaults have type 9 but only the second is as long as the record. Seeing 4 in the last
  // byte shows that length is matched as well as type.
  PARAM_DESC defaults[2] = {{9, 3, deflt}, {9, 4, deflt}};
  uint8_t rec[4] = {7, 7, 7, 7};
  cgi_codec_start_record(defaults, 2, 9, rec, 4);
  EXPECT_EQ(rec[3], 4);
  // No default has type 8, so the record is cleared; the values left by the previous call must not
  // survive.
  cgi_codec_start_record(defaults, 2, 8, rec, 4);
  EXPECT_EQ(rec[0], 0);
}

}  // namespace
