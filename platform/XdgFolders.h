// The application's folders under the XDG base directories.
#pragma once

#include <QString>

namespace XdgFolders {

// The application's data folder ($XDG_DATA_HOME/Tessarin); not made.
QString dataFolder();
// The user's Downloads folder (from the user-dirs settings, else ~/Downloads).
QString downloadsFolder();
// The application's cache folder ($XDG_CACHE_HOME/Tessarin); not made.
QString cacheFolder();
// Makes the folder and its parents; false when it is not a folder afterwards.
bool makeFolder(const QString& path);

}  // namespace XdgFolders
