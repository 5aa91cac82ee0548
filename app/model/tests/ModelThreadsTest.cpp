// The model's QObjects made where devices and the SDK make them (a device
// queue, an SDK thread: no event loop) live on the application's thread,
// where a queued call to them runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <functional>
#include <memory>
#include <thread>

#include "ModelTestSupport.h"
#include "QXFileProgress.h"
#include "QXRecordFile.h"

namespace {

using namespace modeltest;

struct MadeElsewhere {
  const char* what;
  std::function<std::shared_ptr<QObject>()> make;
};

TEST(ModelThreads, ObjectsMadeOnThreadsWithoutAnEventLoopLiveOnTheApplicationsThread) {
  const MadeElsewhere cases[] = {
      {"device", [] { return std::static_pointer_cast<QObject>(QXDevice::create()); }},
      {"record file", [] {
         REC_FILE_INFO entry{};
         return std::static_pointer_cast<QObject>(QXRecordFile::fromEntry(entry, nullptr));
       }},
      {"file progress", [] { return std::static_pointer_cast<QObject>(std::make_shared<QXFileProgress>()); }},
  };
  for (const MadeElsewhere& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<QObject> object;
    std::thread([&] { object = c.make(); }).join();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->thread(), QCoreApplication::instance()->thread());
    bool ran = false;
    QMetaObject::invokeMethod(object.get(), [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(pumpUntil([&] { return ran; }));
  }
}

}  // namespace
