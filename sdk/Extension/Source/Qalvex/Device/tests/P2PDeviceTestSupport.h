// Shared by the device object's tests through a real P2P library: what a
// live view and a local recording hand the application, and a loopback UDP
// port nobody holds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "SurveillanceSDK.h"

namespace p2pdevicetest {

struct Frames {
  std::mutex m;
  int pictures = 0;
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> recorded;  // video access units, in order
  static void picture(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* self = static_cast<Frames*>(ctx);
    std::lock_guard<std::mutex> l(self->m);
    if (!(f->type & MEDIA_FRAME_VIDEO)) return;
    ++self->pictures;
    self->width = f->width;
    self->height = f->height;
  }
  static void record(MEDIA_FRAME_DESC* f, void* ctx) {
    auto* self = static_cast<Frames*>(ctx);
    std::lock_guard<std::mutex> l(self->m);
    if ((f->type & MEDIA_FRAME_VIDEO) && f->data != nullptr) self->recorded.emplace_back(f->data, f->data + f->length);
  }
  int pictureCount() {
    std::lock_guard<std::mutex> l(m);
    return pictures;
  }
  size_t recordedCount() {
    std::lock_guard<std::mutex> l(m);
    return recorded.size();
  }
};

// A loopback UDP port that was free a moment ago: for a responder to take,
// or as a place where nothing listens.
inline uint16_t unusedUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace p2pdevicetest
