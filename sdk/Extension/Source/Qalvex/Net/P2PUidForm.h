// Which P2P library a UID goes to, and whether that library takes its form:
// UIDs shorter than 20 characters go to library A (prefix, serial number and
// check code, as in ABC-123456-XYZ; dashes and case are free), longer ones to
// library B (exactly 20 letters and digits). Checked before a device is
// stored, so a UID neither library takes is refused in the dialog instead
// of failing every 15 s at login.
#pragma once

#include <cstddef>

namespace qx {

inline constexpr size_t kLibraryAUidLimit = 20;

bool p2pUidFormAccepted(const char* uid);

}  // namespace qx
