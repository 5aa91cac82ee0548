/*
 * Checks how the SDK initialises its three peer-to-peer libraries and remembers which are ready.
 * Each ensure function returns the library's own result and sets a mark if that result counts as
 * success; a marked library is not initialised again. Library B also takes settings, from the
 * environment or a setter, which are passed on when they change. The fakes count the calls and
 * keep the last values, and this is what the tests compare.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "SurveillanceSDK.h"
#include "device/P2PInit.h"
#include "p2p/PPLB.h"
#include "p2p/QXP2P.h"
#include "p2p/testing/FakeP2P.h"

namespace {

// The fakes and the marks are separate process-wide states and have to be reset together. A mark
// left over would make an ensure call skip the initialisation a test is counting.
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

// One initialisation result and whether each library should count as ready after it.
struct MarkCase {
  int32_t result;
  bool markA, markB, markRls;
};

// The three libraries mark themselves on different results.
TEST_F(P2PMarks, EachLibraryHasItsOwnSuccessRule) {
  // The rows tell two rules apart: library A and the reliable streams accept zero and above,
  // library B zero only. A result of 5 therefore marks the first two and leaves B unmarked.
  const MarkCase cases[] = {
      {0, true, true, true},
      {5, true, false, true},
      {-2, false, false, false},  // library A's "already": a failure to the mark, as any negative
      {-3, false, false, false},
      {-10001, false, false, false},
  };
  for (const MarkCase& c : cases) {
    // Without this the marks from the row with 0 would stay, and the later queued results would
    // never be asked for.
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

// Success is remembered but failure is not: after -9 library A is tried again, which gives two
// calls, while B stays at one.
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

// Library B's settings reach it before its initialisation and again after
// each change, even once it is marked; with nothing set they are left alone.
TEST_F(P2PMarks, LibraryBSettingsGoToTheLibraryOnlyWhenGivenAndChanged) {
  // A value inherited from the shell that runs the tests would count as given, so all four are
  // removed first.
  for (const char* v : {"TESSARIN_PPLB_MASTERS", "TESSARIN_PPLB_REPORT", "TESSARIN_PPLB_TCP_PORTS",
                        "TESSARIN_PPLB_INTERNET_TEST"})
    unsetenv(v);
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Set_Servers"), 0) << "nothing given: the library's own settings stay";

  // A null and an empty string both arrive as empty. Library B is already marked here, so the
  // settings must reach it without a second initialisation.
  sdkSetPPLBSettings("127.0.0.1:10240,127.0.0.2", nullptr, "8080 8000", "");
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Set_Servers"), 1) << "once per change";
  EXPECT_EQ(p2pfake::callCount("PPLB_Set_TCP_Fallback"), 1);
  EXPECT_EQ(p2pfake::lastPplbSetting("masters"), "127.0.0.1:10240,127.0.0.2");
  EXPECT_EQ(p2pfake::lastPplbSetting("report"), "");
  EXPECT_EQ(p2pfake::lastPplbSetting("tcpPorts"), "8080 8000");
  EXPECT_EQ(p2pfake::callCount("PPLB_Initialize2"), 1);

  // A second change raises the count from 1 to 2, and the values that were empty before are now
  // filled.
  sdkSetPPLBSettings("", "127.0.0.1:21047", "", "127.0.0.1:80");
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Set_Servers"), 2);
  EXPECT_EQ(p2pfake::lastPplbSetting("report"), "127.0.0.1:21047");
  EXPECT_EQ(p2pfake::lastPplbSetting("internetTest"), "127.0.0.1:80");
}

TEST_F(P2PMarks, LibraryBSettingsComeFromTheEnvironmentUntilSet) {
  setenv("TESSARIN_PPLB_MASTERS", "127.0.0.3", 1);
  setenv("TESSARIN_PPLB_TCP_PORTS", "8443", 1);
  unsetenv("TESSARIN_PPLB_REPORT");
  unsetenv("TESSARIN_PPLB_INTERNET_TEST");
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::lastPplbSetting("masters"), "127.0.0.3");
  EXPECT_EQ(p2pfake::lastPplbSetting("tcpPorts"), "8443");
  EXPECT_EQ(p2pfake::lastPplbSetting("report"), "");
  // The setter replaces the environment values even though three of its four arguments are empty.
  sdkSetPPLBSettings("127.0.0.4", "", "", "");
  EXPECT_EQ(qx::p2pEnsureLibraryB(), 0);
  EXPECT_EQ(p2pfake::lastPplbSetting("masters"), "127.0.0.4") << "the setter wins over the environment";
  // The environment belongs to the whole process and the fixture does not restore it, so later
  // tests would see these values.
  unsetenv("TESSARIN_PPLB_MASTERS");
  unsetenv("TESSARIN_PPLB_TCP_PORTS");
}

// The second call succeeds without initialising anything again, so each library is counted once.
TEST_F(P2PMarks, SdkInitRunsOnceAndInitialisesAllThree) {
  EXPECT_EQ(sdkInit(), 0);
  EXPECT_EQ(sdkInit(), 0);
  EXPECT_EQ(p2pfake::callCount("PPLB_Initialize2"), 1);
  EXPECT_EQ(p2pfake::callCount("RLS_Initialize"), 1);
  EXPECT_EQ(p2pfake::callCount("QXP2P_Initialize"), 1);
  EXPECT_TRUE(qx::p2pLibraryAReady() && qx::p2pLibraryBReady() && qx::p2pReliableStreamsReady());
  struct sigaction now {};
  // A null new action only reads the current one. SIGPIPE has to be ignored because by default
  // writing to a connection the peer has closed ends the process.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

}  // namespace
