// The process-wide "initialised" marks of the two P2P libraries, shared by the
// SDK's initialisation and the transport's connect paths. Each helper calls
// the library's initialisation only while its mark is clear and returns the
// library's result (0 when the mark was already set).
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// Library A: marked on any result of 0 or more.
int32_t p2pEnsureLibraryA();
// Library B sessions: marked only on 0.
int32_t p2pEnsureLibraryB();
// Library B reliable streams: marked on any result of 0 or more.
int32_t p2pEnsureReliableStreams();

bool p2pLibraryAReady();
bool p2pLibraryBReady();
bool p2pReliableStreamsReady();

// The rendezvous server list of library A: a setting, empty until set
// (sdkSetP2PServerList, or the environment variable TESSARIN_P2P_SERVERS).
std::string p2pServerList();
void p2pSetServerList(const std::string& list);

// The settings of library B (sdkSetPPLBSettings, else the environment
// variables TESSARIN_PPLB_*). p2pEnsureLibraryB hands them to the library
// before it initialises it and again whenever they changed since.
struct PplbSettings {
  std::string masters, reportServer, tcpPorts, internetTest;
};
void p2pSetPplbSettings(const PplbSettings& settings);
// The settings in effect; false when neither the setter nor any variable
// gave them, which leaves the library's own settings alone.
bool p2pPplbSettings(PplbSettings* out);

// Tests only: clear the marks.
void p2pResetMarks();

}  // namespace qx
