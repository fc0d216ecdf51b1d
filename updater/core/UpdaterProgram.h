#pragma once

class UpdateManager;

// The updater program after the application object exists: takes the
// updater's instance lock and shared memory, reads the list, and when client
// files are out of date shows the notice and runs the event loop. Returns the
// program's exit code (0 when nothing was to be updated).
int RunUpdaterProgram(UpdateManager& manager);
