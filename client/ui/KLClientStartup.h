#pragma once

class QApplication;

// The client from the single-instance check to the end of its event loop:
// a second client shows "您已经开启一个柯朵轻版!" and leaves; otherwise the
// update step, the new-user guide on the first run, the login dialog, the
// welcome animation and the signed-in user's window, then the event loop.
// Returns the exit code (0 also when the login is cancelled).
int RunClient(QApplication& app);
