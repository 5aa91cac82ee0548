#pragma once
// What runs before the windows: the application's services, the device
// list, and the connection helper's observers. The application then starts
// the connection timer (15 s, repeating) once its event loop runs.

#include <memory>

class QXModelServices;

// False when the device file could not be read (QXDeviceManager's
// lastLoadError() says why); the model runs with an empty list then.
bool qxModelStart(std::shared_ptr<QXModelServices> services);

// At quit, before anything the devices use goes away: the connection helper
// stops, and every device is closed on its own queue (all at once), which
// ends and joins the SDK threads of its sessions; returns when all are closed
// and the device file's pending writes are done. Main thread.
void qxModelStop();
