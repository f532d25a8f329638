#pragma once

#include <string>
#include <vector>

#include "hive/hive.h"
#include "removal/removal_settings.h"

// The uninstall command lines of a component: the sections PreUninstall,
// Uninstall and PostUninstall under its manifest entry, each value one command
// line, run in the order of their entry names.

// 1 when name a sorts after name b: a null a never does, anything sorts after
// a null b, a longer name after a shorter one, equal lengths byte by byte
// (signed); so "2" comes before "10".
int ScriptNameAfter(const char* a, const char* b);

// Runs every command of the component's script section sectionName in name
// order, each in defaultDir unless it starts with the "$INSTALLDIR" or
// "$TEMPDIR" marker, with both tokens replaced elsewhere in it, each kept one
// argument. A program that others can change runs only when trust says the
// risk was taken, and InstallDir is a working directory only when trust says
// it may be (else the temporary directory is). 1 when every command exited
// with 0 or there was nothing to run, else 0; a failure does not stop the
// later commands.
int RunComponentScripts(Hive* root, const char* component, const char* installDir,
                        const char* defaultDir, const char* tempDir, const char* sectionName,
                        const ScriptTrust& trust = ScriptTrust());

// The absolute paths of the programs that the scripts of every component in
// root would start, as far as they can be told before the run (a command in
// the temporary directory, or whose program is not there, is left out: it
// is looked at when it runs).
std::vector<std::string> ScriptPrograms(Hive* root, const char* installDir);

// Runs one command line directly (no command interpreter), in directory
// (null: the current one), without a window when hideWindow is set, and waits
// for it. Returns its exit code, or 1 when it could not be started.
int RunCommandLine(const char* command, const char* directory, int hideWindow);
