/*
 * Hands each caller a stream delegate it owns; channel and side are ignored, and playback and
 * download get the same delegate type.
 */
#include "Stream/LiveSinkFactory.h"

#include "Stream/QalvexFileStreamDelegate.h"
#include "Stream/QalvexLiveStreamDelegate.h"

namespace qx {

std::unique_ptr<QalvexLiveSink> LiveSinkFactory::makeLive(int, LiveSide) { return QalvexLiveStreamDelegate::create(); }
std::unique_ptr<QalvexFileSink> LiveSinkFactory::makePlayback(int) {
  return std::make_unique<QalvexFileStreamDelegate>();
}
std::unique_ptr<QalvexFileSink> LiveSinkFactory::makeDownload() { return std::make_unique<QalvexFileStreamDelegate>(); }

QalvexSinkFactory& defaultSinkFactory() {
  // Built on the first call and shared from then on.
  static LiveSinkFactory factory;
  return factory;
}

}  // namespace qx
