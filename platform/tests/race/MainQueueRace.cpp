// A worker thread and a lambda it posts to the GUI thread with
// MainQueue::post both write one plain int. With "race" the worker writes
// after posting: a true race, which ThreadSanitizer must report (the run then
// exits with its exit code). With "handover" the worker writes before
// posting: a clean hand-over, which it must not report.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <thread>

#include "MainQueue.h"

namespace {
int shared = 0;  // no lock on purpose
}

int main(int argc, char** argv) {
  const bool race = argc == 2 && std::strcmp(argv[1], "race") == 0;
  const bool handover = argc == 2 && std::strcmp(argv[1], "handover") == 0;
  if (!race && !handover) {
    std::fprintf(stderr, "usage: main_queue_race race|handover\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  std::thread worker([race] {
    if (!race) shared = 1;
    MainQueue::post([] {
      shared = 2;
      QCoreApplication::quit();
    });
    if (race) shared = 1;
  });
  const int result = app.exec();
  worker.join();
  std::printf("posted lambda ran, value %d\n", shared);
  return result;
}
