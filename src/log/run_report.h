#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a run did, gathered as it goes, for the machine-readable result that
// is written at its end. The process keeps one record; the steps that act
// add to it (a preview adds what it would do). Safe to call from any thread.

// One component rolled back: the revisions, and the files and archives that
// its step touched. Paths are as the run used them.
struct ReportedComponent {
  std::string bundle;
  std::string name;
  int fromRevision = 0;
  int toRevision = 0;
  bool dropped = false;  // forced on without a backup: its files went, none came back
  std::vector<std::string> deleted, restored, added, archives;
  size_t deletedCount = 0, restoredCount = 0, addedCount = 0;  // the files, named or not
  uint64_t deletedBytes = 0;  // what the deleted files held
  uint64_t archiveBytes = 0;  // what the extracted archives' members hold
};

// A script of a component with its command line and exit code.
struct ReportedScript {
  std::string component, section, command;
  int exitCode = 0;
};

// An operation left for the next restart: "delete" path, or "rename" path to.
struct ReportedRestartOperation {
  std::string operation, path, to;
};

// A file that the run took away and could not put back, and why.
struct ReportedUnrestored {
  std::string path, component, reason;
};

struct RunReport {
  std::vector<std::string> bundlesAsked, bundlesRemoved, bundlesNotInstalled;
  std::vector<ReportedComponent> components;
  std::vector<ReportedScript> scripts;
  std::vector<std::string> servicesStopped, servicesRestarted;
  std::vector<ReportedRestartOperation> restartOperations;
  std::vector<ReportedUnrestored> unrestored;
  // What others can change that the administrator let the run act on all the
  // same, and what an undo could not put back that the administrator let go.
  std::vector<std::string> trustAccepted, lossesAccepted;
};

// Whether a component keeps the names of its files once it has ended (the
// result file lists them); without, only their counts stay, so that a run
// of many thousand files does not hold every name to its end. On until
// told otherwise.
void ReportKeepFileNames(bool keep);

// A copy of the record as it is now.
RunReport RunReportSnapshot();

// A copy taken only if the record is free within a moment; for an interrupt
// that may come while the interrupted thread holds it. False, and *out left
// empty, when it stayed busy.
bool RunReportTrySnapshot(RunReport* out);

// A bundle named for removal, before it is looked for; the components
// reported after it belong to it.
void ReportBundleAsked(const char* bundle);

// A path that others can change, acted on because the administrator took
// the risk: the problem as the warning says it.
void ReportTrustAccepted(const std::string& problem);

// A path that an undo could not put back, given up at the administrator's
// word as the journal was settled.
void ReportLossAccepted(const std::string& path);

// A bundle that the manifest does not list.
void ReportBundleNotInstalled(const char* bundle);

// A bundle whose removal finished (with or without unrestored files).
void ReportBundleRemoved(const char* bundle);

// Opens the component that the following file and archive reports belong to.
void ReportComponentBegin(const char* component, int from, int to);

// A file of the current component deleted (or saved and moved away), of
// bytes bytes.
void ReportFileDeleted(const std::string& path, uint64_t bytes);

// A file written from an archive: restored when it was there before the run
// or the component deleted it, else added.
void ReportFileWritten(const std::string& path, bool wasThere);

// An archive the current component extracted, its members holding bytes.
void ReportArchiveUsed(const std::string& path, uint64_t bytes);

// The current component was dropped under the force option.
void ReportComponentDropped();

// Closes the current component after its step; failed under the force
// option, every file it deleted and did not write back is reported as not
// restored. Returns how many were.
int ReportComponentEnd(bool failed);

// A script run, with its exit code.
void ReportScript(const char* component, const char* section, const char* command, int exitCode);

// A service stopped, or started again.
void ReportServiceStopped(const char* service);
void ReportServiceRestarted(const char* service);

// An operation scheduled for the next restart; to null or empty for a delete.
void ReportRestartOperation(const std::string& path, const char* to);

// A file that an undo could not put back.
void ReportUndoUnrestored(const std::string& path);

// The files reported as not restored so far.
size_t ReportUnrestoredCount();
