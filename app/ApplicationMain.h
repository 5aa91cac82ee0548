#pragma once
// The program's run: the application object, its delegate and the event
// loop until the last window closes, then the exit in its stated order.
// main() calls it once; a test may call it again in the same process.
//
// Thread use: the thread that calls main.

#include <QStringList>
#include <functional>

class AppDelegate_Mac;

// launched, if given, runs on the first turn of the event loop after the
// launch sequence (tests drive and quit the application from there). With
// oneInstance, a start while another instance of the user runs hands it
// these arguments (the other raises its window) and returns 0 at once.
int applicationMain(int& argc, char** argv, const std::function<void(AppDelegate_Mac&)>& launched = {},
                    const QStringList* oneInstance = nullptr);
