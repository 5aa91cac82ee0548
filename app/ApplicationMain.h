#pragma once
// The program's run: the application object, its delegate and the event
// loop until the last window closes, then the exit in its stated order.
// main() calls it once; a test may call it again in the same process.
//
// Thread use: the thread that calls main.

#include <functional>

class AppDelegate_Mac;

// launched, if given, runs on the first turn of the event loop after the
// launch sequence (tests drive and quit the application from there).
int applicationMain(int& argc, char** argv, const std::function<void(AppDelegate_Mac&)>& launched = {});
