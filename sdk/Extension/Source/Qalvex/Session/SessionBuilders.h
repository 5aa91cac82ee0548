// Binds the builder ids of the command tables to the functions that write and
// send each command's messages.
#pragma once

#include "Protocol/CommandTable.h"
#include "Session/SessionBuf.h"

class NetMsgClient;

// Sends the message of the slot's current step through client and lowers the
// slot's step; 0 on success, negative when nothing was sent.
using SessionBuilderFn = int (*)(NetMsgClient* client, SESSION_BUF* slot, int netVersion);

namespace qx {

// The function bound to a builder id, or null while none is.
SessionBuilderFn sessionBuilder(QxBuilder id);

// Replaces the function of one builder id (tests and tools use it to stand in
// for a builder); returns the previous one.
SessionBuilderFn bindSessionBuilder(QxBuilder id, SessionBuilderFn fn);

}  // namespace qx
