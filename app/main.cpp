// The program: the application object, its delegate, and the event loop
// until the last window closes (ApplicationMain).
#include "ApplicationMain.h"

int main(int argc, char** argv) { return applicationMain(argc, argv); }
