/*
 * Defines the one lcConfig category object that ConfigLog.h declares.
 */
#include "ConfigLog.h"

Q_LOGGING_CATEGORY(lcConfig, "tessarin.config")
