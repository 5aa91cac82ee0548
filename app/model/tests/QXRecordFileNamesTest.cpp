// Recording names and filing: the record-file form, hostile device names,
// taken names, the day of filing and moves across file systems.
#include "QXRecordFileNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

namespace N = QXRecordFileNames;

const QDateTime kStart(QDate(2016, 3, 1), QTime(10, 0, 0));
const QDateTime kEnd(QDate(2016, 3, 1), QTime(10, 5, 0));

// The channel index counts from 0 and is written from 1 with two digits, so 0 gives CH01 and 15
// gives CH16. With the flag true the channel part drops out. A counter of 2 stands between the
// channel and the two times, and a call without a counter shows no number.
TEST(QXRecordFileNames, NamesOfRecordersAndCameras) {
  EXPECT_EQ(N::recordFileName("Door", false, 0, kStart, kEnd), "Door-CH01-20160301100000-20160301100500.mp4");
  EXPECT_EQ(N::recordFileName("Door", true, 0, kStart, kEnd), "Door-20160301100000-20160301100500.mp4");
  EXPECT_EQ(N::recordFileName("Door", false, 15, kStart, kEnd), "Door-CH16-20160301100000-20160301100500.mp4");
  EXPECT_EQ(N::recordFileName("Door", false, 0, kStart, kEnd, 2), "Door-CH01-2-20160301100000-20160301100500.mp4");
  EXPECT_EQ(N::dayFolderName(kEnd), "20160301");
  for (bool ipc : {false, true})
    for (int counter : {1, 2, 17}) EXPECT_TRUE(N::isRecordFileName(N::recordFileName("x", ipc, 3, kStart, kEnd, counter)));
  EXPECT_TRUE(N::isRecordFileName("/r/20160301/A-20160301100000-20160301100500.MP4"));
  // The start time here has 13 digits instead of 14, so the name must not pass as a recording.
  EXPECT_FALSE(N::isRecordFileName("/r/20160301/A-2016030110000-20160301100500.mp4"));
  EXPECT_FALSE(N::isRecordFileName("/r/A-20160301100000-20160301100500.mp4.part"));
}

// Characters are replaced one for one rather than dropped: in "../x" the two leading dots and the
// slash each become an underscore, giving "___x". An empty name becomes "_", so there is still
// something to use as a path component, while spaces, parentheses and Chinese characters pass
// unchanged.
TEST(QXRecordFileNames, NamesBecomeOneSafeComponent) {
  struct Case {
    QString name, want;
  };
  const Case cases[] = {
      {"../x", "___x"},      {"a/b", "a_b"},     {"..", "__"},         {".", "_"},
      {"", "_"},             {".hidden", "_hidden"}, {"a\\b", "a_b"},  {QString("a") + QChar(0) + "b", "a_b"},
      {"tab\there\n", "tab_here_"}, {"Door 1 (east)", "Door 1 (east)"}, {"门口", "门口"},
  };
  for (const Case& c : cases) EXPECT_EQ(N::safePathComponent(c.name), c.want) << c.name.toStdString();
  // Long names are cut on a character boundary.
  QString longName = QString(200, QChar(0x95E8));  // 3 bytes each
  QString cut = N::safePathComponent(longName);
  EXPECT_LE(cut.toUtf8().size(), N::kMaxNameBytes);
  // A cut that drops no more than it must ends within 2 bytes of the limit, because each character
  // takes 3 bytes and one more would not fit.
  EXPECT_GT(cut.toUtf8().size(), N::kMaxNameBytes - 3);
  EXPECT_EQ(cut, QString(cut.size(), QChar(0x95E8)));
  QString pairs;
  // Each of these characters is two UTF-16 units and 4 UTF-8 bytes, 240 bytes in all. A cut
  // between the two units would leave a lone high surrogate at the end.
  for (int i = 0; i < 60; ++i) pairs += QString::fromUcs4(U"\U0001F600");
  EXPECT_FALSE(N::safePathComponent(pairs).back().isHighSurrogate());
  // The channel, counter, times and extension add 43 bytes here (5 + 4 + 30 + 4), and the whole
  // has to stay within the 255 bytes that common file systems allow for one name.
  EXPECT_LT(N::recordFileName(longName, false, 0, kStart, kEnd, 999).toUtf8().size(), 256);

  EXPECT_EQ(N::pathInFolder("/r/20160301", "a.mp4"), "/r/20160301/a.mp4");
  // Unlike safePathComponent, pathInFolder repairs nothing: a name that is empty, a dot entry or
  // holds a slash gives an empty path, which a caller has to check for.
  for (const char* bad : {"", ".", "..", "a/b", "../a.mp4"}) EXPECT_EQ(N::pathInFolder("/r/d", bad), "") << bad;
}

