// A D-Bus session bus of one test's own, on which nothing starts on demand:
// empty, or with a keyring daemon of its own (unlocked, in a temporary
// folder). While it lives, DBUS_SESSION_BUS_ADDRESS of the process points at
// it. Make it before the process first reaches the session bus: libsecret
// keeps the connection it made first. CTest runs every test in a process of
// its own.
//
// Thread use: one thread. The daemons are child processes, ended and reaped
// by the destructor.
#pragma once

#include <string>
#include <sys/types.h>

class PrivateSessionBus {
 public:
  enum class Keyring { None, Unlocked };
  explicit PrivateSessionBus(Keyring keyring);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the bus (or the keyring asked for) did not come up; error() says why.
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }
  // Locks the keyring's login collection, as the desktop does after a while.
  bool lockKeyring();

 private:
  std::string dir_, address_, error_, oldAddress_;
  bool hadOldAddress_ = false;
  pid_t bus_ = -1, keyring_ = -1;
};
