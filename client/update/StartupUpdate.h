#pragma once

#include <QString>

// The client's update step at start-up, run after the client holds its single
// instance and before the first-run guide and the login dialog:
//  0. skips steps 1 and 2 when the program folder is not the user's to write
//     (a package installed by root): every update would fail there, and the
//     package manager brings the updates instead;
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

// True when the user may replace the files of the program folder. A folder
// whose mode takes the write permission away from its owner counts as
// read-only even for root, who could write it all the same: it was made so on
// purpose, as a package's folder is.
bool ProgramFolderIsWritable(const QString& qsProgramDir);

// Lets go of the updater's shared memory held since the update step.
void ReleaseStartupUpdateHold();