class FileRecordingTest : public ::testing::Test {
 protected:
  // The running number gives each call its own source file. The QFile closes when the method
  // returns, so the bytes are written out before the path is used.
  QString makeSource(const QString& folder, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QString path = folder + "/" + QString::number(++n_) + ".mp4";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
  int n_ = 0;
};

TEST_F(FileRecordingTest, MovesIntoTheDayFolderOfFiling) {
  QString temp = dir_.path() + "/TEMPFILES", record = dir_.path() + "/Record";
  QString src = makeSource(temp, "one");
  QString error;
  QString dest = N::fileRecording(src, record, "Door", false, 0, kStart, kEnd, &error);
  EXPECT_EQ(dest, record + "/20160301/Door-CH01-20160301100000-20160301100500.mp4") << error.toStdString();
  EXPECT_EQ(read(dest), "one");
  EXPECT_FALSE(QFileInfo::exists(src));
  // Already moved: nothing to move, and the filed file stays as it is.
  EXPECT_EQ(N::fileRecording(src, record, "Door", false, 0, kStart, kEnd, &error), "");
  EXPECT_EQ(read(dest), "one");

  // Started before midnight, filed after: the new day's folder.
  QDateTime late(QDate(2016, 3, 1), QTime(23, 59, 50)), after(QDate(2016, 3, 2), QTime(0, 0, 10));
  QString next = N::fileRecording(makeSource(temp, "two"), record, "Door", true, 0, late, after, &error);
  EXPECT_EQ(next, record + "/20160302/Door-20160301235950-20160302000010.mp4");
}

TEST_F(FileRecordingTest, TakenNamesGetTheNextCounter) {
  QString temp = dir_.path() + "/TEMPFILES", record = dir_.path() + "/Record";
  QString first = N::fileRecording(makeSource(temp, "first"), record, "Door", false, 0, kStart, kEnd);
  // Same device, channel and times as the first, so the plain name is taken. The first file must
  // survive, and numbering starts at 2 because the unnumbered file counts as the first.
  QString second = N::fileRecording(makeSource(temp, "second"), record, "Door", false, 0, kStart, kEnd);
  ASSERT_FALSE(second.isEmpty());
  EXPECT_EQ(QFileInfo(second).fileName(), "Door-CH01-2-20160301100000-20160301100500.mp4");
  EXPECT_EQ(read(first), "first");
  EXPECT_EQ(read(second), "second");
  EXPECT_TRUE(N::isRecordFileName(second));
}

TEST_F(FileRecordingTest, HostileNamesStayInTheirFolder) {
  QString temp = dir_.path() + "/TEMPFILES", record = dir_.path() + "/Record";
  for (const char* name : {"../x", "a/b", "..", "../../etc/passwd", "/abs"}) {
    QString dest = N::fileRecording(makeSource(temp, name), record, name, true, 0, kStart, kEnd);
    ASSERT_FALSE(dest.isEmpty()) << name;
    EXPECT_EQ(QFileInfo(dest).path(), record + "/20160301") << name;
  }
  // Five sources and five files in the one folder: none ended up elsewhere and none replaced
  // another.
  EXPECT_EQ(QDir(record + "/20160301").entryList(QDir::Files).size(), 5);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Record", "TEMPFILES"}));
}

// /dev/shm is a tmpfs on this machine's test setup; elsewhere the temporary
// folder may share the disk, and the test then shows nothing new.
TEST_F(FileRecordingTest, MovesAcrossFileSystemsByCopy) {
  QTemporaryDir other("/dev/shm/qxrec-XXXXXX");
  if (!other.isValid()) GTEST_SKIP() << "no /dev/shm";
  QByteArray bytes(300000, 'x');
  QString src = makeSource(other.path(), bytes);
  QString record = dir_.path() + "/Record";
  QString error;
  QString dest = N::fileRecording(src, record, "Door", false, 0, kStart, kEnd, &error);
  ASSERT_FALSE(dest.isEmpty()) << error.toStdString();
  EXPECT_EQ(read(dest), bytes);
  EXPECT_FALSE(QFileInfo::exists(src));
  // A taken name across file systems too, and no partial copy left behind.
  QString again = N::fileRecording(makeSource(other.path(), "b"), record, "Door", false, 0, kStart, kEnd, &error);
  EXPECT_EQ(QFileInfo(again).fileName(), "Door-CH01-2-20160301100000-20160301100500.mp4");
  // Hidden files are listed too, so a leftover under a dot name would raise the count above the
  // two filed recordings.
  EXPECT_EQ(QDir(record + "/20160301").entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FileRecordingTest, MissingSourceFailsAndLeavesNothing) {
  QString record = dir_.path() + "/Record";
  QString error;
  EXPECT_EQ(N::fileRecording(dir_.path() + "/none.mp4", record, "Door", false, 0, kStart, kEnd, &error), "");
  EXPECT_FALSE(error.isEmpty());
  // Qt lists a folder that doesn't exist as empty, so this holds whether or not the day folder was
  // made before the failure.
  EXPECT_EQ(QDir(record + "/20160301").entryList(QDir::Files | QDir::Hidden).size(), 0);
  EXPECT_EQ(N::fileRecording("", record, "Door", false, 0, kStart, kEnd, &error), "");
  EXPECT_EQ(N::fileRecording(dir_.path() + "/none.mp4", record, "Door", false, 0, QDateTime(), kEnd, &error), "");
}

}  // namespace
