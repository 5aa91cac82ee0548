#pragma once
// Tests wait for what they stand for, never for a fixed time: the thread's
// event loop runs (queued signals, main queue posts, timers) until the
// condition holds or its deadline passes.

#include <chrono>
#include <functional>

namespace testsupport {

using namespace std::chrono_literals;

// True as soon as pred holds; false when timeout passed first.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
// Runs the events that are due now.
void pumpEvents();

}  // namespace testsupport
