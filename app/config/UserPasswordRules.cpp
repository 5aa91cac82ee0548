/*
 * Checks a requested password change and builds the records for it, without widgets or device
 * calls. Passwords are stored, and the old one is checked, as GB18030 bytes, while the new entries
 * are compared as text. changeRequest starts from a kept record, such as keptRecord makes.
 */
#include "UserPasswordRules.h"

#include <cstring>

#include "Gb18030.h"
#include "SystemGeneralRules.h"

namespace UserPasswordRules {

namespace {

QByteArray gb18030(const QString& text) {
  const auto bytes = Gb18030::fromUtf8(text.toStdString());
  return bytes ? QByteArray(bytes->data(), qsizetype(bytes->size())) : QByteArray();
}

}  // namespace

QString filterPasswordField(const QString& text) {
  if (text.startsWith(QLatin1Char(' '))) return {};
  return SystemGeneralRules::cutToGb18030Bytes(text, 31);
}

QString checkChange(const QByteArray& storedPassword, const QString& oldPassword, const QString& newPassword,
                    const QString& confirmPassword) {
  // The stored side holds at most 31 bytes, so a longer entry is compared by the part a record can
  // hold.
  if (gb18030(oldPassword).left(31) != storedPassword.left(31)) return QStringLiteral("Incorrect password, please try again.");
  if (newPassword != confirmPassword) return QStringLiteral("Two passwords do not match.");
  // Characters, not bytes.
  if (newPassword.toUcs4().size() < 6) return QStringLiteral("Please enter at least 6 characters.");
  // Comes last, so repeating an old password of 5 characters gets the length message instead.
  if (newPassword == oldPassword) return QStringLiteral("Please use a different password.");
  return {};
}

tagQX_USER changeRequest(const tagQX_USER& kept, const QString& user, const QString& newPassword) {
  tagQX_USER r;
  // The whole record is copied, so bytes outside the two text fields go out as they were kept.
  std::memcpy(&r, &kept, sizeof r);
  SystemGeneralRules::putTextInField(r.cUserName, sizeof r.cUserName, user);
  SystemGeneralRules::putTextInField(r.cPassword, sizeof r.cPassword, newPassword);
  return r;
}

tagQX_USER keptRecord(const QString& user, const QString& password) {
  tagQX_USER r;
  // memset zeroes padding as well, which changeRequest later copies along.
  std::memset(&r, 0, sizeof r);
  SystemGeneralRules::putTextInField(r.cUserName, sizeof r.cUserName, user);
  SystemGeneralRules::putTextInField(r.cPassword, sizeof r.cPassword, password);
  return r;
}

void clearPassword(tagQX_USER* record) {
  // Through a volatile pointer, so the stores are not dropped as dead.
  volatile char* p = record->cPassword;
  for (size_t i = 0; i < sizeof record->cPassword; ++i) p[i] = 0;
}

}  // namespace UserPasswordRules
