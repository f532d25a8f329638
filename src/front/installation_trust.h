#pragma once

#include "hive/hive.h"
#include "removal/removal_settings.h"

// The rule of trust for the installation: an elevated removal acts only on a
// manifest, an InstallDir and script programs that no account but the
// administrators (or the running one) can change, each reached through
// directories that no other account can change either. What another account
// can change is that account's input, and running its code elevated would
// hand it the administrator's rights.

// Checks what a removal or its preview in tree is about to act on: the
// manifest, InstallDir and the programs of every component's scripts. 0 to
// go on; else the exit code, after naming each path and who can change it.
// With -u each problem is a warning instead, kept for the log and the
// result, and the scripts run as the account that could change them, where
// the system lets the tool start programs as another account.
int CheckInstallationTrust(Hive* tree);

// Writes the warnings that -u accepted to the install log; once it is open.
void LogAcceptedTrust();

// What the scripts of this run may take on trust, by the check's findings.
ScriptTrust RunScriptTrust();
