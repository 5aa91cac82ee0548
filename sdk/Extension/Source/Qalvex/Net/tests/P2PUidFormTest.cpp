// The UID forms the two P2P libraries take, as the SDK checks them before a
// device is stored.
#include <gtest/gtest.h>

#include "SurveillanceSDK.h"

namespace {

TEST(P2PUidForm, EachLibraryTakesItsOwnForm) {
  const std::pair<const char*, bool> cases[] = {
      // Library A, below 20 characters: letters, serial number, letters.
      {"ABC-123456-XYZ", true},
      {"abc123456xyz", true},  // case and dashes are free
      {"A-0-B", true},
      {"ABCDEFG-2147483647-ABCDEFG", false},  // 26 characters: library B's, and not its form
      {"ABCDEFG-214748364-ABCDEFG", false},   // 25: not library B's form either
      {"ABCDEFG-2147483-ABCDE", false},       // 21
      {"ABCDEFG-21474836-ABC", false},        // 20
      {"ABCDEFG-2147483-ABCD", false},        // exactly 20, but with dashes
      {"ABCDEFG-214748-ABCD", true},          // 19: the longest parts library A takes
      {"ABCDEFGH-1234-ABC", false},           // prefix of 8 letters
      {"ABC-1234-ABCDEFGH", false},           // check code of 8 letters
      {"AB-2147483648-CD", false},            // serial number above 2^31 - 1
      {"AB-2147483647-CD", true},
      {"UID-1", false},                       // no check code
      {"123456-ABC", false},                  // begins with a digit
      {"ABC-12-XY-3", false},                 // a third part
      {"ABC-123456-XYZ ", true},              // library A stops reading at the space
      {"ABC 123456-XYZ", false},              // ... so this one is only "ABC"
      {"", false},
      // Library B, 20 characters and more: exactly 20 letters and digits.
      {"ABCDEFGHIJ0123456789", true},
      {"abcdefghij0123456789", true},
      {"ABCDEFGHIJ012345678-", false},
      {"ABCDEFGHIJ01234567890", false},  // 21
  };
  for (const auto& [uid, valid] : cases) EXPECT_EQ(sdkDeviceUidFormIsValid(uid), valid ? 1 : 0) << '"' << uid << '"';
  EXPECT_EQ(sdkDeviceUidFormIsValid(nullptr), 0);
}

}  // namespace
