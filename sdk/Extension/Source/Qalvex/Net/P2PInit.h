// Process-wide one-time initialisation of the two P2P libraries, shared by the
// SDK start-up and the transport's first P2P connect, and library A's
// rendezvous server list (a setting; empty until set).
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// Library A's server list as the transport passes it on: at most 82 characters.
inline constexpr size_t kP2PServerListSize = 83;
void setP2PServerList(const char* serverList);
// The list set last, else the environment variable TESSARIN_P2P_SERVERS, else "".
std::string p2pServerList();

// Each runs its library's initialisation while its flag is clear and returns
// the library's result, or 0 when the flag was already set. Library A and the
// stream layer set their flag on any result of 0 or more, library B only on 0.
int32_t p2pInitLibraryA();
int32_t p2pInitLibraryB();
int32_t p2pInitStreams();

// Clears the three flags; tests use it together with a fresh fake library.
void p2pResetInitFlagsForTesting();

}  // namespace qx
