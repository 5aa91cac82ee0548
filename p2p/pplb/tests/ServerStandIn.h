// The connect tests' servers: the loopback stand-in in tools/pplbservers,
// and the two ends that meet through it.
#pragma once

#include <memory>

#include "EngineTestSupport.h"
#include "PplbServers.h"

namespace pplb::testing {

using ServerStandIn = pplbservers::PplbServers;

// A started device engine (any LAN port) logged in to the stand-in as kUid,
// or null when the login or the stand-in's record of it did not come.
inline std::unique_ptr<Engine> loggedInDevice(ServerStandIn& servers, EngineConfig dc = {}) {
  dc.noTimeoutFile = "/nonexistent/notimeout";
  dc.masterServers = {servers.address()};
  dc.lanSearchPort = 0;
  auto device = std::make_unique<Engine>(dc);
  if (device->start() != 0 || device->deviceLogin(kUid) != 0 ||
      !waitFor([&] { return servers.loggedIn(kUid).port == device->localPort(); }))
    return nullptr;
  return device;
}

// A started client engine that reaches devices through the stand-in only
// (no LAN phase), or null when it did not start.
inline std::unique_ptr<Engine> clientOf(ServerStandIn& servers, EngineConfig cc = {}) {
  cc.noTimeoutFile = "/nonexistent/notimeout";
  auto client = std::make_unique<Engine>(cc);
  client->setServers({servers.address()}, std::nullopt);
  client->setLanPhaseMs(0);
  if (client->start() != 0) return nullptr;
  return client;
}

}  // namespace pplb::testing
