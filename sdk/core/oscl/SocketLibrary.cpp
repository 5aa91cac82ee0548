/*
 * The function-local static installs the signal action once, even with concurrent first callers,
 * and its destructor puts the old action back.
 */
#include "oscl/SocketLibrary.h"

#include <cstdlib>

namespace oscl {

void SocketLibrary::ensure() { static SocketLibrary instance; }

SocketLibrary::SocketLibrary() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, &previous_) != 0) std::abort();
}

SocketLibrary::~SocketLibrary() { sigaction(SIGPIPE, &previous_, nullptr); }

}  // namespace oscl
