// The shared helpers: the space check of copyFile, the product name in menu
// titles, the two localised keys, MD5 text, file kinds, folder sizes, fitting
// sizes, image conversions and desktop notifications over the session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include "DesktopNotifications.h"
#include "GlobalFunction.h"
#include "QXLocalize.h"
#include "StringMD5.h"
#include "Utilities.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// A failed ASSERT_TRUE returns only from this helper, so the calling test runs on. The file is
// closed when f goes out of scope, so its full size is on disk once the call returns.
void writeFile(const QString& path, qint64 bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(bytes, 'x'));
}

}  // namespace

// The copy keeps 100 MiB free on the destination's volume.
TEST(GlobalFunctionTest, CopyFileChecksTheRoomFirst) {
  QTemporaryDir dir;
  const QString source = dir.filePath("clip.mp4");
  writeFile(source, qint64(MiB));
  struct Case {
    const char* what;
    std::optional<uint64_t> free;
    const char* from;
    const char* to;
    int result;
  };
  // The source is 1 MiB. With 100 MiB free only 99 would remain, so the result is -1; with 101 MiB
  // exactly 100 remain, which is enough, so it is 1. The other failures give 0. Row order matters:
  // the last row finds b.mp4 taken because the second row copied it.
  const Case cases[] = {
      {"exactly 100 MiB free", 100 * MiB, "clip.mp4", "a.mp4", -1},
      {"101 MiB free", 101 * MiB, "clip.mp4", "b.mp4", 1},
      {"volume unknown", std::nullopt, "clip.mp4", "c.mp4", 0},
      {"no source", 200 * MiB, "missing.mp4", "d.mp4", 0},
      {"destination taken", 200 * MiB, "clip.mp4", "b.mp4", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString askedFolder;
    // The callback stands in for the volume query, so the limit can be tested without depending on
    // the real disk. It also notes which folder was asked about.
    const int result = GlobalFunction::copyFile(dir.filePath(c.from), dir.filePath(c.to), [&](const QString& folder) {
      askedFolder = folder;
      return c.free;
    });
    EXPECT_EQ(result, c.result);
    // The folder is checked only where the free space decided the outcome. The rows that give 0
    // make no claim about whether the callback ran.
    if (c.result != 0) {
      EXPECT_EQ(askedFolder, QDir(dir.path()).absolutePath());
    }
  }
  // The refused overwrite left b.mp4 at its full size, and the copy without room left no a.mp4
  // behind.
  EXPECT_EQ(QFileInfo(dir.filePath("b.mp4")).size(), qint64(MiB));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.mp4")));
  // The real volume, for a small file.
  writeFile(dir.filePath("small"), 10);
  EXPECT_EQ(GlobalFunction::copyFile(dir.filePath("small"), dir.filePath("small-copy")), 1);
  EXPECT_EQ(GlobalFunction::copyFile(dir.filePath("small"), dir.filePath("no/such/folder/x")), 0);
}

TEST(GlobalFunctionTest, MenuTitlesChangeAtEveryDepth) {
  QMenuBar bar;
  QMenu* app = bar.addMenu("Tessarin");
  app->addAction("About Tessarin");
  QMenu* deep = app->addMenu("More");
  QMenu* deeper = deep->addMenu("Tessarin Extras");
  QAction* twice = deeper->addAction("Tessarin and Tessarin");
  QAction* plain = deeper->addAction("Nothing here");
  bar.addMenu("Help")->addAction("Tessarin Help");

  // Titles and action texts are changed in place, so the pointers taken above stay valid for the
  // checks below.
  GlobalFunction::replaceMenu(&bar, "Tessarin", "Viewer");
  EXPECT_EQ(app->title(), "Viewer");
  EXPECT_EQ(app->actions()[0]->text(), "About Viewer");
  EXPECT_EQ(deeper->title(), "Viewer Extras");
  EXPECT_EQ(twice->text(), "Viewer and Tessarin");  // one replacement per title per walk
  EXPECT_EQ(plain->text(), "Nothing here");
  EXPECT_EQ(bar.actions()[1]->menu()->actions()[0]->text(), "Viewer Help");
  GlobalFunction::replaceMenu(nullptr, "a", "b");  // nothing to walk
}

TEST(GlobalFunctionTest, LocalisedKeysAndMissingOnes) {
  EXPECT_EQ(QXLocalize::QXLocalFormatString("common_default_device_name"), "Device");
  EXPECT_EQ(QXLocalize::QXLocalFormatString("remote_playback_config_page_time_format"), "yyyy-MM-dd HH:mm:ss");
  // An unknown key comes back as its own text, so a missing entry shows up on screen instead of an
  // empty label.
  EXPECT_EQ(QXLocalize::QXLocalFormatString("no_such_key"), "no_such_key");
  EXPECT_EQ(QXLocalize::QXLocalFormatString(""), "");
}

TEST(GlobalFunctionTest, Md5IsLowerCaseHex) {
  EXPECT_EQ(md5ForString(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5ForString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The two escaped bytes are one non-ASCII letter in UTF-8. Only the form of this digest is
  // checked: 32 characters, each a digit or a to f.
  const QString digest = md5ForString(QString::fromUtf8("Kamera \xc3\xbc"));
  EXPECT_EQ(digest.size(), 32);
  for (QChar c : digest) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c.toLatin1();
}

TEST(GlobalFunctionTest, FileKindsByExtension) {
  struct Case {
    QString path;
    bool image, video, audio;
  };
  // Only the last suffix counts, in either case: "a/b.tar.tga" is an image, "clip.mp4.txt" is
  // nothing. A dot in a folder name is no extension, so "/folder.mov/file" has no kind.
  const Case cases[] = {
      {"/rec/door.MP4", false, true, false},    {"/rec/door", false, false, false},
      {QString(), false, false, false},         {"snap.JPG", true, false, false},
      {"a/b.tar.tga", true, false, false},      {"talk.aiff", false, false, true},
      {"clip.mp4.txt", false, false, false},    {"/folder.mov/file", false, false, false},
      {"x.3gp2", false, true, false},           {"x.sd2", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(is_image_file(c.path), c.image);
    EXPECT_EQ(is_video_file(c.path), c.video);
    EXPECT_EQ(is_audio_file(c.path), c.audio);
  }
  EXPECT_EQ(image_file_extensions().size(), 15);
  EXPECT_EQ(video_file_extensions().first(), "mp4");
  EXPECT_EQ(audio_file_extensions().last(), "sd2");
}

// Only the folder's own files count; a path of any length works.
TEST(GlobalFunctionTest, FolderSizeCountsItsFiles) {
  QTemporaryDir dir;
  writeFile(dir.filePath("a"), 10);
  writeFile(dir.filePath("b"), 20);
  QDir().mkpath(dir.filePath("sub"));
  writeFile(dir.filePath("sub/c"), 100);
  // This file lies beside the temporary folder, so QTemporaryDir does not remove it and the test
  // does so itself below. The folder's unique name in it keeps runs from colliding.
  writeFile(dir.filePath("../outside-" + QFileInfo(dir.path()).fileName()), 1000);
  ASSERT_TRUE(QFile::link(dir.filePath("../outside-" + QFileInfo(dir.path()).fileName()), dir.filePath("link")));
  // 10 + 20 = 30. Counting the subfolder would add 100, following the link another 1000.
  EXPECT_EQ(folder_size(dir.path()), 30);
  EXPECT_EQ(folder_size(dir.filePath("a")), 0);
  EXPECT_EQ(folder_size(dir.filePath("missing")), 0);
  EXPECT_EQ(folder_size(QString()), 0);
  QFile::remove(dir.filePath("../outside-" + QFileInfo(dir.path()).fileName()));

  QString deep = dir.path();
  // Six names of 100 characters, each with a slash, add 606 characters, while every single name
  // stays within the usual 255-byte limit.
  for (int i = 0; i < 6; ++i) deep += "/" + QString(100, QChar('d' + i));
  ASSERT_TRUE(QDir().mkpath(deep));
  ASSERT_GT(deep.size(), 600);
  writeFile(deep + "/" + QString(200, 'f'), 7);
  EXPECT_EQ(folder_size(deep), 7);
}

TEST(GlobalFunctionTest, FittingKeepsTheAspect) {
  // The smaller of the two ratios is the scale: min(100/200, 100/100) = 0.5, which gives 100 by
  // 50.
  EXPECT_EQ(aspect_fit_size(200, 100, 100, 100), QSizeF(100, 50));
  EXPECT_EQ(aspect_fit_size(100, 200, 100, 100), QSizeF(50, 100));
  EXPECT_EQ(aspect_fit_rect(QRectF(0, 0, 200, 100), QRectF(0, 0, 100, 100)), QRectF(0, 25, 100, 50));
  // The scale is 1, so 50 of the 100 units of width are left over and half of them, 25, go to the
  // left. The first rectangle's own origin is added: x = 10 + 25 = 35, y = 10 + 0.
  EXPECT_EQ(aspect_fit_rect(QRectF(10, 10, 50, 100), QRectF(0, 0, 100, 100)), QRectF(35, 10, 50, 100));
}

TEST(GlobalFunctionTest, ImageConversions) {
  EXPECT_TRUE(GlobalFunction::CGImageToNSImage(QImage()).isNull());
  EXPECT_TRUE(GlobalFunction::NSImageToCGImage(QPixmap()).isNull());
  QImage picture(3, 2, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  // One red pixel in a corner makes a mirrored or flipped picture, or swapped colour channels,
  // visible after the round trip.
  picture.setPixelColor(2, 1, Qt::red);
  const QPixmap pixmap = GlobalFunction::CGImageToNSImage(picture);
  EXPECT_EQ(GlobalFunction::getImageSize(pixmap), QSizeF(3, 2));
  EXPECT_EQ(image_size(pixmap), QSizeF(3, 2));
  EXPECT_EQ(GlobalFunction::NSImageToCGImage(pixmap).pixelColor(2, 1), QColor(Qt::red));

  QTemporaryDir dir;
  ASSERT_TRUE(picture.save(dir.filePath("p.png")));
  EXPECT_EQ(image_size_of_file(dir.filePath("p.png")), QSizeF(3, 2));
  // Five letters under a .png name: the size must come from the content, and unreadable content
  // gives 0 by 0.
  writeFile(dir.filePath("not.png"), 5);
  EXPECT_EQ(image_size_of_file(dir.filePath("not.png")), QSizeF(0, 0));
  EXPECT_TRUE(view_snapshot(nullptr).isNull());
}

namespace {

// A notification service on the test's session bus, answering on the
// application's own connection.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList log;
  // Raised before it is returned, so the first notification gets id 41 and the second 42.
  uint next = 40;

 public slots:
  // QtDBus finds the slot by its name and argument types, so these must match what the caller
  // sends.
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    Q_UNUSED(app);
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    log << QString("Notify %1|%2|%3|%4|%5").arg(replaces).arg(summary, body, actions.join(',')).arg(timeout);
    return ++next;
  }
  void CloseNotification(uint id) { log << QString("Close %1").arg(id); }
};

}  // namespace

TEST(GlobalFunctionTest, NotificationsGoOverTheSessionBus) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  // A real notification service on this bus would receive the test's messages and hold the name
  // registered below, so the test stops here.
  ASSERT_FALSE(bus.interface()->isServiceRegistered(DesktopNotifications::kService).value());

  // No service: nothing shown, nothing kept.
  GlobalFunction::showUserNotificationWithTitle("Record", "Recording file saved.");
  EXPECT_TRUE(DesktopNotifications::delivered().isEmpty());

  FakeNotificationService service;
  // The object is registered before the name, so whoever sees the service appear can already call
  // it.
  ASSERT_TRUE(bus.registerObject(DesktopNotifications::kPath, &service, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(DesktopNotifications::kService));
  GlobalFunction::showUserNotificationWithTitle("Record", "Recording file saved.");
  GlobalFunction::showUserNotificationWithTitle("Snap", "Snap file saved.");
  // The second notification first closes the earlier one, 41, and then goes out as a new one with
  // replaces 0. That is why only 42 is left as delivered.
  EXPECT_EQ(service.log, (QStringList{"Notify 0|Record|Recording file saved.|close,Close|-1", "Close 41",
                                      "Notify 0|Snap|Snap file saved.|close,Close|-1"}));
  EXPECT_EQ(DesktopNotifications::delivered(), QList<uint>{42});
  DesktopNotifications::removeAllDelivered();
  EXPECT_EQ(service.log.last(), "Close 42");
  EXPECT_TRUE(DesktopNotifications::delivered().isEmpty());
  // The name and then the object are withdrawn while service, a local variable, still exists.
  bus.unregisterService(DesktopNotifications::kService);
  bus.unregisterObject(DesktopNotifications::kPath);
}

#include "GlobalFunctionTest.moc"
