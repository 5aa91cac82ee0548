/*
 * Checks the two command tables through the lookup, classification and name functions. The first
 * test walks the rows of both tables and holds them to general rules; the later tests pin numbers
 * that must have no row, selected rows with their exact message ids, and a few names and enum
 * values. Generation 0 is looked up as well, because a connection that has not negotiated yet must
 * resolve to the generation-1 rows.
 */
#include <gtest/gtest.h>

#include <set>

#include "Protocol/CommandTable.h"

namespace {

TEST(CommandTable, SizesUniqueRowsAndSlotClasses) {
  for (int gen : {1, 2}) {
    SCOPED_TRACE(gen);
    const auto table = qx::sessionCmdTable(gen);
    EXPECT_EQ(table.size(), gen == 1 ? QX_SESSION_CMD_COUNT_V10 : QX_SESSION_CMD_COUNT_V20);
    // insert reports false in second when the number is already in the set, so a repeated row
    // fails at the row that repeats it.
    std::set<uint32_t> seen;
    for (const SESSION_CMD_ENTRY& row : table) {
      SCOPED_TRACE(row.qxCmd);
      EXPECT_TRUE(seen.insert(row.qxCmd).second) << "each number occurs once";
      EXPECT_GE(row.qxCmd, 2001u);
      EXPECT_LE(row.qxCmd, 2152u);
      EXPECT_FALSE(qx::isEventOnlyCmd(row.qxCmd));
      // Login, logout and upgrade carry slot class 0; a row for another command must carry 2.
      const bool classZero = row.qxCmd == E_QX_CMD_LOGIN || row.qxCmd == E_QX_CMD_LOGOUT ||
                             row.qxCmd == E_QX_CMD_UPGRADE;
      EXPECT_EQ(row.slotClass, classZero ? 0 : 2);
      EXPECT_TRUE(row.steps == 1 || row.steps == 2);
      // A second message belongs to a second step, but for the alarm report of
      // generation 2, which sends two messages at once.
      if (row.msgId2 != 0 && row.qxCmd != E_QX_CMD_START_ALARM_REPORT) {
        // The check runs one way only: a two-step row may still have msgId2 0, as command 2069
        // does in generation 1.
        EXPECT_EQ(row.steps, 2);
      }
      EXPECT_STRNE(qx::qxBuilderName(row.builder), "");
      // The builder's name ends in the generation it writes for, which lets the test catch a row
      // that was put into the wrong table.
      const bool v20Builder = std::string(qx::qxBuilderName(row.builder)).ends_with("V20");
      // The login builder is exempt because the generation-2 table uses the V10 one too: the first
      // login message is framed as generation 1 on either kind of connection.
      if (row.builder != QxBuilder::LoginContinueV10) {
        EXPECT_EQ(v20Builder, gen == 2);
      }
    }
  }
}

TEST(CommandTable, LookupPicksTheGenerationsTable) {
  // This command has a row in generation 2 only, so generation 0 must miss it just as generation 1
  // does.
  EXPECT_EQ(qx::findSessionCmd(E_QX_CMD_GET_ABILITY_INFO, 0), nullptr);
  EXPECT_EQ(qx::findSessionCmd(E_QX_CMD_GET_ABILITY_INFO, 1), nullptr);
  ASSERT_NE(qx::findSessionCmd(E_QX_CMD_GET_ABILITY_INFO, 2), nullptr);
  const SESSION_CMD_ENTRY* v0 = qx::findSessionCmd(E_QX_CMD_GET_LOG, 0);
  ASSERT_NE(v0, nullptr);
  // Pointers are compared, not contents: generation 0 must return the very row of the generation-1
  // table.
  EXPECT_EQ(v0, qx::findSessionCmd(E_QX_CMD_GET_LOG, 1)) << "an unknown generation uses generation 1";
  EXPECT_EQ(v0->msgId, 121u);
  EXPECT_EQ(qx::findSessionCmd(E_QX_CMD_GET_LOG, 2)->msgId, 108u);
  EXPECT_EQ(qx::findSessionCmd(9999, 2), nullptr);
  // Event-only numbers are known to the classifier but have no row in either table, so they cannot
  // be looked up as a request.
  for (uint32_t ev : {2115u, 2119u, 2131u, 2136u, 2137u, 2144u, 2147u}) {
    EXPECT_TRUE(qx::isEventOnlyCmd(ev));
    EXPECT_EQ(qx::findSessionCmd(ev, 1), nullptr);
    EXPECT_EQ(qx::findSessionCmd(ev, 2), nullptr);
  }
  // These numbers lie between 2001 and 2152 and still have no row, so a range check cannot replace
  // the lookup.
  for (uint32_t unused : {2031u, 2032u, 2092u, 2093u, 2106u, 2107u, 2125u, 2139u, 2141u, 2148u, 2152u}) {
    EXPECT_EQ(qx::findSessionCmd(unused, 1), nullptr) << unused;
    EXPECT_EQ(qx::findSessionCmd(unused, 2), nullptr) << unused;
  }
}

// Both halves are needed: a number dropped from both tables would pass the first check and is
// caught by the second.
TEST(CommandTable, XmlOnlyNumbersAreRefusedOnGeneration1) {
  for (uint32_t cmd : {2116u, 2126u, 2127u, 2128u, 2129u, 2133u, 2134u, 2135u, 2143u, 2145u, 2146u, 2149u, 2150u,
                       2151u}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(qx::findSessionCmd(cmd, 1), nullptr);
    EXPECT_NE(qx::findSessionCmd(cmd, 2), nullptr);
  }
}

// Rows that differ from the plain pattern, written out from the protocol's tables.
TEST(CommandTable, RowsOfNote) {
  // One expected row. Zero message ids are compared literally: 2069 has two steps and both ids 0,
  // while 2142 in generation 2 has one step with ids 192 and 31, so the step count cannot be
  // derived from the ids.
  struct Case {
    uint32_t cmd;
    int gen;
    QxBuilder builder;
    int steps;
    uint32_t msgId, msgId2;
    QxExtChild ext;
  } cases[] = {
      {2087, 1, QxBuilder::LoginContinueV10, 2, 1, 1, QxExtChild::None},
      {2087, 2, QxBuilder::LoginContinueV10, 2, 1, 1, QxExtChild::None},
      {2088, 2, QxBuilder::LogoutContinueV20, 1, 2, 0, QxExtChild::None},
      {2091, 1, QxBuilder::UpgradeContinueV10, 2, 76, 76, QxExtChild::None},
      {2091, 2, QxBuilder::UpgradeContinueV20, 2, 67, 67, QxExtChild::None},
      {2113, 2, QxBuilder::GetSearchRecFilesContinueV20, 2, 14, 15, QxExtChild::None},
      {2116, 2, QxBuilder::GetAbilityContinueV20, 2, 151, 199, QxExtChild::None},
      {2142, 1, QxBuilder::SetConfigContinueV10, 1, 35, 0, QxExtChild::None},
      {2142, 2, QxBuilder::StartAlarmReportContinueV20, 1, 192, 31, QxExtChild::None},
      {2145, 2, QxBuilder::EmptyV20, 1, 0, 0, QxExtChild::None},
      {2146, 2, QxBuilder::EmptyV20, 1, 0, 0, QxExtChild::None},
      {2033, 1, QxBuilder::GetConfigContinueV10, 1, 0, 0, QxExtChild::None},
      {2033, 2, QxBuilder::GetConfigContinueV20, 1, 0, 0, QxExtChild::None},
      {2069, 1, QxBuilder::SetConfigMultiContinueV10, 2, 0, 0, QxExtChild::None},
      {2105, 1, QxBuilder::SetConfigContinueV10, 1, 24, 0, QxExtChild::None},
      {2105, 2, QxBuilder::SetConfigContinueV20, 1, 0, 0, QxExtChild::None},
      {2120, 1, QxBuilder::GetConfigContinueV10, 1, 127, 0, QxExtChild::None},
      {2122, 1, QxBuilder::GetConfigContinueV10, 1, 127, 0, QxExtChild::None},
      {2120, 2, QxBuilder::GetConfigContinueV20, 1, 37, 0, QxExtChild::None},
      {2041, 2, QxBuilder::GetConfigContinueV20, 1, 37, 0, QxExtChild::None},
      {2121, 1, QxBuilder::SetConfigMultiContinueV10, 2, 127, 128, QxExtChild::None},
      {2008, 1, QxBuilder::SetConfigMultiContinueV10, 2, 54, 55, QxExtChild::None},
      {2004, 1, QxBuilder::SetConfigMultiContinueV10, 2, 26, 25, QxExtChild::None},
      {2007, 2, QxBuilder::GetConfigContinueV20, 1, 46, 0, QxExtChild::ChannelId},
      {2015, 2, QxBuilder::GetConfigContinueV20, 1, 106, 0, QxExtChild::None},
      {2075, 2, QxBuilder::GetConfigContinueV20, 1, 60, 0, QxExtChild::InputId},
      {2077, 2, QxBuilder::GetConfigContinueV20, 1, 62, 0, QxExtChild::OutputId},
      {2076, 2, QxBuilder::SetConfigContinueV20, 1, 61, 0, QxExtChild::InputId},
      {2078, 2, QxBuilder::SetConfigContinueV20, 1, 63, 0, QxExtChild::OutputId},
      {2002, 2, QxBuilder::SetConfigContinueV20, 1, 45, 0, QxExtChild::ChannelId},
      {2016, 2, QxBuilder::SetConfigContinueV20, 1, 107, 0, QxExtChild::None},
      {2114, 1, QxBuilder::GetConfigContinueV10, 1, 106, 0, QxExtChild::None},
      {2114, 2, QxBuilder::GetConfigContinueV20, 1, 93, 0, QxExtChild::None},
      {2135, 2, QxBuilder::GetConfigContinueV20, 1, 198, 0, QxExtChild::None},
      {2143, 2, QxBuilder::SetConfigContinueV20, 1, 193, 0, QxExtChild::None},
      {2151, 2, QxBuilder::GetConfigContinueV20, 1, 208, 0, QxExtChild::ChannelId},
      {2090, 1, QxBuilder::SetConfigContinueV10, 1, 4, 0, QxExtChild::None},
      {2130, 2, QxBuilder::GetConfigContinueV20, 1, 132, 0, QxExtChild::ChannelId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cmd << " gen " << c.gen);
    const SESSION_CMD_ENTRY* row = qx::findSessionCmd(c.cmd, c.gen);
    // ASSERT ends the test at an absent row, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->builder, c.builder) << qx::qxBuilderName(row->builder);
    EXPECT_EQ(row->steps, c.steps);
    EXPECT_EQ(row->msgId, c.msgId);
    EXPECT_EQ(row->msgId2, c.msgId2);
    EXPECT_EQ(row->extChild, c.ext);
  }
}

TEST(CommandTable, NamesAndLongRunningSet) {
  EXPECT_STREQ(qx::qxCmdName(2087), "E_QX_CMD_LOGIN");
  EXPECT_STREQ(qx::qxCmdName(2147), "E_QX_CMD_DOWNLOAD_PROGRESS");
  // Command 2033 has a table row but no name, and the result is then an empty string, not null.
  EXPECT_STREQ(qx::qxCmdName(2033), "");
  EXPECT_STREQ(qx::qxBuilderName(QxBuilder::SetConfigMultiContinueV10), "_QX_SetConfigMultiContinueV10");
  std::set<uint32_t> longRunning;
  // The scan starts below the first command number and ends above the last, so a stray number at
  // either edge shows up in the set comparison.
  for (uint32_t c = 2000; c < 2160; ++c) {
    if (qx::isLongRunningCmd(c)) longRunning.insert(c);
  }
  EXPECT_EQ(longRunning, (std::set<uint32_t>{2016, 2022, 2044, 2046, 2059, 2073, 2102, 2104, 2134, 2135}));
  // Pinned as plain integers, so an enumerator inserted ahead of these that shifts their values is
  // noticed.
  EXPECT_EQ(int(E_QX_SESSION_FAILED), 19);
  EXPECT_EQ(int(E_QX_SESSION_SEEK_UNSUPPORTED), 1008);
}

}  // namespace
