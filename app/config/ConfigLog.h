// The configuration window's log: Qt's logging under the category
// "tessarin.config". Lines never carry a password, a key or a token.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)
