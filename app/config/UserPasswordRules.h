// The rules of the User Manage page that need no window: the password field
// filter and the four checks of a password change, in their order, with the
// texts the page shows, and the request record of the change.
//
// Thread use: any thread; no shared state.
#pragma once

#include <QByteArray>
#include <QString>

#include "QXConfigRecords.h"

namespace UserPasswordRules {

// A password field after a change: empty when it begins with a space,
// otherwise at most 31 GB18030 bytes of whole characters.
QString filterPasswordField(const QString& text);

// The first check that fails, as its message; empty when all pass.
// storedPassword: the device's login password as the page keeps it in its
// record (GB18030, at most 31 bytes).
QString checkChange(const QByteArray& storedPassword, const QString& oldPassword, const QString& newPassword,
                    const QString& confirmPassword);

// The request: the record the page keeps with the user name and the new
// password put in (GB18030, at most 31 bytes each, zero-padded).
tagQX_USER changeRequest(const tagQX_USER& kept, const QString& user, const QString& newPassword);
// The record the page keeps when shown: zero but the login user and password.
tagQX_USER keptRecord(const QString& user, const QString& password);
// Overwrites the password bytes of a record the page no longer needs.
void clearPassword(tagQX_USER* record);

}  // namespace UserPasswordRules
