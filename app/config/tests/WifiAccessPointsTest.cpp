// The Wi-Fi page's list and rules: empty names skipped, strongest first with
// equal strengths in the device's order, the signal image boundaries and
// the key length in GB18030 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "WifiAccessPoints.h"

namespace {

// Fills entry i but leaves size alone, so each test sets the count itself. strncpy pads a short
// name with zeros to the end of the field; i must lie within the array.
void put(tagQX_SCAN_AP& list, int i, const char* name, int32_t signal) {
  std::strncpy(list.udidList.udids[i].udid, name, sizeof list.udidList.udids[i].udid);
  list.udidList.udids[i].iSignal = signal;
}

TEST(WifiAccessPoints, SkipsEmptyNamesAndSortsStably) {
  auto device = std::make_unique<tagQX_SCAN_AP>();
  put(*device, 0, "weak", -80);
  put(*device, 1, "", -10);
  put(*device, 2, "first-equal", -45);
  put(*device, 3, "strong", -20);
  put(*device, 4, "second-equal", -45);
  // Signal 0 would sort ahead of -20, so reading past size shows up as a wrong first entry.
  put(*device, 5, "beyond-size", 0);
  device->udidList.size = 5;
  const auto out = std::make_unique<tagQX_SCAN_AP>(wifiaccesspoints::refreshedList(*device));
  // Five entries count and one has an empty name, which leaves four.
  ASSERT_EQ(out->udidList.size, 4);
  const char* expected[] = {"strong", "first-equal", "second-equal", "weak"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(out->udidList.udids[i].udid, expected[i]) << i;
}

// A count of 100000 is cut to QX_UDID_LIST_MAX and -3 becomes 0. A name filling all 128 bytes
// comes back as 127 characters, leaving room for the terminator.
TEST(WifiAccessPoints, DeviceCountsAndNamesAreHeldToTheRecord) {
  auto device = std::make_unique<tagQX_SCAN_AP>();
  for (int i = 0; i < QX_UDID_LIST_MAX; ++i) std::memset(device->udidList.udids[i].udid, 'n', 128);  // no NUL
  device->udidList.size = 100000;
  const auto out = std::make_unique<tagQX_SCAN_AP>(wifiaccesspoints::refreshedList(*device));
  EXPECT_EQ(out->udidList.size, QX_UDID_LIST_MAX);
  EXPECT_EQ(strnlen(out->udidList.udids[0].udid, 128), 127u);
  device->udidList.size = -3;
  EXPECT_EQ(wifiaccesspoints::refreshedList(*device).udidList.size, 0);
}

// Both sides of each boundary are tried: -39 and -40, -49 and -50, -69 and -70. A positive signal
// such as 5 falls to the lowest image instead of the highest.
TEST(WifiAccessPoints, SignalImagesAtTheBoundaries) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "wifi_signal_four.png"},   {-39, "wifi_signal_four.png"}, {-40, "wifi_signal_three.png"},
      {-49, "wifi_signal_three.png"}, {-50, "wifi_signal_two.png"},  {-69, "wifi_signal_two.png"},
      {-70, "wifi_signal_one.png"},   {5, "wifi_signal_one.png"},
  };
  for (const auto& [signal, image] : cases) EXPECT_EQ(wifiaccesspoints::signalImageName(signal), image) << signal;
}

// Accepted keys run from 8 to 63 bytes, both ends included.
TEST(WifiAccessPoints, KeyLengthInGb18030Bytes) {
  EXPECT_FALSE(wifiaccesspoints::keyLengthAccepted(""));
  EXPECT_FALSE(wifiaccesspoints::keyLengthAccepted(QString(7, 'k')));
  EXPECT_TRUE(wifiaccesspoints::keyLengthAccepted(QString(8, 'k')));
  EXPECT_TRUE(wifiaccesspoints::keyLengthAccepted(QString(63, 'k')));
  EXPECT_FALSE(wifiaccesspoints::keyLengthAccepted(QString(64, 'k')));
  // Four Chinese characters: 12 bytes in UTF-8, 8 in GB18030.
  EXPECT_TRUE(wifiaccesspoints::keyLengthAccepted(QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xaf\x86\xe7\xa0\x81")));
  // Three characters take 9 bytes in UTF-8 but 6 in GB18030, so this key would pass if the length
  // were counted in UTF-8.
  EXPECT_FALSE(wifiaccesspoints::keyLengthAccepted(QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87\xe5\xaf\x86")));
}

}  // namespace
