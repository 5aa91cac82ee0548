/*
 * Keeps descriptors in plain lists and gives them select's behaviour through poll. select() merges
 * up to three sets into one poll array, waits, then rewrites each set with what is ready. Callers
 * must therefore refill their sets before waiting again.
 */
#include "oscl/SocketSet.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "oscl/Socket.h"

namespace oscl {

int SocketSet::descriptorOf(const Socket& s) { return s.descriptor(); }

void SocketSet::add(int fd) {
  // Refusing duplicates keeps one descriptor from being counted twice within a set.
  if (fd < 0 || test(fd)) return;
  fds_.push_back(fd);
  highest_ = std::max(highest_, fd);
}

void SocketSet::remove(int fd) {
  fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
  highest_ = fds_.empty() ? -1 : *std::max_element(fds_.begin(), fds_.end());
}

bool SocketSet::test(int fd) const { return std::find(fds_.begin(), fds_.end(), fd) != fds_.end(); }

void SocketSet::clear() {
  fds_.clear();
  highest_ = -1;
}

int SocketSet::select(SocketSet* read, SocketSet* write, SocketSet* error, int timeoutMs) {
  if (timeoutMs < 0) return -1;
  SocketSet* sets[3] = {read, write, error};
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  std::vector<pollfd> polls;
  for (int i = 0; i < 3; ++i) {
    if (!sets[i]) continue;
    for (int fd : sets[i]->fds_) {
      // A descriptor in several sets shares one entry: 5 in read and write is polled once for
      // POLLIN | POLLOUT.
      auto it = std::find_if(polls.begin(), polls.end(), [fd](const pollfd& p) { return p.fd == fd; });
      if (it == polls.end()) {
        polls.push_back(pollfd{fd, events[i], 0});
      } else {
        it->events = short(it->events | events[i]);
      }
    }
  }
  if (polls.empty()) return -1;
  int r;
  do {
    r = ::poll(polls.data(), polls.size(), timeoutMs);
  } while (r < 0 && errno == EINTR);
  // On error the sets stay as they were; a time-out goes on and empties them.
  if (r < 0) return -1;
  int ready = 0;
  // What select reports: readable includes hang-up and error, so a reader sees end of file.
  const short reported[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLERR | POLLHUP, POLLPRI};
  for (int i = 0; i < 3; ++i) {
    if (!sets[i]) continue;
    std::vector<int> keep;
    for (int fd : sets[i]->fds_) {
      auto it = std::find_if(polls.begin(), polls.end(), [fd](const pollfd& p) { return p.fd == fd; });
      if (it != polls.end() && (it->revents & reported[i])) keep.push_back(fd);
    }
    // Counts per set, as select does: a descriptor ready for both reading and writing adds 2.
    ready += static_cast<int>(keep.size());
    sets[i]->clear();
    for (int fd : keep) sets[i]->add(fd);
  }
  return ready;
}

}  // namespace oscl
