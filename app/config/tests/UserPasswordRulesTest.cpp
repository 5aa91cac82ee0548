// The User Manage page's checks, in their order, with their texts, and the
// password field filter.
#include <gtest/gtest.h>

#include <cstring>

#include "UserPasswordRules.h"

namespace {

using namespace UserPasswordRules;

// Each row goes through checkChange, where an empty message means the change is accepted. The rows
// show the order: old password, then the match of the two new entries, then length, then
// difference from the old one. The second row breaks the first three rules at once and still gets
// the old-password text.
TEST(UserPasswordRules, ChecksInTheirOrder) {
  const QByteArray stored = "admin123";
  const QString longOld = QString(31, 'p');
  struct Case {
    QByteArray stored;
    QString old, fresh, confirm;
    const char* message;
  } cases[] = {
      {stored, "wrong", "abcdef", "abcdef", "Incorrect password, please try again."},
      {stored, "wrong", "abc", "xyz", "Incorrect password, please try again."},  // the first check wins
      {stored, "admin123", "abcdef", "abcdeg", "Two passwords do not match."},
      {stored, "admin123", "abcd", "abcd", "Please enter at least 6 characters."},
      {stored, "admin123", "abcde", "abcde", "Please enter at least 6 characters."},
      {stored, "admin123", "admin123", "admin123", "Please use a different password."},
      {stored, "admin123", "abcdef", "abcdef", ""},
      // Six two-byte characters are six characters.
      {stored, "admin123", QString::fromUtf8("密码密码密码"), QString::fromUtf8("密码密码密码"), ""},
      // Only the first 31 bytes of the old password are compared.
      {longOld.toLatin1(), longOld + "x", "abcdef", "abcdef", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const Case& c : cases)
    EXPECT_EQ(checkChange(c.stored, c.old, c.fresh, c.confirm), QString(c.message)) << c.old.toStdString();
}

// A leading space empties the whole field, while a space further in is kept.
TEST(UserPasswordRules, FieldFilter) {
  EXPECT_EQ(filterPasswordField(" secret"), "");
  EXPECT_EQ(filterPasswordField("sec ret"), "sec ret");
  EXPECT_EQ(filterPasswordField(QString(32, 'a')), QString(31, 'a'));
  EXPECT_EQ(filterPasswordField(QString(31, 'a')), QString(31, 'a'));
  // The limit counts bytes: 31 characters would fit, but the last one takes more than one byte, so
  // it is dropped whole instead of being cut.
  EXPECT_EQ(filterPasswordField(QString(30, 'a') + QString::fromUtf8("密")), QString(30, 'a'));
}

TEST(UserPasswordRules, RequestHoldsUserAndNewPasswordOnly) {
  tagQX_USER kept = keptRecord("admin", "admin123");
  EXPECT_STREQ(kept.cUserName, "admin");
  EXPECT_STREQ(kept.cPassword, "admin123");
  const tagQX_USER r = changeRequest(kept, "admin", "N3w-pass");
  tagQX_USER want;
  // The memcmp below covers the entire record, so every byte outside the two strings must be zero
  // here too.
  std::memset(&want, 0, sizeof want);
  std::strcpy(want.cUserName, "admin");
  std::strcpy(want.cPassword, "N3w-pass");
  EXPECT_EQ(std::memcmp(&r, &want, sizeof want), 0);
  clearPassword(&kept);
  // The whole array is checked, since a zero first byte alone would leave the rest of the password
  // in memory.
  for (char ch : kept.cPassword) EXPECT_EQ(ch, 0);
}

}  // namespace
