#pragma once
// The model's QObjects live on the application's thread (the GUI thread),
// which runs an event loop: an object made on a device queue or an SDK
// thread, which run none, is moved there as it is made, so that queued
// calls to it, its timers and deleteLater run. Objects with a parent go
// with their parent.

#include <QCoreApplication>
#include <QObject>
#include <QThread>

inline void qxLiveOnMainThread(QObject* object) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || object->parent() != nullptr) return;
  QThread* main = app->thread();
  if (object->thread() != main) object->moveToThread(main);
}
