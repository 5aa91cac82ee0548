// The connect tests' servers: the loopback stand-in in tools/pplbservers.
#pragma once

#include "PplbServers.h"

namespace pplb::testing {

using ServerStandIn = pplbservers::PplbServers;

}  // namespace pplb::testing
