#include "Stream/LiveSinkFactory.h"

#include "Stream/QalvexLiveStreamDelegate.h"

namespace qx {

std::unique_ptr<QalvexLiveSink> LiveSinkFactory::makeLive(int, LiveSide) { return QalvexLiveStreamDelegate::create(); }
std::unique_ptr<QalvexFileSink> LiveSinkFactory::makePlayback(int) { return nullptr; }
std::unique_ptr<QalvexFileSink> LiveSinkFactory::makeDownload() { return nullptr; }

QalvexSinkFactory& defaultSinkFactory() {
  static LiveSinkFactory factory;
  return factory;
}

}  // namespace qx
