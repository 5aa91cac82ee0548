// The MD5 digest of a text's UTF-8 bytes as 32 lower-case hexadecimal digits.
// Not used for anything that needs to resist an attacker.
//
// Thread use: any thread.
#pragma once

#include <QString>

QString md5ForString(const QString& text);
