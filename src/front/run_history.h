#pragma once

#include <string>
#include <vector>

// The history of removal runs: one JSON line per run that ended (a preview
// excepted) in history.jsonl in the tool's state directory, which only
// administrators can read. Fleet tools read it to tell a bundle that an
// earlier run removed from one that was never installed.

// One run's line, the members in JSON form as the result names them.
struct HistoryEntry {
  std::string manifest;  // absolute; empty when the run found none
  std::vector<std::string> arguments;
  std::string outcome;
  int exitCode = 0;
  std::vector<std::string> bundlesRequested, bundlesRemoved;
  bool restartRequired = false;
  std::string log, result;  // absolute; empty when none
};

// The path of the history file; empty when the state directory is unknown.
std::string HistoryPath();

// Appends entry's line, stamped with the time and the account, to the
// history as one whole (the file is rewritten beside itself and renamed over
// the old one, under a lock that keeps other runs' lines from being lost),
// and adds one entry to the system's own log. A failure is said on standard
// error; the run's outcome stays.
void RecordRunHistory(const HistoryEntry& entry);

// The bundles that committed runs removed from the manifest at absolute
// (compared as the system compares paths), oldest first, each once, without
// those in installed. Lines that are not the tool's JSON are passed over.
std::vector<std::string> RemovedEarlier(const std::string& absolute,
                                        const std::vector<std::string>& installed);
