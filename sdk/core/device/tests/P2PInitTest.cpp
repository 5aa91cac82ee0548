#include <gtest/gtest.h>

#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"
#include "p2p/testing/FakeP2P.h"

namespace {

class P2PMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    p2pfake::reset();
    qx::p2pResetMarks();
  }
  void TearDown() override {
    p2pfake::reset();
    qx::p2pResetMarks();
  }
};

struct MarkCase {
  int32_t result;
  bool markA, markB, markRls;
};

// The three libraries mark themselves on different results.
TEST_F(P2PMarks, EachLibraryHasItsOwnSuccessRule) {
  const MarkCase cases[] = {
      {0, true, true, true},
      {5, true, false, true},
      {-2, false, false, false},  // library A's "already": a failure to the mark, as any negative
      {-3, false, false, false},
      {-10001, false, false, false},
  };
  for (const MarkCase& c : cases) {
    qx::p2pResetMarks();
    p2pfake::reset();
    p2pfake::queueInitA(c.result);
    p2pfake::queueInitB(c.result);
    p2pfake::queueInitRls(c.result);
    EXPECT_EQ(qx::p2pEnsureLibraryA(), c.result);
    EXPECT_EQ(qx::p2pEnsureLibraryB(), c.result);
    EXPECT_EQ(qx::p2pEnsureReliableStreams(), c.result);
    EXPECT_EQ(qx::p2pLibraryAReady(), c.markA) << c.result;
    EXPECT_EQ(qx::p2pLibraryBReady(), c.markB) << c.result;
    EXPECT_EQ(qx::p2pReliableStreamsReady(), c.markRls) << c.result;
  }
}

TEST_F(P2PMarks, MarkedLibrariesAreNotInitialisedAgain) {
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Initialize2"), 1);
  p2pfake::queueInitA(-9);
  EXPECT_EQ(qx::p2pEnsureLibraryA(), -9);
  EXPECT_EQ(qx::p2pEnsureLibraryA(), 0);  // tried again, succeeds
  EXPECT_EQ(p2pfake::callCount("QXP2P_Initialize"), 2);
}

TEST_F(P2PMarks, ServerListIsASetting) {
  sdkSetP2PServerList("rendezvous.example");
  EXPECT_EQ(qx::p2pEnsureLibraryA(), 0);
  EXPECT_EQ(p2pfake::lastServerList(), "rendezvous.example");
}

TEST_F(P2PMarks, SdkInitRunsOnceAndInitialisesAllThree) {
  EXPECT_EQ(sdkInit(), 0);
  EXPECT_EQ(sdkInit(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Initialize2"), 1);
  EXPECT_EQ(p2pfake::callCount("RLS_Initialize"), 1);
  EXPECT_EQ(p2pfake::callCount("QXP2P_Initialize"), 1);
  EXPECT_TRUE(qx::p2pLibraryAReady() && qx::p2pLibraryBReady() && qx::p2pReliableStreamsReady());
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
