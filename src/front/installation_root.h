#pragma once

#include "hive/hive.h"

// Names the manifest's InstallDir to the platform as the root beneath which
// no link is followed, before anything in the installation is touched (the
// undo of an interrupted run included). 0 to go on, else the exit code after
// its message: the root exists but can't be opened. A root that does not
// exist holds nothing to follow, and a manifest without one is refused later.
int ConfineToInstallation(Hive* tree);
