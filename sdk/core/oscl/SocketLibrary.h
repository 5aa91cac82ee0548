// Makes the process ignore SIGPIPE (a write to a closed peer must not kill it)
// and restores the previous action at exit.
#pragma once

#include <signal.h>

namespace oscl {

class SocketLibrary {
 public:
  // The first call installs the process-wide instance; later calls do nothing.
  // Every socket constructor calls it, and so does the SDK's initialisation.
  static void ensure();

  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace oscl
