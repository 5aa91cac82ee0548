// The main queue: work posted from any thread runs later, in order, on the
// thread of the Qt application object (the GUI thread). Before an
// application object exists, posts wait until runPending() or until one
// exists and the next post arrives.
//
// Every hand-over of ours to the GUI thread goes through post(): it carries
// the work in an event of its own, so that ThreadSanitizer sees the hand-over
// (what the poster wrote before posting is seen by the work; what it writes
// after is still reported).
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "ThreadHandover.h"

namespace MainQueue {

using Work = std::function<void()>;

void post(Work work);
// True on the application object's thread.
bool isMainThread();
// Runs the posts that were made while no application object existed
// (programs and fuzzers without an event loop). Returns how many ran.
int runPending();

// Connects `signal` of `sender`, emitted on any thread, to `slot`, which
// then runs on the GUI thread through post() with the signal's arguments, as
// long as `context` (an object of the GUI thread) lives. Called on the GUI
// thread. In place of a queued connection, whose hand-over happens inside Qt.
template <typename Sender, typename Signal, typename Slot>
QMetaObject::Connection relay(const Sender* sender, Signal signal, QObject* context, Slot slot) {
  QPointer<QObject> guard(context);
  return QObject::connect(sender, signal, context,
                          ThreadHandover::CrossThreadSlot([guard, slot](const auto&... args) {
                            post([guard, slot, args...] {
                              if (guard) slot(args...);
                            });
                          }),
                          Qt::DirectConnection);
}

}  // namespace MainQueue
