#pragma once
// An X display of this test process's own: an Xvfb it starts on a number the
// server picks, made the process's DISPLAY while it lives. Window tests run
// side by side; on one shared display a test's window can cover another's,
// and what one test grabs from the screen is then another test's window.
//
// Main thread only, made before any other thread starts (the server is
// forked) and destroyed after the last X client of the process is gone. The
// server ends with this object, or with the process if it dies first.

#include <string>
#include <sys/types.h>

class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", or empty when the server did not come up; error() says why and
  // DISPLAY is then left as it was.
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

 private:
  pid_t server_ = -1;
  std::string name_, error_;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};
