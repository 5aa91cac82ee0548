// One instance per user: a second start's command line reaches the running
// instance, and the socket of a crashed instance does not block a start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "SingleInstance.h"

TEST(SingleInstanceTest, SecondStartHandsItsCommandLineToTheRunningInstance) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/instance";
  SingleInstance first(path);
  ASSERT_FALSE(first.handOverToRunningInstance({}, 500));  // nobody runs yet
  ASSERT_TRUE(first.listen());
  QSignalSpy activated(&first, &SingleInstance::activated);

  // The second start blocks on its answer, as the program does before it
  // has an event loop; the first answers on this thread's loop.
  std::atomic<int> handedOver{-1};
  std::thread second([&] {
    SingleInstance later(path);
    handedOver = later.handOverToRunningInstance({"-platform", "xcb"}, 5000) ? 1 : 0;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver != -1; }, 10000));
  second.join();
  EXPECT_EQ(handedOver, 1);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.first().first().toStringList(), (QStringList{"-platform", "xcb"}));
}

TEST(SingleInstanceTest, SocketLeftByACrashIsTakenOver) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/instance";
  // A bound socket whose process is gone: the file stays, nobody listens.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = path.toLocal8Bit();
  ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  SingleInstance start(path);
  EXPECT_FALSE(start.handOverToRunningInstance({}, 1000));
  QString error;
  EXPECT_TRUE(start.listen(&error)) << qPrintable(error);
  // And it is the running instance now.
  std::atomic<int> handedOver{-1};
  std::thread second([&] { handedOver = SingleInstance(path).handOverToRunningInstance({}, 5000) ? 1 : 0; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver != -1; }, 10000));
  second.join();
  EXPECT_EQ(handedOver, 1);
}
