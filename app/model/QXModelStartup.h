#pragma once
// What runs before the windows: the application's services, the device
// list, and the connection helper's observers. The application then starts
// the connection timer (15 s, repeating) once its event loop runs.
// qxModelStop() is the mirror image at the program's exit.

#include <memory>

class QXModelServices;

// Fixes the C allocator's mapping and trim thresholds (see the definition),
// so that memory media threads free goes back to the system. First in
// qxModelStart; idempotent.
void qxModelSetAllocatorPolicy();

// Notes that a stream (live, playback or a download) has ended: its buffers
// are freed into the arenas of the threads that used them. Any thread.
void qxModelNoteStreamEnded();

// Gives the pages of freed memory inside the allocator's arenas back to the
// system (malloc_trim) if a stream has ended since the last release: without
// this the resident memory keeps every reconnect's high-water mark. With no
// stream ended it does nothing: what a session freed, its next login takes
// again, and giving those pages back would only make the login fault them
// in anew. Any thread; while one release runs, a second call returns at once
// and leaves the release to the next call.
void qxModelReleaseFreedStreamMemory();

// How many releases have run in this process, for tests.
int qxModelFreedMemoryReleasesForTesting();

// False when the device file could not be read (QXDeviceManager's
// lastLoadError() says why); the model runs with an empty list then.
bool qxModelStart(std::shared_ptr<QXModelServices> services);

// At quit, before anything the devices use goes away (main thread): the
// connection helper stops, and every device is closed on its own queue (all
// at once), which ends and joins the SDK threads of its sessions; returns
// when all are closed and the device file's pending writes are done. Safe to
// call again: closed devices stay closed.
void qxModelCloseDevices();

// After the windows are gone, on the GUI thread: ends the model's
// process-wide work and joins its threads, in this order: (1) the connection
// helper's timer and observers, so that no new search or login is started;
// (2) the shared pool, which runs what is queued (LAN search triggers,
// setting pollers) and joins its threads; (3) the transfer watch's thread;
// (4) every device is closed on its queue, which joins its SDK threads (the
// devices and their queues stay with the device manager); (5) the secret
// store requests still queued run (a password changed just before the quit
// reaches the keyring), with the file writes they schedule; (6) the threads
// of device queues that their own work destroyed. A later qxModelStart()
// starts the model again.
void qxModelStop();
