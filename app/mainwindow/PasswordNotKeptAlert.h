// The alert of a password that the keyring did not take, in the same words
// and look wherever a window stores one: a warning whose text says the
// password could not be kept, and whose informative text gives the
// keyring's reason, then what follows for the user.
//
// Thread use: GUI thread only.
#pragma once

#include <QString>

#include "SecretStore.h"

class QMessageBox;

void preparePasswordNotKeptAlert(QMessageBox& alert, const SecretStoreResult& result, const QString& consequence);
