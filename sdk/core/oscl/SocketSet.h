// A set of sockets waited on together. Built on poll, so it has no limit on
// descriptor numbers (an fd_set overruns at 1024).
#pragma once

#include <vector>

namespace oscl {

class Socket;

class SocketSet {
 public:
  SocketSet() = default;
  virtual ~SocketSet() = default;

  void add(const Socket& s) { add(descriptorOf(s)); }
  void remove(const Socket& s) { remove(descriptorOf(s)); }
  bool test(const Socket& s) const { return test(descriptorOf(s)); }
  void add(int fd);
  void remove(int fd);
  bool test(int fd) const;
  void clear();
  bool empty() const { return fds_.empty(); }
  // Highest descriptor added, -1 when empty.
  int highest() const { return highest_; }

  // Waits until a descriptor of any set is ready, then leaves in each set only
  // its ready descriptors. Returns the ready count, 0 on time-out, -1 without
  // a time-out (timeoutMs < 0), when every set is empty or on error.
  static int select(SocketSet* read, SocketSet* write, SocketSet* error, int timeoutMs);

 private:
  static int descriptorOf(const Socket& s);
  std::vector<int> fds_;
  int highest_ = -1;
};

}  // namespace oscl
