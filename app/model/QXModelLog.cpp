/*
 * Defines the one logging category shared by the model's log calls.
 */
#include "QXModelLog.h"

Q_LOGGING_CATEGORY(lcModel, "tessarin.model")
