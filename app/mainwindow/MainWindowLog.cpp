/*
 * Defines the lcMainWindow logging category, whose messages carry the name tessarin.mainwindow.
 */
#include "MainWindowLog.h"

Q_LOGGING_CATEGORY(lcMainWindow, "tessarin.mainwindow")
