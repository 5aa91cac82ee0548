/*
 * Clears a temporary folder of what an earlier run left there. completeLength() finds where the
 * last whole fragment of an MP4 file ends; fileAll() cuts each file to that length and hands it to
 * fileRecording(). keepUnfiled() then moves the remaining entries to another folder, deleting
 * links and files named like playback cache. It must come after fileAll(), since it would move the
 * recordings away as well. Both act on whatever they find, so they belong before anything new is
 * written there.
 */
#include "QXLeftoverRecordings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "QXMP4FileMaker.h"
#include "QXModelLog.h"
#include "QXRecordFileNames.h"
#include "XdgFolders.h"

namespace QXLeftoverRecordings {

namespace {

// Reads a big-endian number: 00 00 01 00 gives 256. The casts keep the shift by 24 out of signed
// int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One box header of an MP4 file. The size includes the header, and the fifth type byte stays 0 as
// terminator.
struct Box {
  uint64_t size = 0;
  char type[5] = {};
};

// The box header at offset; false when it is cut off or its size does not fit.
bool boxAt(const ReadAt& read, uint64_t offset, uint64_t fileSize, Box* box) {
  uint8_t h[16];
  // The offset never exceeds fileSize, because each accepted box fits within the file; otherwise
  // this subtraction would wrap.
  if (fileSize - offset < 8 || !read(offset, h, 8)) return false;
  uint64_t size = be32(h);
  std::memcpy(box->type, h + 4, 4);
  uint64_t header = 8;
  // Size 1 means that the real size follows the type as a 64-bit number, which makes the header 16
  // bytes long.
  if (size == 1) {
    if (fileSize - offset < 16 || !read(offset + 8, h + 8, 8)) return false;
    size = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
    header = 16;
  }
  // Size 0 (to the end) is what a writer leaves before it knows the size.
  if (size < header || size > fileSize - offset) return false;
  box->size = size;
  return true;
}

bool is(const Box& b, const char* type) { return std::memcmp(b.type, type, 4) == 0; }

}  // namespace

// Expects ftyp, moov, then pairs of moof and mdat. With ftyp 24, moov 600, moof 100 and mdat 900,
// the first pair ends at 1624. If the next mdat is cut off, 1624 is returned; without one whole
// pair the result is 0. Accepted boxes have at least 8 bytes, so the walk always advances.
uint64_t completeLength(const ReadAt& read, uint64_t fileSize) {
  Box b;
  uint64_t at = 0;
  if (!boxAt(read, at, fileSize, &b) || !is(b, "ftyp")) return 0;
  at += b.size;
  if (!boxAt(read, at, fileSize, &b) || !is(b, "moov")) return 0;
  at += b.size;
  uint64_t complete = 0;
  for (;;) {
    if (!boxAt(read, at, fileSize, &b) || !is(b, "moof")) break;
    const uint64_t mdatAt = at + b.size;
    if (!boxAt(read, mdatAt, fileSize, &b) || !is(b, "mdat")) break;
    // The position moves only past a whole pair, so a moof without its data is not counted.
    at = mdatAt + b.size;
    complete = at;
  }
  return complete;
}

uint64_t completeLength(const uint8_t* data, size_t size) {
  return completeLength(
      [data, size](uint64_t offset, uint8_t* buf, size_t n) {
        // Compared by subtraction, since offset + n could overflow.
        if (offset > size || n > size - offset) return false;
        std::memcpy(buf, data + offset, n);
        return true;
      },
      size);
}

int fileAll(const QString& tempFolder, const QString& recordPath) {
  int filed = 0;
  const QStringList names = QDir(tempFolder).entryList({QStringLiteral("*.mp4")}, QDir::Files | QDir::System | QDir::Hidden);
  for (const QString& name : names) {
    const QString path = QXRecordFileNames::pathInFolder(tempFolder, name);
    if (path.isEmpty()) continue;
    const QByteArray native = QFile::encodeName(path);
    // No link is followed: the file is opened as it stands and checked after.
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // A link fails to open because of O_NOFOLLOW and is left for keepUnfiled().
    if (fd < 0) continue;
    struct stat st {};
    // The opened descriptor is checked, not the path, so the answer holds for the very file that
    // is cut below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    // A short read counts as a failure and ends the walk; the fragments found before it still
    // count.
    const uint64_t length = completeLength(
        [fd](uint64_t offset, uint8_t* buf, size_t n) { return ::pread(fd, buf, n, off_t(offset)) == ssize_t(n); },
        uint64_t(st.st_size));
    // A file that ends exactly on a fragment is not truncated.
    const bool cut = length > 0 && (length == uint64_t(st.st_size) || ::ftruncate(fd, off_t(length)) == 0);
    if (cut) ::fsync(fd);
    ::close(fd);
    if (!cut) {
      qCInfo(lcModel) << "leftover recording without a complete fragment:" << name;
      continue;
    }
    const QFileInfo info(path);
    const QDateTime end = info.lastModified();
    QDateTime start = info.birthTime();
    // Not every file system records a birth time; the recording then starts and ends at the same
    // moment.
    if (!start.isValid() || start > end) start = end;
    QString error;
    const std::optional<QXMP4FileMaker::SourceLabel> label = QXMP4FileMaker::sourceLabelOf(path);
    const QString dest =
        label ? QXRecordFileNames::fileRecording(path, recordPath, label->deviceName, label->isIPC, label->channelIndex,
                                                 start, end, &error)
              : QXRecordFileNames::fileRecording(path, recordPath, QStringLiteral("Recovered"), true, 0, start, end,
                                                 &error);
    // A file that could not be filed is not counted.
    if (dest.isEmpty()) {
      qCWarning(lcModel) << "leftover recording" << name << "not filed:" << error;
      continue;
    }
    qCInfo(lcModel) << "leftover recording filed as" << dest;
    ++filed;
  }
  return filed;
}

Kept keepUnfiled(const QString& tempFolder, const QString& keptFolder) {
  Kept kept;
  // Matches a name without a dot that ends in an underscore and digits: "cam_12" does,
  // "cam_12.mp4" does not.
  static const QRegularExpression playbackCache(QStringLiteral("^[^.]+_[0-9]+$"));
  const QStringList names =
      QDir(tempFolder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString path = QXRecordFileNames::pathInFolder(tempFolder, name);
    if (path.isEmpty()) continue;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) continue;
    // lstat() describes the link itself, so unlink() removes the link and not its target. A folder
    // with a matching name is moved, not deleted.
    if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && playbackCache.match(name).hasMatch())) {
      if (::unlink(native.constData()) != 0) ++kept.left;
      continue;
    }
    // Made only once there is something to keep, so a run without leftovers creates no empty
    // folder.
    if (!XdgFolders::makeFolder(keptFolder)) {
      ++kept.left;
      continue;
    }
    const QString target = name == QLatin1String("DownloadTempFile") ? name + QStringLiteral(".partial") : name;
    const QString dest = QXRecordFileNames::pathInFolder(keptFolder, target);
    // RENAME_NOREPLACE makes the move fail when the name is taken, so a file kept earlier is not
    // overwritten. A target on another file system fails too, and the entry stays and counts as
    // left.
    if (dest.isEmpty() ||
        ::renameat2(AT_FDCWD, native.constData(), AT_FDCWD, QFile::encodeName(dest).constData(), RENAME_NOREPLACE) != 0) {
      qCWarning(lcModel) << "left in the temporary folder, not movable:" << name << std::strerror(errno);
      ++kept.left;
      continue;
    }
    ++kept.moved;
    kept.folder = keptFolder;
  }
  if (kept.moved > 0) qCInfo(lcModel) << kept.moved << "files of an earlier run kept in" << keptFolder;
  return kept;
}

}  // namespace QXLeftoverRecordings
