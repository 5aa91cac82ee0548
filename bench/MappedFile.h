// A whole input file as one read-only span of bytes. Mapped where the file
// allows it: a clip in the page cache is then read where it lies, with no
// copy and no fresh pages to fault in (which cost more than the copy). A file
// that cannot be mapped is read in one go into a buffer of its size.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace benchsupport {

class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const size_t size = size_t(st.st_size);
      // Populated at once: one call instead of a fault per page.
      void* m = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (m != MAP_FAILED) {
        map_ = m;
        data_ = static_cast<const uint8_t*>(m);
        size_ = size;
        ok_ = true;
      } else {
        readWhole(fd, size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (map_) ::munmap(map_, size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False when the file could not be opened or read in full, or is empty.
  bool ok() const { return ok_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void readWhole(int fd, size_t size) {
    // Left uninitialised: the read fills it.
    copy_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t r = ::read(fd, copy_.get() + got, size - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      got += size_t(r);
    }
    data_ = copy_.get();
    size_ = size;
    ok_ = true;
  }

  void* map_ = nullptr;
  std::unique_ptr<uint8_t[]> copy_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace benchsupport
