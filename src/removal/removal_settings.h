#pragma once

// What removing a bundle needs of the run's settings: where the product is
// installed and keeps its backups, the run's temporary directory, and whether
// missing backups are passed over.
// What a run's scripts may take on trust.
struct ScriptTrust {
  // Only administrators can change InstallDir: it may be a working
  // directory, whose files an interpreter may load as its own.
  bool installDirTrusted = true;
  // The administrator took the risk of programs that others can change.
  bool riskTaken = false;
};

struct RemovalSettings {
  const char* installDir;  // InstallDir: relative file paths of the manifest start here
  const char* backupDir;   // BackupDir: <component>-<revision>.bak archives
  const char* tempDir;     // the run's temporary directory ($TEMPDIR); null: none
  bool force;              // -f: a component that can't be rolled back does not stop the rest
  bool preview = false;    // -n: changes are withheld; the totals count the bytes too
  int writers = 0;         // WRITERS_POOL, or WRITERS_ONE: restored files written in order
  ScriptTrust scriptTrust = ScriptTrust();  // how far the scripts may trust the installation
};
