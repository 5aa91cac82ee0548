/*
 * Drives the session table, library start-up and shutdown, and the QXP2P calls that forward to the
 * PPLA ones, mostly through their return codes. The cases share one process-wide state(), so those
 * that need an initialised library call initLibrary, which tolerates an earlier initialisation,
 * while the server-port case shuts the library down first. Slots are taken and reset with
 * state().mutex held.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QXP2P.h"
#include "PPLA.h"
#include "QXP2P_A.h"
#include "PPLA_Log.h"
#include "PPLA_Session.h"
#include "PPLA_Testing.h"
#include "TestSupport.h"

using namespace ppla;

TEST(PplaSession, SlotChoiceStartsAfterTheLastAndRunsOut) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // The search begins at lastSlot + 1, so handle 1 is expected just when lastSlot is 0.
    if (state().lastSlot == 0) {
      const int first = takeSlot();
      EXPECT_EQ(first, 1);  // the first session of a process gets handle 1
      resetSlotLocked(state().sessions[first]);
    }
  }
  std::vector<int> taken;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    const int before = state().lastSlot;
    // Takes slots until none is left. The first must follow lastSlot, wrapping at the table's end:
    // after 5 comes 6, and after the last index comes 0.
    for (;;) {
      const int h = takeSlot();
      if (h < 0) {
        EXPECT_EQ(h, PPLA_ERR_MAX_SESSION);
        break;
      }
      if (taken.empty()) {
        EXPECT_EQ(h, (before + 1) % PPLA_MAX_SESSIONS);
      }
      taken.push_back(h);
    }
    // Gives the slots back, or later tests would find the table full.
    for (int h : taken) resetSlotLocked(state().sessions[h]);
  }
  EXPECT_EQ(taken.size(), size_t(PPLA_MAX_SESSIONS));
  EXPECT_EQ(state().sessions[taken[0]].Skt.load(), -1);
  EXPECT_EQ(state().sessions[taken[0]].P2PReqResult.load(), 1);
}

TEST(PplaSession, InvalidHandlesAreRefusedEverywhere) {
  ppla_test::initLibrary();
  uint8_t buf[4] = {};
  int32_t n = 4;
  st_PPLA_SessionInfo info{};
  for (int32_t h : {-1, 256, 200}) {
    EXPECT_EQ(PPLA_Write(h, 0, buf, 4), PPLA_ERR_INVALID_SESSION_HANDLE);
    // A refused read sets n to 0, so it is refilled for each handle; otherwise the check below
    // would pass on an old zero.
    n = 4;
    EXPECT_EQ(PPLA_Read(h, 0, buf, &n, 10), PPLA_ERR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(PPLA_Buffer_Check(h, 0, nullptr, nullptr), PPLA_ERR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(PPLA_Check(h, &info), PPLA_ERR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(PPLA_Close(h), PPLA_ERR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(PPLA_ForceClose(h), PPLA_ERR_INVALID_SESSION_HANDLE);
  }
  // No session is opened here, yet handle 1 yields the parameter error: arguments are checked
  // before the handle.
  EXPECT_EQ(PPLA_Write(1, 8, buf, 4), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(PPLA_Write(1, 0, nullptr, 4), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(PPLA_Check(1, nullptr), PPLA_ERR_INVALID_PARAMETER);
}

TEST(PplaSession, InitialiseTwiceKeepsStateAndSilencesTheLog) {
  ppla_test::initLibrary();
  // Starting from a nonzero mask, the 0 read below proves that even the refused second
  // initialisation clears it.
  PPLA_Log_SetMask(0xFF);
  EXPECT_EQ(PPLA_Initialize(""), PPLA_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(PPLA_Log_GetMask(), 0u);
  EXPECT_EQ(PPLA_Get_Version(), 0x01050200u);
}

TEST(PplaSession, InitialiseTakesServerPortsFromTheSetting) {
  // Passes if the shutdown succeeded or there was nothing to shut down; either way the next
  // PPLA_Initialize starts afresh and reads the new string.
  ASSERT_EQ(PPLA_DeInitialize() == 0 || !state().initialised, true);
  char enc[200];
  // Three servers come out of this list, as the empty entry after the last comma isn't counted.
  // The third names no port and gets 32100.
  ASSERT_TRUE(encodeServerString("127.0.0.1:40001,127.0.0.1:40002,127.0.0.1,", enc, sizeof enc));
  ASSERT_EQ(PPLA_Initialize(enc), 0);
  EXPECT_EQ(state().serverCount, 3);
  EXPECT_EQ(ntohs(state().serverAddrs[0].sin_port), 40001);
  EXPECT_EQ(ntohs(state().serverAddrs[2].sin_port), 32100);
  EXPECT_EQ(state().serverAddrs[0].sin_addr.s_addr, 0u);  // resolved later
  EXPECT_EQ(PPLA_DeInitialize(), 0);
  EXPECT_EQ(PPLA_DeInitialize(), PPLA_ERR_NOT_INITIALIZED);
}

TEST(PplaSession, QxCallsForwardWithTheLibraryCodes) {
  ppla_test::initLibrary();
  EXPECT_EQ(QXP2P_Get_Version(), 0x01050200u);
  EXPECT_EQ(QXP2P_DID_Check("abcd-004217-wxyz"), -1);  // as given: lower case fails
  EXPECT_EQ(QXP2P_DID_Check("ABCD-004217-WXYZ"), 0);
  EXPECT_EQ(QXP2P_Close(256), PPLA_ERR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(QXP2P_ForceClose(-1), PPLA_ERR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(QXP2P_NetworkDetect(nullptr, 0), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(QXP2P_Listen("ABCD-000001-WXYZ", 59, 0, 0), PPLA_ERR_INVALID_PARAMETER);
  uint8_t buf[8];
  uint32_t n = 8;
  // QXP2P_Read takes an unsigned count where PPLA_Read takes a signed one; a refused read zeroes
  // it here too.
  EXPECT_EQ(QXP2P_Read(300, 0, buf, &n, 10), PPLA_ERR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(QXP2P_Write(1, 9, buf, 8), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(QXP2P_Buffer_Check(1, 8, nullptr, nullptr), PPLA_ERR_INVALID_PARAMETER);
  EXPECT_EQ(QXP2P_Initialize(""), QXP2P_ERR_ALREADY_INITIALIZED);
}
