/*
 * Builds names for finished recordings and moves the files to their place without overwriting one
 * already there. A device name is cleaned, joined with channel, counter and times, and checked to
 * lie directly in its folder before a path is used. Filing then tries one name after another,
 * first by renaming the source itself and, when that cannot work across file systems, by renaming
 * a synced copy made in the destination folder. The source is removed only after the recording has
 * its final name.
 */
#include "QXRecordFileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "QXMP4FileMaker.h"
#include "XdgFolders.h"

namespace QXRecordFileNames {

namespace {

// Upper bound of the name search, so a folder full of taken names ends in an error instead of an
// endless loop.
constexpr int kMaxCounter = 1000;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Copies source to a new hidden file in the destination folder and syncs it;
// the copy's path, or empty with *err set.
QString copyBeside(const QByteArray& source, const QString& folder, int* err) {
  // The copy is made in the destination folder itself so that the later rename stays within one
  // file system. The random name keeps parallel copies apart.
  QString part = folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                 QStringLiteral(".part");
  QByteArray partName = QFile::encodeName(part);
  int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *err = errno;
    return QString();
  }
  // O_EXCL makes the open fail on an existing file instead of writing into it.
  int out = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    *err = errno;
    ::close(in);
    return QString();
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      ok = false;
      break;
    }
    if (n == 0) break;
    // write() may take fewer bytes than asked: if 4096 of 65536 are taken, the next round goes on
    // from buf + 4096.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *err = errno;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // Synced before the caller renames it and deletes the source, so the source is not given up for
  // data still only in memory.
  if (ok && ::fsync(out) != 0) {
    *err = errno;
    ok = false;
  }
  // A failing close can report a late write error, so it spoils the copy too; an error found
  // earlier is kept as the cause.
  if (::close(out) != 0 && ok) {
    *err = errno;
    ok = false;
  }
  ::close(in);
  if (!ok) {
    ::unlink(partName.constData());
    return QString();
  }
  return part;
}

}  // namespace

QString copyIntoFolder(const QString& source, const QString& folder, QString* error) {
  int err = 0;
  QString copy = copyBeside(QFile::encodeName(source), folder, &err);
  if (copy.isEmpty() && error) *error = errnoText(err);
  return copy;
}

QString safePathComponent(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    char16_t u = c.unicode();
    bool bad = u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
    out.append(bad ? QChar(u'_') : c);
  }
  // Runs after the replacements, and stops at the first character that is no dot: "../a" becomes
  // ".._a" and then "___a".
  for (qsizetype i = 0; i < out.size() && out[i] == u'.'; ++i) out[i] = u'_';
  // Cut on a character boundary (never between the halves of a pair).
  while (out.toUtf8().size() > kMaxNameBytes) {
    // The limit counts UTF-8 bytes while chop() counts UTF-16 units. A hundred characters of three
    // bytes each are cut to 53, which is 159 bytes.
    out.chop(out.size() >= 2 && out.back().isLowSurrogate() ? 2 : 1);
  }
  if (out.isEmpty()) out = QStringLiteral("_");
  return out;
}

QString dayFolderName(const QDateTime& date) { return date.toLocalTime().toString(QStringLiteral("yyyyMMdd")); }

QString recordFileName(const QString& deviceName, bool isIPC, int channelIndex, const QDateTime& start,
                       const QDateTime& end, int counter) {
  QString prefix = safePathComponent(deviceName);
  if (!isIPC) prefix += QStringLiteral("-CH%1").arg(channelIndex + 1, 2, 10, QLatin1Char('0'));
  // The counter goes before the times, so the name still ends in the pattern isRecordFileName()
  // looks for. Counter 1 adds nothing.
  if (counter > 1) prefix += QStringLiteral("-%1").arg(counter);
  QString times = QXMP4FileMaker::timeStringForDate(start) + QLatin1Char('-') + QXMP4FileMaker::timeStringForDate(end);
  return prefix + QLatin1Char('-') + times + QStringLiteral(".mp4");
}

bool isRecordFileName(const QString& path) {
  // The leading ".*" takes in folders and device name, line breaks included; only the ending
  // decides.
  static const QRegularExpression pattern(QStringLiteral("^.*[-][0-9]{14}[-][0-9]{14}\\.mp4$"),
                                          QRegularExpression::DotMatchesEverythingOption);
  return pattern.match(path.toLower()).hasMatch();
}

QString pathInFolder(const QString& folder, const QString& fileName) {
  if (folder.isEmpty() || fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
      fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0)))
    return QString();
  // Both paths are cleaned before the parent is compared, so "/rec/" and "a.mp4" give "/rec/a.mp4"
  // with the parent "/rec".
  QString base = QDir::cleanPath(folder);
  QString path = QDir::cleanPath(base + QLatin1Char('/') + fileName);
  if (QFileInfo(path).path() != base) return QString();
  return path;
}

QString fileRecording(const QString& source, const QString& recordPath, const QString& deviceName, bool isIPC,
                      int channelIndex, const QDateTime& start, const QDateTime& end, QString* error) {
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return QString();
  };
  if (source.isEmpty() || !start.isValid() || !end.isValid()) return fail(QStringLiteral("nothing to file"));
  // The folder follows the end time: a recording running past midnight is filed under the later
  // day.
  QString folder = pathInFolder(recordPath, dayFolderName(end));
  if (folder.isEmpty() || !XdgFolders::makeFolder(folder))
    return fail(QStringLiteral("cannot make the folder ") + folder);
  QByteArray src = QFile::encodeName(source);
  QString copy;  // set once a cross-device copy exists
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    QString dest = pathInFolder(folder, recordFileName(deviceName, isIPC, channelIndex, start, end, counter));
    if (dest.isEmpty()) return fail(QStringLiteral("bad file name"));
    QByteArray dst = QFile::encodeName(dest);
    if (copy.isEmpty()) {
      // The no-replace flag lets the kernel test for a taken name and rename in one step. A
      // separate existence check would leave a gap in which another writer could take the name.
      if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0) return dest;
      int err = errno;
      if (err == EEXIST) continue;
      // link() also refuses an existing name, so this way keeps the rule that nothing is
      // overwritten.
      if (err == EINVAL) {
        // The file system cannot rename without replacing: link and unlink.
        if (::link(src.constData(), dst.constData()) == 0) {
          ::unlink(src.constData());
          return dest;
        }
        if (errno == EEXIST) continue;
        err = errno;
        if (err != EXDEV && err != EPERM) return fail(errnoText(err));
      } else if (err != EXDEV) {
        return fail(errnoText(err));
      }
      int copyErr = 0;
      // Made at most once: later counters find the copy set and only try new names for it.
      copy = copyBeside(src, folder, &copyErr);
      if (copy.isEmpty()) return fail(errnoText(copyErr));
    }
    // From here on the copy is what gets renamed. The source goes only after that has worked, and
    // any other failure removes the copy and leaves the source in place.
    QByteArray part = QFile::encodeName(copy);
    if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0 ||
        (errno == EINVAL && ::link(part.constData(), dst.constData()) == 0 && ::unlink(part.constData()) == 0)) {
      ::unlink(src.constData());
      return dest;
    }
    if (errno == EEXIST) continue;
    int err = errno;
    ::unlink(part.constData());
    return fail(errnoText(err));
  }
  // All names were taken: drop the hidden copy, the source is still where it was.
  if (!copy.isEmpty()) ::unlink(QFile::encodeName(copy).constData());
  return fail(QStringLiteral("no free file name"));
}

}  // namespace QXRecordFileNames
