#pragma once

#include <string>

// Where a run keeps what a later run reads back: its lock record (which also
// anchors a removal's journal), the homes of its journal and its temporary
// directory. Each lies where only the running account and the system's
// administrators can write: beside the manifest, or in TMP, when those pass
// the trust check, else in the tool's own state directory, in a directory of
// the manifest's own there.
struct StatePlace {
  std::string lockPath;    // the lock record; empty when no safe place was found
  std::string homeParent;  // where a journal home is made that must outlive a restart
  std::string homePrefix;  // what the names of those homes begin with
  std::string tempParent;  // where the run's temporary directory is made; empty: none
  std::string problem;     // why the manifest's directory or TMP was passed over
  bool moved = false;      // the lock or the temporary directory went to the state directory
};

// Chooses the places for the manifest at manifestPath, with TMP the value
// of that variable (null when unset); the state directory is made when it is
// needed and missing. Always fills *place; what could not be placed safely is
// left empty, with the reason in problem.
void ChooseStatePlace(const char* manifestPath, const char* tmp, StatePlace* place);

// The name of the directory that keeps the state of the manifest at
// absolute inside the state directory: 16 hex digits of a hash of its path,
// whose case counts only where file names' case does.
std::string StateKeyOf(const std::string& absolute);

// The places this run chose (ChooseStatePlace for Settings.ManifestPath and
// TMP, made once, on the first call).
const StatePlace& RunStatePlace();
