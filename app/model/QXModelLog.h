// The model's log: Qt's logging under the category "tessarin.model".
// Lines never carry a password, a key or a token. Any thread may log.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcModel)
