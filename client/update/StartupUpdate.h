#pragma once

#include <QString>

// The client's update step at start-up, run after the client holds its single
// instance and before the first-run guide and the login dialog:
//  1. refreshes the installed updater from the update host when the update
//     list carries a newer one (UpdaterRefresher, each step only after the
//     one before succeeded; failures are silent);
//  2. starts the updater from the program folder unless the marker
//     "UpdateFail.txt" exists (then waits 1000 ms), and deletes the marker;
//  3. waits, in 1000 ms sleeps and without limit, until it can create the
//     updater's shared memory "KeldoPcLitUpdaterShareMem", that is until the
//     updater has ended. A segment left by a killed updater is cleared.
// The client then holds that segment until ReleaseStartupUpdateHold() or the
// end of the process. Blocks the calling thread; processes no events.
// Returns true once the segment is held.
bool RunStartupUpdateStep();

// The same with an explicit program folder (the folder of the running
// executable in the program).
bool RunStartupUpdateStep(const QString& qsProgramDir);

// Lets go of the updater's shared memory held since the update step.
void ReleaseStartupUpdateHold();
