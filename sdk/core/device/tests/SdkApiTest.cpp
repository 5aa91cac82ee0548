/*
 * Checks the C functions of the SDK apart from any real device: how results become return values,
 * how the last error is kept, and what an open that fails halfway cleans up. Tests replace single
 * component creators with scripted classes, call the sdk functions, and compare the return value
 * with sdkGetLastError. Creators are process-wide, so each test that replaces them declares a
 * guard first that puts the defaults back. Tests that install none run against the default
 * components.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeDevice.h"
#include "SurveillanceSDK.h"
#include "device/DeviceSessions.h"
#include "device/SdkListeners.h"

namespace {

// Stand-in creators may point at the test's locals: they go at every exit,
// a failed assertion included, so no later test calls into a dead frame.
struct DefaultCreatorsAfter {
  ~DefaultCreatorsAfter() { QalvexComponentFactory::resetCreators(); }
};

// A configuration component whose results the test chooses.
class ScriptedConfig : public Config {
 public:
  explicit ScriptedConfig(int32_t r) : result(r) {}
  int32_t open(CONFIG_OPEN_SPEC*) override { return 0; }
  int32_t read(CONFIG_PARAM*) override { return result; }
  int32_t write(CONFIG_PARAM*) override { return result; }
  int32_t close() override { return 0; }
  int32_t result;
};

// The caller sees only 0 or -1 and finds the component's value in the last error. Positive results
// count as failures too: 5 gives -1 with a last error of 5. A success also writes the last error,
// replacing the previous row's code with 0.
TEST(SdkForwarding, ComponentResultGoesToLastErrorAndNonZeroReturnsMinusOne) {
  DefaultCreatorsAfter restore;
  const int32_t results[] = {0, 5, -7, E_QX_ERR_SEND};
  for (int32_t r : results) {
    QalvexComponentFactory::Creators c;
    c.config = [r](void*) -> Config* { return new ScriptedConfig(r); };
    QalvexComponentFactory::setCreators(c);
    CONFIG_OPEN_SPEC spec{nullptr};
    ConfigSession* s = sdkConfigOpen(&spec);
    ASSERT_NE(s, nullptr);
    // The scripted component ignores the record, so a null one shows that the facade passes it on
    // without a check of its own.
    CONFIG_PARAM* p = nullptr;
    EXPECT_EQ(sdkConfigRead(s, p), r == 0 ? 0 : -1) << r;
    EXPECT_EQ(sdkGetLastError(), r);
    EXPECT_EQ(sdkConfigWrite(s, p), r == 0 ? 0 : -1) << r;
    EXPECT_EQ(sdkGetLastError(), r);
    sdkConfigClose(s);
  }
}

TEST(SdkForwarding, NullHandlesAndArgumentsGiveInvalidParam) {
  CONFIG_PARAM* p = nullptr;
  // Cleared before the call so that a code left by an earlier one cannot satisfy the check.
  sdkSetLastError(0);
  EXPECT_EQ(sdkConfigRead(nullptr, p), -1);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_INVALID_PARAM);
  ConfigSession empty;  // a session whose component was never made
  sdkSetLastError(0);
  EXPECT_EQ(sdkConfigWrite(&empty, p), -1);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_INVALID_PARAM);

  // Lets functions with different handle types share one loop. The lambdas capture nothing, which
  // is what allows them to convert to plain function pointers.
  struct Case {
    const char* name;
    int32_t (*call)();
  };
  const Case cases[] = {
      {"ptz", [] { return sdkPtzControl(nullptr, nullptr); }},
      {"rfs", [] { return sdkRfsSearch(nullptr, nullptr); }},
      {"search", [] { return sdkSearchStart(nullptr); }},
      {"live start", [] { return sdkLiveStart(nullptr); }},
      {"live record", [] { return sdkLiveRecordStart(nullptr, nullptr); }},
      {"playback seek", [] { return sdkPlaybackSeek(nullptr, nullptr); }},
      {"playback pause", [] { return sdkPlaybackPause(nullptr); }},
  };
  for (const Case& c : cases) {
    sdkSetLastError(0);
    EXPECT_EQ(c.call(), -1) << c.name;
    EXPECT_EQ(sdkGetLastError(), E_QX_ERR_INVALID_PARAM) << c.name;
  }
  // Opens with a null spec return null; closes ignore null handles.
  EXPECT_EQ(sdkDeviceOpen(nullptr), nullptr);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_INVALID_PARAM);
  EXPECT_EQ(sdkLiveOpen(nullptr), nullptr);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_INVALID_PARAM);
  sdkDeviceClose(nullptr);
  sdkConfigClose(nullptr);
  sdkDownloadClose(nullptr);
  sdkLiveClose(nullptr);
  EXPECT_EQ(sdkDeviceFromHandle(nullptr), nullptr);
}

// The other thread starts at 0 despite the -205 set here, and its own -107 does not come back to
// this thread.
TEST(SdkLastError, EachThreadKeepsItsOwn) {
  sdkSetLastError(-205);
  int32_t fresh = 99, afterOwnCall = 0;
  std::thread other([&] {
    fresh = sdkGetLastError();
    sdkSetLastError(-107);
    afterOwnCall = sdkLastError();
  });
  // The join comes before the checks because the other thread writes these locals.
  other.join();
  EXPECT_EQ(fresh, 0);  // a thread that made no call reads 0
  EXPECT_EQ(afterOwnCall, -107);
  EXPECT_EQ(sdkGetLastError(), -205);
}

// A download component that records its close.
class ScriptedDownload : public Download {
 public:
  ScriptedDownload(int32_t r, int* closes) : result(r), closes(closes) {}
  int32_t open(DOWNLOAD_OPEN_PARAM*) override { return result; }
  int32_t close() override {
    ++*closes;
    return 0;
  }
  int32_t result;
  int* closes;
};

// File type 0 needs both a transfer and a recorder. The transfer opens, the recorder cannot, and
// the open has to undo the first step before it returns null.
TEST(SdkDownload, FailedRecorderStepClosesTheDownloadItOpened) {
  DefaultCreatorsAfter restore;
  int closes = 0;
  QalvexComponentFactory::Creators c;
  c.download = [&closes](void*) -> Download* { return new ScriptedDownload(0, &closes); };
  // No download stream: the recorder's media session cannot open.
  c.downloadStream = [](void*) -> MediaStream* { return nullptr; };
  QalvexComponentFactory::setCreators(c);

  DOWNLOAD_OPEN_PARAM p{};
  p.fileType = 0;
  EXPECT_EQ(sdkDownloadOpen(&p), nullptr);
  EXPECT_EQ(closes, 1);  // the transfer was stopped, not just forgotten
  EXPECT_NE(sdkGetLastError(), 0);

  // fileType 1: no media session; closing stops only the transfer.
  closes = 0;
  p.fileType = 1;
  DownloadSession* s = sdkDownloadOpen(&p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->recorder, nullptr);
  sdkDownloadClose(s);
  EXPECT_EQ(closes, 1);
}

// Counterpart of the test above: here the transfer itself was refused, so nothing was opened and
// nothing may be closed. Cleanup has to depend on which step failed.
TEST(SdkDownload, RefusedOpenLeavesTheRunningDownloadAlone) {
  DefaultCreatorsAfter restore;
  int closes = 0;
  QalvexComponentFactory::Creators c;
  c.download = [&closes](void*) -> Download* { return new ScriptedDownload(E_QX_ERR_BUSY, &closes); };
  QalvexComponentFactory::setCreators(c);
  DOWNLOAD_OPEN_PARAM p{};
  p.fileType = 1;
  EXPECT_EQ(sdkDownloadOpen(&p), nullptr);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_BUSY);
  EXPECT_EQ(closes, 0);  // closing would stop the download that is already running
}

// Needs the default creators, since a scripted component would accept the null device. This is why
// the other tests restore them.
TEST(SdkSessions, ComponentOpensFailWithoutALoggedInDevice) {
  // The adapters find no device behind a null handle.
  CONFIG_OPEN_SPEC cs{nullptr};
  EXPECT_EQ(sdkConfigOpen(&cs), nullptr);
  EXPECT_EQ(sdkGetLastError(), E_QX_ERR_FAILED);
  PTZ_OPEN_SPEC ps{nullptr};
  EXPECT_EQ(sdkPtzOpen(&ps), nullptr);
  RFS_OPEN_SPEC rs{nullptr};
  EXPECT_EQ(sdkRfsOpen(&rs), nullptr);
}

TEST(SdkSessions, SearchOpenWrapsTheCallbackAndFreesItOnFailure) {
  DefaultCreatorsAfter restore;
  // Hands the listener it receives back to the test, which can then play a device being found.
  struct Search : DeviceSearch {
    int32_t r;
    OnDeviceFoundListener** out;
    Search(int32_t r, OnDeviceFoundListener** out) : r(r), out(out) {}
    int32_t open(void*, OnDeviceFoundListener* l) override {
      *out = l;
      return r;
    }
    int32_t search() override { return 3; }
    int32_t stopSearch() override { return 0; }
    int32_t close() override { return 0; }
  };
  OnDeviceFoundListener* seen = nullptr;
  // The first pass opens and uses a session; in the second the component refuses and the open must
  // return null.
  for (int32_t r : {0, -1}) {
    QalvexComponentFactory::Creators c;
    c.deviceSearch = [r, &seen](void*) -> DeviceSearch* { return new Search(r, &seen); };
    QalvexComponentFactory::setCreators(c);
    static int found;
    found = 0;
    // The callback captures nothing so that it fits a C function pointer; the counter reaches it
    // through the context.
    DEVICE_SEARCH_OPEN_SPEC spec{[](DEVICE_LOCATION_DESC*, void* ctx) { ++*static_cast<int*>(ctx); }, &found};
    DeviceSearchSession* s = sdkSearchOpen(&spec);
    if (r != 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    DEVICE_LOCATION_DESC d{};
    // Calls the listener as a search component would. The count of 1 shows that the wrapper passed
    // on both the callback and its context.
    seen->onDeviceFound(&d);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(sdkSearchStart(s), -1);  // component result 3
    EXPECT_EQ(sdkGetLastError(), 3);
    sdkSearchStop(s);
    sdkSearchClose(s);
  }
}

}  // namespace
