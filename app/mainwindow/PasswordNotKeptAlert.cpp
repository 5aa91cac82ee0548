/*
 * Fills in the caller's message box; showing it is left to the caller.
 */
#include "PasswordNotKeptAlert.h"

#include <QMessageBox>

void preparePasswordNotKeptAlert(QMessageBox& alert, const SecretStoreResult& result, const QString& consequence) {
  alert.setObjectName(QStringLiteral("passwordNotKeptAlert"));
  alert.setIcon(QMessageBox::Warning);
  // Plain text keeps markup characters in the reason from being read as rich text.
  alert.setTextFormat(Qt::PlainText);
  alert.setText(QStringLiteral("The password could not be kept"));
  alert.setInformativeText(QString::fromStdString(result.reason()) + QStringLiteral("\n\n") + consequence);
}
