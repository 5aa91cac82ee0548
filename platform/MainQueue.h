// The main queue: work posted from any thread runs later, in order, on the
// thread of the Qt application object (the GUI thread). Before an
// application object exists, posts wait until runPending() or until one
// exists and the next post arrives.
#pragma once

#include <functional>

namespace MainQueue {

using Work = std::function<void()>;

void post(Work work);
// True on the application object's thread.
bool isMainThread();
// Runs the posts that were made while no application object existed
// (programs and fuzzers without an event loop). Returns how many ran.
int runPending();

}  // namespace MainQueue
