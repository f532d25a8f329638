#pragma once

#include "base/revision.h"

// The one process-wide record of options and product settings. Zero at start.
// Texts are not copied: they point into the command line or into the manifest
// tree, which lives until the end of the run; TempDir and an owned
// ManifestPath are the exceptions.
struct RunSettings {
  int ShowHelp;
  int RemoveEverything;
  const char* Base;
  const char* BundleToRemove;
  const char* ListFilter;
  const char* ManifestPath;
  const char* ProductName;
  const char* LogPath;
  const char* RemovePattern;
  int Force;
  int SegvCountdown;
  int Div0Countdown;
  int DebugKeep;
  int ShowVersion;
  int ManifestPathOwned;
  const char* InstallDir;
  const char* BackupDir;
  const char* ServiceName;
  const char* LockName;
  const char* LongName;
  char* TempDir;  // owned (malloc), or null
  int RestartService;
  int InterruptHandled;
  int Preview;             // -n: show what a removal would do, change nothing
  const char* ResultPath;  // -j: where the run's JSON result goes, or null
  int InstallerExitCodes;  // -x: exit with the installer convention's codes
  int TakeRisk;            // -u: act on an installation that others can change
  int AcceptLoss;          // -a: let go what an undo can't put back, and settle its journal
};

// The settings of this process.
extern RunSettings Settings;
