// Device side of the login: how a device of either protocol generation
// answers the two login messages. Written from the protocol alone, with its
// own digest code, so that tests compare two implementations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/DeviceSimulator.h"

namespace qxsim {

enum class LoginBehaviour {
  Generation1,      // accepts the hashed first message; else 400 and checks the plain second one
  Generation1Only,  // 400 to the hashed first message, then checks the plain second one
  Generation2,      // answers the first message with 0x6614 (and a nonce), then takes the XML login
  Silent,           // records the login, never answers
  CloseOnLogin,     // closes the connection when the login arrives
};

struct SimProfile {
  uint32_t channelBits = 1;
  uint32_t width = 1920, height = 1080;  // generation 2
  uint32_t mainCode = 15, subCode = 3;   // generation 1 resolution codes
  uint32_t subWidth = 352, subHeight = 288;
  uint32_t frameRate = 25;
};

struct SimLoginDevice {
  LoginBehaviour behaviour = LoginBehaviour::Generation1;
  std::string user = "admin";
  std::string password = "secret";
  bool anyCredentials = false;  // accept whatever user and password come
  int channels = 4;
  // What the device information tells (generation 1 as its bytes: a
  // negative type or output count is sent as its low byte).
  int deviceType = 1;    // 1, 3, 5 recorders; 2, 4, 6, 7 cameras
  int alarmInputs = 4;   // 0-127
  int alarmOutputs = 1;
  int disks = 1;
  bool sdCard = false;
  bool ptz = true;
  uint32_t norm = 0;                      // 0 PAL, 1 NTSC
  uint32_t negotiationStatus = 0x66140000u;  // generation 2's answer to the first message
  std::string nonce = "n0nce";               // empty: the answer carries no Encryption
  std::string serial = "SIM-000123";
  std::vector<SimProfile> profiles = {SimProfile{}};
};

// Installs the login handlers (message 1 in both generations) on sim.
void serveLogin(DeviceSimulator& sim, const SimLoginDevice& device);

// The device's upper-case hex MD5 of a text, all 32 digits.
std::string simMd5Hex(const std::string& text);

// Generation-1 login reply body: 132 bytes of device information and one
// 420-byte encode profile per entry.
Bytes loginBodyV10(const SimLoginDevice& device);
// Generation-2 login reply: a "body" document with DeviceInfo and StreamInfoList.
std::string loginBodyV20(const SimLoginDevice& device);

}  // namespace qxsim
